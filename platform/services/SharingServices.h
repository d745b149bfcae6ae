// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/HttpDownloader.h"
#include "platform/services/DocumentInteraction.h"
#include "platform/services/MailComposer.h"
#include "platform/services/MessageComposer.h"
#include "platform/services/Pasteboard.h"
#include "platform/services/PhotoAlbum.h"
#include "platform/services/ServiceComposers.h"
#include "platform/services/ShareSheet.h"
#include "platform/ui/AlertPresenter.h"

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
