// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/Application.h"

namespace trellis {

// The application object when running without a window system: a fixed
// screen, no other applications to hand URLs to, no indicator to show.
class HeadlessApplication final : public platform::Application {
public:
    HeadlessApplication()
        : Application(platform::makeRect(0, 0, 1024, 768))
    {
    }
    bool canOpenUrl(const platform::Url&) const override { return false; }
    bool openUrl(const platform::Url&) override { return false; }
    void setNetworkActivityIndicatorVisible(bool) override { }
    BackgroundTaskId beginBackgroundTask(std::function<void()>) override { return ++m_lastTask; }
    void endBackgroundTask(BackgroundTaskId) override { }

private:
    BackgroundTaskId m_lastTask { kInvalidBackgroundTask };
};

} // namespace trellis
