// SPDX-License-Identifier: MIT
#include "AppDelegate.h"

#include "MainViewController.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"

namespace trellis {

// Only a reference is kept, so the runtime must outlive the delegate.
AppDelegate::AppDelegate(TRLRuntime& runtime)
    : m_runtime(runtime)
{
}

std::optional<TRLConfigurationError> AppDelegate::didFinishLaunching()
{
    auto& platform = m_runtime.platform();
    // A faulty Info.plist is only logged, and the launch goes on.
    if (const auto& error = platform.bundle.infoPlistError())
        m_runtime.log().format("Info.plist ignored ({}): the app runs with no Info.plist settings.", *error);
    auto& screen = platform.application.mainScreen();
    m_window = platform::View::create(screen.interfaceBounds());
    m_viewController = MainViewController::create(m_runtime);
    // A configuration error returns before any screen observer is set up, leaving the window
    // without a root view.
    if (auto error = m_viewController->configurationError())
        return error;

    // The window follows the screen's size and orientation.
    m_screenChanges = screen.observeChanges([window = std::weak_ptr<platform::View>(m_window), &screen] {
        if (auto view = window.lock())
            view->setFrame(screen.interfaceBounds());
    });
    m_viewController->becomeStatusBarAppearanceSource();

    // The root view controller's view fills the window and follows its size.
    auto view = m_viewController->view();
    // The storage error is read only after view() has been asked for, and before the view is
    // added, so a view in that state is never put into the window.
    if (auto error = m_viewController->storageError())
        return error;
    view->setFrame(m_window->bounds());
    // Both flexible flags keep the view matching the window's bounds as the window resizes.
    view->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    m_window->addSubview(view);
    return std::nullopt;
}

std::string AppDelegate::windowTitle() const
{
    return windowTitle(m_runtime.platform().bundle);
}

std::string AppDelegate::windowTitle(const platform::Bundle& bundle)
{
    auto name = bundle.objectForInfoDictionaryKey("CFBundleName");
    // A CFBundleName that is missing or is not a string counts as empty.
    std::string title = name && name->is_string() ? name->get<std::string>() : std::string();
    if (title.size() > kMaxWindowTitleBytes) {
        std::size_t end = kMaxWindowTitleBytes;
        // Back to the first byte of a UTF-8 character.
        while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80)
            --end;
        title.resize(end);
    }
    // An empty name yields "Trellis".
    return title.empty() ? "Trellis" : title;
}

bool AppDelegate::openURL(const std::optional<platform::Url>& url, const std::string&, const std::any&)
{
    // Without a URL nothing is posted.
    if (!url)
        return false;
    m_runtime.platform().notifications.post(TRLPluginHandleOpenURLNotification, TRLApplicationOpenURLSender(), *url);
    return true;
}

void AppDelegate::didReceiveLocalNotification(std::any notification)
{
    m_runtime.platform().notifications.post(TRLLocalNotification, nullptr, std::move(notification));
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const platform::Bytes& deviceToken)
{
    // The token is posted as text, not as raw bytes.
    m_runtime.platform().notifications.post(TRLRemoteNotification, nullptr, hexadecimalToken(deviceToken));
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const platform::Error& error)
{
    m_runtime.platform().notifications.post(TRLRemoteNotificationError, nullptr, error);
}

void AppDelegate::applicationWillResignActive()
{
    m_runtime.platform().notifications.post(platform::kApplicationWillResignActiveNotification);
}

void AppDelegate::applicationDidEnterBackground()
{
    m_runtime.platform().notifications.post(platform::kApplicationDidEnterBackgroundNotification);
}

void AppDelegate::applicationWillEnterForeground()
{
    m_runtime.platform().notifications.post(platform::kApplicationWillEnterForegroundNotification);
}

void AppDelegate::applicationDidBecomeActive()
{
    m_runtime.platform().notifications.post(platform::kApplicationDidBecomeActiveNotification);
}

void AppDelegate::applicationWillTerminate()
{
    m_runtime.platform().notifications.post(platform::kApplicationWillTerminateNotification);
}

void AppDelegate::applicationDidReceiveMemoryWarning()
{
    m_runtime.platform().notifications.post(platform::kApplicationDidReceiveMemoryWarningNotification);
}

std::string AppDelegate::hexadecimalToken(const platform::Bytes& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        // The high nibble comes first. For example, the bytes 0x0A and 0xFF become "0aff".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

} // namespace trellis
