// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewDelegate.h"

#include <cstdint>
#include <memory>
#include <string>

namespace trellis {

// Where the current top-level page load stands. The values are those the
// log lines print ("state=%ld"); 3 and 4 are unused.
enum class TRLWebViewLoadState : std::int64_t {
    Idle = 0, // no page load in progress
    AwaitingStart = 1, // a top-level navigation was allowed; its start is expected
    AwaitingFinish = 2, // the page load started; nested loads are counted until the last one ends
    Cancelled = 5, // the expected load was cancelled (code -999)
};

// The page-load proxy between a web view and its real delegate (the host
// view controller, or the in-app browser window). Every navigation question
// goes to the delegate first; start, finish and failure are forwarded only
// at the boundaries of a top-level page load: one start when the page
// begins, then exactly one finish or one failure when it ends. Frame loads,
// fragment-only navigations and loads nobody asked about are not forwarded.
// A commit (a new document in the main frame) is always forwarded.
//
// The delegate is held weakly (its owner owns this proxy). Main thread only;
// every call is synchronous.
//
// Mends to the classic machine:
// - A navigation counts as fragment-only only when the new URL has a
//   fragment, the part before it equals the current request's, and the
//   page's location differs from the new URL ("a#x" -> "a" is a real load).
// - A cancelled load (-999) while the page loads ends the page load with
//   every load still open in it: the state becomes Cancelled with the count
//   0 and the failure is forwarded, so the next page's start and its end are
//   forwarded as well.
// - Any other failure while more than one load is open is a subframe
//   failing under a page still loading: the count goes down by one,
//   nothing is forwarded.
class TRLWebViewDelegate final : public platform::WebViewDelegate {
public:
    // Domain and code of the failure the proxy forwards itself when a new
    // top-level navigation cuts into a load that has not started.
    static constexpr const char* kErrorDomain = "TRLWebViewDelegate";
    static constexpr long kErrorNavigationCutIn = 1;

    TRLWebViewDelegate(std::weak_ptr<platform::WebViewDelegate> delegate, platform::Log& log);

    bool shouldStartLoadWithRequest(platform::WebView&, const platform::UrlRequest&, platform::NavigationType) override;
    void webViewDidStartLoad(platform::WebView&) override;
    void webViewDidCommitLoad(platform::WebView&) override;
    void webViewDidFinishLoad(platform::WebView&) override;
    void didFailLoadWithError(platform::WebView&, const platform::Error&) override;

    TRLWebViewLoadState state() const { return m_state; }
    std::int64_t loadCount() const { return m_loadCount; }

    // Whether two requests' URLs are equal once each is cut at its first "#".
    static bool isEqualToRequestAfterStrippingFragments(const platform::UrlRequest&, const platform::UrlRequest&);
    // The answer for a frame navigation: "mailto" and "tel" are allowed,
    // otherwise whether the URL loading system can load the scheme.
    static bool shouldLoadRequest(const platform::UrlRequest&);
    // Schemes the URL loading system loads (web, file, inline data, about and
    // the schemes the request interceptor serves).
    static bool canHandleRequest(const platform::UrlRequest&);

private:
    static std::string evalForCurrentURL(platform::WebView&);
    bool isTopLevel(platform::WebView&, const platform::UrlRequest&) const;
    bool isFragmentOnlyNavigation(platform::WebView&, const platform::UrlRequest&) const;

    std::weak_ptr<platform::WebViewDelegate> m_delegate;
    platform::Log& m_log;
    std::int64_t m_loadCount { -1 };
    TRLWebViewLoadState m_state { TRLWebViewLoadState::Idle };
};

} // namespace trellis
