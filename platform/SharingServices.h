// SPDX-License-Identifier: MIT
#pragma once

#include "platform/AlertPresenter.h"
#include "platform/DocumentInteraction.h"
#include "platform/HttpDownloader.h"
#include "platform/MailComposer.h"
#include "platform/MessageComposer.h"
#include "platform/Pasteboard.h"
#include "platform/PhotoAlbum.h"
#include "platform/ServiceComposers.h"
#include "platform/ShareSheet.h"

namespace platform {

// The system services the sharing plugin passes content on through. The
// application's main (or a test) owns them and outlives every plugin.
struct SharingServices {
    ShareSheet& shareSheet;
    ServiceComposers& composers;
    MailComposer& mail;
    MessageComposer& messages;
    DocumentInteraction& documentInteraction;
    Pasteboard& pasteboard;
    PhotoAlbum& photoAlbum;
    AlertPresenter& alerts;
    HttpDownloader& downloads;
};

// Every sharing service as a test double.
struct FakeSharingServices {
    FakeShareSheet shareSheet;
    FakeServiceComposers composers;
    FakeMailComposer mail;
    FakeMessageComposer messages;
    FakeDocumentInteraction documentInteraction;
    FakePasteboard pasteboard;
    FakePhotoAlbum photoAlbum;
    FakeAlertPresenter alerts;
    FakeHttpDownloader downloads;

    SharingServices services()
    {
        return { shareSheet, composers, mail, messages, documentInteraction, pasteboard, photoAlbum, alerts,
            downloads };
    }
};

} // namespace platform
