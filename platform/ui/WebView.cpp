// SPDX-License-Identifier: MIT
#include "platform/ui/WebView.h"

#include <utility>

namespace platform {

// Scroll properties are named by a dotted path through the scroll view.
const char* webViewPropertyName(WebViewProperty property)
{
    switch (property) {
    case WebViewProperty::ScalesPageToFit:
        return "scalesPageToFit";
    case WebViewProperty::AllowsInlineMediaPlayback:
        return "allowsInlineMediaPlayback";
    case WebViewProperty::MediaPlaybackRequiresUserAction:
        return "mediaPlaybackRequiresUserAction";
    case WebViewProperty::ScrollBounces:
        return "scrollView.bounces";
    case WebViewProperty::ScrollDecelerationRate:
        return "scrollView.decelerationRate";
    case WebViewProperty::ScrollsToTop:
        return "scrollView.scrollsToTop";
    case WebViewProperty::KeyboardDisplayRequiresUserAction:
        return "keyboardDisplayRequiresUserAction";
    case WebViewProperty::SuppressesIncrementalRendering:
        return "suppressesIncrementalRendering";
    case WebViewProperty::GapBetweenPages:
        return "gapBetweenPages";
    case WebViewProperty::PageLength:
        return "pageLength";
    case WebViewProperty::PaginationBreakingMode:
        return "paginationBreakingMode";
    case WebViewProperty::PaginationMode:
        return "paginationMode";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

void WebView::loadRequest(const UrlRequest& request)
{
    loadRequestImpl(request);
}

void WebView::loadHtmlString(const std::string& html, const std::optional<Url>& baseUrl)
{
    loadHtmlStringImpl(html, baseUrl);
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script)
{
    return evaluateScriptImpl(script);
}

void WebView::stopLoading()
{
    stopLoadingImpl();
}

void WebView::goBack()
{
    // The engine's goBackImpl is only reached when it reports history to go back to.
    if (canGoBackImpl())
        goBackImpl();
}

void WebView::goForward()
{
    if (canGoForwardImpl())
        goForwardImpl();
}

void WebView::setProperty(WebViewProperty property, const Value& value)
{
    // Writes to properties the engine lacks are dropped silently.
    if (hasPropertyImpl(property))
        setPropertyImpl(property, value);
}

void WebView::setServesBridge(bool serves)
{
    // std::exchange returns the old value, so the hook runs only on a real change; setting the
    // same value twice notifies once.
    if (std::exchange(m_servesBridge, serves) != serves)
        servesBridgeChanged();
}

void WebView::setBridgeFetchScript(std::string script)
{
    // Compares the old script with the newly stored one. While the bridge is off, no hook runs;
    // turning it on later calls servesBridgeChanged anyway.
    if (std::exchange(m_bridgeFetchScript, std::move(script)) != m_bridgeFetchScript && m_servesBridge)
        servesBridgeChanged();
}

void WebView::setFrameReportScheme(std::string scheme)
{
    // Notified whether or not the view serves the bridge.
    if (std::exchange(m_frameReportScheme, std::move(scheme)) != m_frameReportScheme)
        frameReportSchemeChanged();
}

std::optional<Value> WebView::property(WebViewProperty property) const
{
    // None means the engine lacks the property, which is different from a value it holds.
    if (!hasPropertyImpl(property))
        return std::nullopt;
    return propertyImpl(property);
}

std::optional<std::string> WebView::documentOriginImpl() const
{
    // With no current request (before the first load) there is no origin.
    auto current = request();
    if (!current)
        return std::nullopt;
    return originOf(current->url);
}

} // namespace platform
