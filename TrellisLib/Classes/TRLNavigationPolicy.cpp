// SPDX-License-Identifier: MIT
#include "TRLNavigationPolicy.h"

#include "TRLPlugin.h"
#include "TRLWhitelist.h"

namespace trellis {

bool TRLIsBridgeNavigation(const platform::Url& url)
{
    if (url.scheme() == "qav")
        return true;
    const auto& fragment = url.fragment();
    return fragment && fragment->size() >= 3 && (fragment->starts_with("%01") || fragment->starts_with("%02"));
}

TRLNavigationDecision TRLDecideNavigation(
    const platform::UrlRequest& request, platform::NavigationType type, const TRLNavigationContext& context)
{
    const auto& url = request.url;
    // Reloading a page, or going back to one, whose URL ends in a hash
    // signal loads the page; it sends nothing.
    const bool revisit = type == platform::NavigationType::Reload || type == platform::NavigationType::BackForward
        || type == platform::NavigationType::FormResubmitted;
    if (!revisit && TRLIsBridgeNavigation(url))
        return TRLNavigationDecision::Bridge;
    for (const auto& plugin : context.plugins) {
        if (plugin && plugin->shouldOverrideLoadWithRequest(request, type))
            return TRLNavigationDecision::RefusedByPlugin;
    }
    if (url.isFileUrl())
        return TRLNavigationDecision::Allow;
    if (context.loadFromString)
        return TRLNavigationDecision::AllowInline;

    const std::string& scheme = url.scheme();
    // A web view shows no "tel" URL (its load fails after it has begun):
    // the desktop is given it like any other scheme of another application.
    if (scheme == "tel")
        return TRLNavigationDecision::HandOff;
    if (scheme == "data")
        return TRLNavigationDecision::Allow;
    if (scheme == "about") {
        // A frame's own empty or inline document (an iframe without a
        // source, or with srcdoc) holds only what its page wrote into it;
        // no page is shown at an about: URL.
        const bool frame = request.mainDocumentUrl && *request.mainDocumentUrl != url;
        const std::string& text = url.absoluteString();
        const std::string_view document = std::string_view(text).substr(0, text.find('#'));
        return frame && (document == "about:blank" || document == "about:srcdoc") ? TRLNavigationDecision::Allow
                                                                                  : TRLNavigationDecision::Refuse;
    }
    if (context.whitelist && context.whitelist->schemeIsAllowed(scheme))
        return context.whitelist->URLIsAllowed(url) ? TRLNavigationDecision::Allow : TRLNavigationDecision::Refuse;
    return TRLNavigationDecision::HandOff;
}

} // namespace trellis
