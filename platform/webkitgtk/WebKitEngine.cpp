// SPDX-License-Identifier: MIT
#include "platform/webkitgtk/WebKitEngine.h"

#include <webkit2/webkit2.h>

namespace platform {

WebKitEngine::WebKitEngine(const UserDefaults& defaults, Log& log)
    : m_defaults(defaults)
    , m_log(log)
    , m_context(webkit_web_context_new())
{
}

WebKitEngine::~WebKitEngine()
{
    g_object_unref(m_context);
}

std::shared_ptr<WebView> WebKitEngine::createWebView(Rect frame)
{
    return createWebKitWebView(frame);
}

std::shared_ptr<WebKitWebView> WebKitEngine::createWebKitWebView(Rect frame)
{
    return WebKitWebView::create(m_context, m_defaults, m_log, frame);
}

}  // namespace platform
