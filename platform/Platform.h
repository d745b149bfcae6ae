// SPDX-License-Identifier: MIT
#pragma once

#include "platform/AppFolders.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/ModalPresenter.h"
#include "platform/NotificationCenter.h"
#include "platform/PhotoLibrary.h"
#include "platform/SharingServices.h"
#include "platform/UrlLoadingSystem.h"
#include "platform/UserDefaults.h"
#include "platform/WebView.h"
#include "platform/WorkQueue.h"

namespace platform {

// The platform services one application run uses. The application's main
// (or a test fixture) owns the services and outlives everything that holds
// this; it is passed into constructors, never reached through a global.
struct Platform {
    MainLoop& mainLoop;
    WorkQueue& backgroundQueue;
    Clock& clock;
    Log& log;
    NotificationCenter& notifications;
    UserDefaults& defaults;
    Bundle& bundle;
    AppFolders& folders;
    Device& device;
    Application& application;
    WebEngine& webEngine;
    UrlLoadingSystem& urlLoading;
    PhotoLibrary& photoLibrary;
    // The share sheet, composers, pasteboard, photo album and downloads;
    // none in a run that offers no sharing.
    SharingServices* sharing { nullptr };
    // Shows views modally over the application's window; none where there
    // is no window to show them in.
    ModalPresenter* modalPresenter { nullptr };
};

}  // namespace platform
