// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"

namespace platform {

// The application object of a desktop run. Other applications' URLs go to
// the desktop's default handler for their scheme, found through GIO (the
// "x-scheme-handler/<scheme>" defaults of the XDG application lists) and
// started with the URL as one argument of its command, never through a
// shell. The network activity indicator is only remembered; background
// tasks get ids and never expire.
class DesktopApplication final : public Application {
public:
    DesktopApplication(Log& log, Rect screenBounds);

    // True only when a handler for the URL's scheme is installed.
    bool canOpenUrl(const Url& url) const override;
    // Logs and answers false when no handler exists or it fails to start.
    bool openUrl(const Url& url) override;
    void setNetworkActivityIndicatorVisible(bool visible) override { m_networkActivityIndicatorVisible = visible; }
    bool isNetworkActivityIndicatorVisible() const { return m_networkActivityIndicatorVisible; }
    BackgroundTaskId beginBackgroundTask(std::function<void()>) override { return ++m_lastTask; }
    void endBackgroundTask(BackgroundTaskId) override { }

private:
    Log& m_log;
    bool m_networkActivityIndicatorVisible { false };
    BackgroundTaskId m_lastTask { kInvalidBackgroundTask };
};

} // namespace platform
