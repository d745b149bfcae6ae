// SPDX-License-Identifier: MIT
#pragma once

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/WebView.h"
#include "platform/webkitgtk/WebKitWebView.h"

#include <memory>

namespace platform {

// Creates WebKitGTK web views that share one web context (cookies, cache,
// web storage and, later, the custom URL schemes). Needs GTK initialised.
// Main thread only; outlives the views it made.
class WebKitEngine final : public WebEngine {
public:
    WebKitEngine(const UserDefaults& defaults, Log& log);
    ~WebKitEngine() override;
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;

    std::shared_ptr<WebView> createWebView(Rect frame) override;
    std::shared_ptr<WebKitWebView> createWebKitWebView(Rect frame);

    WebKitWebContext* context() const { return m_context; }

private:
    const UserDefaults& m_defaults;
    Log& m_log;
    WebKitWebContext* m_context { nullptr };
};

}  // namespace platform
