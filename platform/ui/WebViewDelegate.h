// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/UrlRequest.h"

namespace platform {

class WebView;

enum class NavigationType : int {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

// What a web view asks and tells its one delegate, on the main thread.
// Every navigation, frames included, is asked about first; load start,
// finish and failure are told for every load, frames included. A cancelled
// load fails with code kUrlErrorCancelled (-999). `webViewDidCommitLoad` is
// told, after the start, when a load's new document replaces the page the
// view showed (main frame only); a load that fails before that leaves the
// page as it was.
class WebViewDelegate {
public:
    virtual bool shouldStartLoadWithRequest(WebView&, const UrlRequest&, NavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidCommitLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void didFailLoadWithError(WebView&, const Error&) {}

protected:
    virtual ~WebViewDelegate() = default;
};

}  // namespace platform
