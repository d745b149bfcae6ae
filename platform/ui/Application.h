// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/net/Url.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace platform {

// What the application object offers: the screen and the status bar (models
// the application keeps current), other applications' URLs, the network
// activity indicator and background tasks. Main thread, except where said.
class Application {
public:
    using BackgroundTaskId = unsigned long;
    static constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

    explicit Application(Rect screenBounds = makeRect(0, 0, 320, 480))
        : m_mainScreen(screenBounds)
    {
    }
    virtual ~Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Screen& mainScreen() { return m_mainScreen; }
    const Screen& mainScreen() const { return m_mainScreen; }
    Rect mainScreenBounds() const { return m_mainScreen.bounds(); }
    StatusBar& statusBar() { return m_statusBar; }
    const StatusBar& statusBar() const { return m_statusBar; }

    // Whether some other application handles the URL's scheme.
    virtual bool canOpenUrl(const Url& url) const = 0;
    // Hands the URL to the application that handles its scheme; false (and
    // nothing opened) when none does or it cannot be started.
    virtual bool openUrl(const Url& url) = 0;
    virtual void setNetworkActivityIndicatorVisible(bool visible) = 0;
    virtual BackgroundTaskId beginBackgroundTask(std::function<void()> expirationHandler) = 0;
    virtual void endBackgroundTask(BackgroundTaskId id) = 0;

private:
    Screen m_mainScreen;
    StatusBar m_statusBar { m_mainScreen };
};

// Test double: records what it was asked. The screen starts at 320 x 480
// points, portrait, phone, scale 1; tests change it through `mainScreen()`.
class FakeApplication final : public Application {
public:
    std::set<std::string> openableSchemes { "mailto", "sms" };
    std::vector<std::string> openedUrls;
    bool networkActivityIndicatorVisible { false };
    std::vector<BackgroundTaskId> endedTasks;
    std::vector<std::function<void()>> expirationHandlers;

    bool canOpenUrl(const Url& url) const override { return openableSchemes.count(url.scheme()) > 0; }
    bool openUrl(const Url& url) override
    {
        openedUrls.push_back(url.absoluteString());
        return canOpenUrl(url);
    }
    void setNetworkActivityIndicatorVisible(bool visible) override { networkActivityIndicatorVisible = visible; }
    BackgroundTaskId beginBackgroundTask(std::function<void()> expirationHandler) override
    {
        expirationHandlers.push_back(std::move(expirationHandler));
        return expirationHandlers.size();
    }
    void endBackgroundTask(BackgroundTaskId id) override { endedTasks.push_back(id); }
};

} // namespace platform
