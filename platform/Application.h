// SPDX-License-Identifier: MIT
#pragma once

#include "platform/Geometry.h"
#include "platform/Url.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace platform {

// What the application object offers: the screen, other applications'
// URLs, the network activity indicator and background tasks.
class Application {
public:
    using BackgroundTaskId = unsigned long;
    static constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

    virtual ~Application() = default;
    virtual Rect mainScreenBounds() const = 0;
    // Whether some other application handles the URL's scheme.
    virtual bool canOpenUrl(const Url& url) const = 0;
    virtual bool openUrl(const Url& url) = 0;
    virtual void setNetworkActivityIndicatorVisible(bool visible) = 0;
    virtual BackgroundTaskId beginBackgroundTask(std::function<void()> expirationHandler) = 0;
    virtual void endBackgroundTask(BackgroundTaskId id) = 0;
    // The application's status bar: its style (0 default, 1 light content)
    // and its frame (empty where there is none).
    virtual int statusBarStyle() const { return m_statusBarStyle; }
    virtual void setStatusBarStyle(int style) { m_statusBarStyle = style; }
    virtual Rect statusBarFrame() const { return {}; }

private:
    int m_statusBarStyle { 0 };
};

// Test double: records what it was asked.
class FakeApplication final : public Application {
public:
    Rect screenBounds { { 0, 0 }, { 320, 480 } };
    std::set<std::string> openableSchemes { "mailto", "sms" };
    std::vector<std::string> openedUrls;
    bool networkActivityIndicatorVisible { false };
    std::vector<BackgroundTaskId> endedTasks;
    std::vector<std::function<void()>> expirationHandlers;

    Rect mainScreenBounds() const override { return screenBounds; }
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
    Rect statusBar { { 0, 0 }, { 320, 20 } };
    Rect statusBarFrame() const override { return statusBar; }
};

}  // namespace platform
