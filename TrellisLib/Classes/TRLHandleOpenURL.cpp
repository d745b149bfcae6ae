// SPDX-License-Identifier: MIT
#include "TRLHandleOpenURL.h"

#include "TRLJavaScript.h"
#include "platform/ui/WebView.h"

#include <fmt/format.h>

namespace trellis {

TRLHandleOpenURL::TRLHandleOpenURL(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
    : TRLPlugin(runtime, std::move(webView))
{
}

TRLHandleOpenURL::~TRLHandleOpenURL() = default;

void TRLHandleOpenURL::registerClass(TRLPluginClassTable& table)
{
    table.add<TRLHandleOpenURL>("TRLHandleOpenURL");
}

void TRLHandleOpenURL::pluginInitialize()
{
    observe(TRLPluginHandleOpenURLNotification, nullptr,
        [this](const platform::Notification& notification) { applicationLaunchedWithUrl(notification); });
    observe(TRLPageDidLoadNotification, nullptr,
        [this](const platform::Notification& notification) { applicationPageDidLoad(notification); });
}

void TRLHandleOpenURL::applicationLaunchedWithUrl(const platform::Notification& notification)
{
    // The pointer form of any_cast answers null when the object holds another type, and such
    // notifications are ignored.
    const auto* url = std::any_cast<platform::Url>(&notification.object);
    if (!url)
        return;
    // Before a page has loaded the URL only waits here, replacing any earlier one; afterwards it
    // is handed over at once and the slot cleared.
    m_url = *url;
    if (m_pageLoaded) {
        processOpenUrl(*m_url, true);
        m_url.reset();
    }
}

void TRLHandleOpenURL::applicationPageDidLoad(const platform::Notification&)
{
    m_pageLoaded = true;
    if (m_url) {
        // The URL is moved out and the slot emptied before the hand-over.
        auto url = std::move(*m_url);
        m_url.reset();
        processOpenUrl(url, true);
    }
}

// The second parameter is unused. The script registers a deviceready listener instead of calling
// handleOpenURL directly, so the call waits for the page's deviceready event.
void TRLHandleOpenURL::processOpenUrl(const platform::Url& url, bool)
{
    auto view = webView();
    // Without a web view the URL is dropped; callers have already cleared it.
    if (!view)
        return;
    // The URL comes from another application: it enters the script only as a
    // string literal.
    view->stringByEvaluatingJavaScriptFromString(
        fmt::format("document.addEventListener('deviceready', function () {{ if (typeof handleOpenURL === "
                    "'function') {{ handleOpenURL({}); }} }});",
            TRLJavaScriptStringLiteral(url.absoluteString())));
}

} // namespace trellis
