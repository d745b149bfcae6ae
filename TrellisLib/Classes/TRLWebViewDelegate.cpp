// SPDX-License-Identifier: MIT
#include "TRLWebViewDelegate.h"

#include <array>
#include <string_view>

namespace trellis {

using platform::Error;
using platform::NavigationType;
using platform::UrlRequest;
using platform::WebView;

namespace {

std::string_view beforeFragment(const std::string& text)
{
    std::string_view view { text };
    return view.substr(0, view.find('#'));
}

} // namespace

TRLWebViewDelegate::TRLWebViewDelegate(std::weak_ptr<platform::WebViewDelegate> delegate, platform::Log& log)
    : m_delegate(std::move(delegate))
    , m_log(log)
{
}

bool TRLWebViewDelegate::isEqualToRequestAfterStrippingFragments(const UrlRequest& a, const UrlRequest& b)
{
    return beforeFragment(a.url.absoluteString()) == beforeFragment(b.url.absoluteString());
}

bool TRLWebViewDelegate::canHandleRequest(const UrlRequest& request)
{
    static constexpr std::array<std::string_view, 7> kLoadableSchemes {
        "http",
        "https",
        "file",
        "data",
        "about",
        "blob",
        "assets-library",
    };
    const std::string scheme = request.url.schemeLowercased();
    for (auto loadable : kLoadableSchemes) {
        if (scheme == loadable)
            return true;
    }
    return false;
}

bool TRLWebViewDelegate::shouldLoadRequest(const UrlRequest& request)
{
    const std::string& scheme = request.url.scheme();
    if (scheme == "mailto" || scheme == "tel")
        return true;
    return canHandleRequest(request);
}

std::string TRLWebViewDelegate::evalForCurrentURL(WebView& webView)
{
    return webView.stringByEvaluatingJavaScriptFromString("location.href");
}

bool TRLWebViewDelegate::isTopLevel(WebView& webView, const UrlRequest& request) const
{
    auto current = webView.request();
    if (current && current.get() == &request)
        return true;
    // Engines leave the main document URL out of a top-level request they
    // start themselves; a frame's request always carries its page's URL.
    return !request.mainDocumentUrl || *request.mainDocumentUrl == request.url;
}

bool TRLWebViewDelegate::isFragmentOnlyNavigation(WebView& webView, const UrlRequest& request) const
{
    auto current = webView.request();
    if (!current || !isEqualToRequestAfterStrippingFragments(request, *current))
        return false;
    // Dropping the fragment ("a#x" -> "a") reloads the page.
    if (!request.url.fragment())
        return false;
    // Another fragment than the document was loaded with: WebKit only
    // scrolls. (The page's location cannot tell: the engine may have moved
    // it to this very URL before the question comes.)
    if (request.url.absoluteString() != current->url.absoluteString())
        return true;
    // The URL the document was loaded from, asked again: a reload, unless
    // the page has moved to another fragment since.
    return evalForCurrentURL(webView) != request.url.absoluteString();
}

bool TRLWebViewDelegate::shouldStartLoadWithRequest(
    WebView& webView, const UrlRequest& request, NavigationType navigationType)
{
    if (auto delegate = m_delegate.lock()) {
        if (!delegate->shouldStartLoadWithRequest(webView, request, navigationType))
            return false;
    }

    if (!isTopLevel(webView, request))
        return shouldLoadRequest(request);

    // A reload loads the document again, whatever its fragment.
    if (navigationType != NavigationType::Reload && isFragmentOnlyNavigation(webView, request))
        return true;

    switch (m_state) {
    case TRLWebViewLoadState::Idle:
    case TRLWebViewLoadState::Cancelled:
        m_loadCount = 0;
        m_state = TRLWebViewLoadState::AwaitingStart;
        break;
    case TRLWebViewLoadState::AwaitingFinish:
        // A redirect of the page being loaded.
        if (m_loadCount != 1)
            m_log.format("TRLWebViewDelegate: Detected redirect when loadCount={}", m_loadCount);
        break;
    case TRLWebViewLoadState::AwaitingStart: {
        // The earlier navigation will not complete: its owner hears of it as
        // a failure, and the new navigation is awaited instead.
        m_loadCount = 0;
        Error error;
        error.domain = kErrorDomain;
        error.code = kErrorNavigationCutIn;
        error.localizedDescription
            = fmt::format("TRLWebViewDelegate: Navigation started when state={}", static_cast<std::int64_t>(m_state));
        m_log.write(error.localizedDescription);
        if (auto delegate = m_delegate.lock())
            delegate->didFailLoadWithError(webView, error);
        break;
    }
    }
    return true;
}

void TRLWebViewDelegate::webViewDidStartLoad(WebView& webView)
{
    switch (m_state) {
    case TRLWebViewLoadState::Idle:
        // A load that no top-level navigation question announced.
        return;
    case TRLWebViewLoadState::AwaitingStart:
        if (m_loadCount != 0)
            m_log.format("TRLWebViewDelegate: Unexpected loadCount in didStart. count={}", m_loadCount);
        m_state = TRLWebViewLoadState::AwaitingFinish;
        m_loadCount = 1;
        break;
    case TRLWebViewLoadState::AwaitingFinish:
        ++m_loadCount; // a nested load
        return;
    case TRLWebViewLoadState::Cancelled:
        m_state = TRLWebViewLoadState::AwaitingFinish;
        ++m_loadCount;
        break;
    }
    if (auto delegate = m_delegate.lock())
        delegate->webViewDidStartLoad(webView);
}

void TRLWebViewDelegate::webViewDidCommitLoad(WebView& webView)
{
    // A new document in the main frame, whatever the state: the page that
    // asked for anything before it is gone.
    if (auto delegate = m_delegate.lock())
        delegate->webViewDidCommitLoad(webView);
}

void TRLWebViewDelegate::webViewDidFinishLoad(WebView& webView)
{
    switch (m_state) {
    case TRLWebViewLoadState::AwaitingStart:
        m_log.write("TRLWebViewDelegate: Unexpected didFinish while waiting for load start.");
        return;
    case TRLWebViewLoadState::AwaitingFinish:
        if (m_loadCount != 1) {
            --m_loadCount;
            return;
        }
        m_state = TRLWebViewLoadState::Idle;
        m_loadCount = 0;
        if (auto delegate = m_delegate.lock())
            delegate->webViewDidFinishLoad(webView);
        return;
    case TRLWebViewLoadState::Idle:
    case TRLWebViewLoadState::Cancelled:
        return;
    }
}

void TRLWebViewDelegate::didFailLoadWithError(WebView& webView, const Error& error)
{
    // The domain is not compared: -999 is the cancel code wherever it comes from.
    const bool cancelled = error.code == platform::kUrlErrorCancelled;
    switch (m_state) {
    case TRLWebViewLoadState::AwaitingStart:
        m_state = cancelled ? TRLWebViewLoadState::Cancelled : TRLWebViewLoadState::Idle;
        break;
    case TRLWebViewLoadState::AwaitingFinish:
        if (cancelled) {
            // A cancel ends the page load with every load still open in it,
            // so the next page's start and end are passed on again.
            m_state = TRLWebViewLoadState::Cancelled;
            m_loadCount = 0;
            break;
        }
        if (m_loadCount > 1) {
            // A frame failed while the page still loads; the page's own
            // finish or failure ends the load.
            --m_loadCount;
            return;
        }
        m_state = TRLWebViewLoadState::Idle;
        m_loadCount = -1;
        break;
    case TRLWebViewLoadState::Idle:
    case TRLWebViewLoadState::Cancelled:
        return;
    }
    if (auto delegate = m_delegate.lock())
        delegate->didFailLoadWithError(webView, error);
}

} // namespace trellis
