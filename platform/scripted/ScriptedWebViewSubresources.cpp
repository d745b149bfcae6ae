// SPDX-License-Identifier: MIT
#include "platform/scripted/ScriptedWebView.h"

namespace platform {

// The request is filled in before it leaves: a "User-Agent" the caller set is kept, the main
// document URL is replaced whenever a current request exists, and a sender is added only when
// missing. Without a current request, the main document URL stays as the caller gave it.
void ScriptedWebView::postSubresourceRequest(UrlRequest request, std::function<void(UrlLoadResult)> completion)
{
    // An empty current user agent means no load has recorded one, so the engine's default is sent.
    if (!request.header("User-Agent"))
        request.headers["User-Agent"] = m_currentUserAgent.empty() ? m_defaultUserAgent : m_currentUserAgent;
    if (m_current)
        request.mainDocumentUrl = m_current->url;
    if (!request.sender)
        request.sender = pageSender(true);
    // The callbacks below capture this loop reference instead of `this`, so they reach only the
    // loop and never the view.
    auto& loop = m_loop;
    if (!m_urlLoading) {
        // Posted rather than called, so the completion never runs inside this call, as with a real
        // fetch.
        loop.post([completion = std::move(completion)] {
            UrlLoadResult result;
            result.error = Error { kUrlErrorDomain, kUrlErrorUnsupportedUrl, "The web view has no URL loading system" };
            completion(std::move(result));
        });
        return;
    }
    // Whatever thread the loading system answers on, the completion is posted back to the view's
    // loop.
    m_urlLoading->fetch(std::move(request), [&loop, completion = std::move(completion)](UrlLoadResult result) mutable {
        loop.post([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    });
}

} // namespace platform
