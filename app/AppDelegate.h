// SPDX-License-Identifier: MIT
#pragma once

#include "TRLViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Observers.h"
#include "platform/foundation/Value.h"
#include "platform/net/UrlRequest.h"
#include "platform/ui/View.h"

#include <any>
#include <memory>
#include <optional>
#include <string>

namespace trellis {

class MainViewController;
class TRLRuntime;

// The application delegate: makes the window and the host at launch and
// passes the system's application events on as notifications. Lives for the
// whole run and keeps the host. Main thread only.
class AppDelegate {
public:
    // Orientation mask for every window: all four orientations.
    static constexpr unsigned kAllOrientationsMask = 30;

    explicit AppDelegate(TRLRuntime& runtime);

    // Launch: a window over the main screen's bounds with a MainViewController
    // as its root (the host reads config.xml when it is made), whose view is
    // then loaded into the window (the host starts its page). A fatal
    // configuration error stops the launch before the view loads and is
    // answered, and so is web storage the view could not move into place
    // (the host's `storageError`); the caller ends the program.
    std::optional<TRLConfigurationError> didFinishLaunching();

    // An URL another application opened us with: posts
    // TRLPluginHandleOpenURLNotification with the URL and answers true;
    // without a URL answers false and posts nothing.
    bool openURL(const std::optional<platform::Url>& url, const std::string& sourceApplication = {},
        const std::any& annotation = {});
    // Posts TRLLocalNotification with the local notification.
    void didReceiveLocalNotification(std::any notification);
    // Posts TRLRemoteNotification with the token as lowercase hexadecimal text.
    void didRegisterForRemoteNotificationsWithDeviceToken(const platform::Bytes& deviceToken);
    // Posts TRLRemoteNotificationError with the error.
    void didFailToRegisterForRemoteNotificationsWithError(const platform::Error& error);
    unsigned supportedInterfaceOrientationsForWindow() const { return kAllOrientationsMask; }

    // The window's title: Info.plist's CFBundleName (else "Trellis"), cut to
    // at most kMaxWindowTitleBytes on a character boundary: the window system
    // refuses over-long titles.
    static constexpr std::size_t kMaxWindowTitleBytes = 256;
    std::string windowTitle() const;
    static std::string windowTitle(const platform::Bundle& bundle);

    // --- Application life cycle -------------------------------------------------
    // The run's driver (trellis-run, a toolkit's window events, tests) calls
    // these; each posts the platform's notification of the same name, from
    // no sender, which the host and the plugins observe.
    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // Posts the memory-warning notification (the host's didReceiveMemoryWarning
    // and the plugins' onMemoryWarning). There is no shared response cache of
    // ours to drop: web engines purge their own caches on memory pressure.
    void applicationDidReceiveMemoryWarning();

    const std::shared_ptr<platform::View>& window() const { return m_window; }
    const std::shared_ptr<MainViewController>& viewController() const { return m_viewController; }

    // The bytes in order, two lowercase hexadecimal digits each, no separators.
    static std::string hexadecimalToken(const platform::Bytes& bytes);

private:
    TRLRuntime& m_runtime;
    std::shared_ptr<platform::View> m_window;
    std::shared_ptr<MainViewController> m_viewController;
    platform::Subscription m_screenChanges;
};

} // namespace trellis
