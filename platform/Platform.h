// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/AppFolders.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/loop/MainLoop.h"
#include "platform/loop/WorkQueue.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/services/PhotoLibrary.h"
#include "platform/services/SharingServices.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/WebView.h"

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
