// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/Url.h"
#include "platform/net/UrlRequest.h"
#include "platform/ui/WebViewDelegate.h"

#include <memory>
#include <span>

namespace trellis {

class TRLPlugin;
class TRLWhitelist;

// What the host does with a navigation the web view asks about.
enum class TRLNavigationDecision {
    Bridge, // a bridge call: hand its commands over, refuse the navigation
    RefusedByPlugin, // a plugin took the load over
    Allow,
    AllowInline, // the inline missing-start-page HTML, allowed once
    Refuse,
    HandOff, // not a page of ours: refuse, give it to another application or the plugins
};

// Whether the web view may go on with the navigation.
inline bool TRLNavigationAllowed(TRLNavigationDecision decision)
{
    return decision == TRLNavigationDecision::Allow || decision == TRLNavigationDecision::AllowInline;
}

// A navigation bridge signal: scheme "qav" (exact), or a raw fragment that
// begins "%01" or "%02" and has at least three characters.
bool TRLIsBridgeNavigation(const platform::Url& url);

struct TRLNavigationContext {
    // None: every URL of an access-list scheme is handed off.
    const TRLWhitelist* whitelist { nullptr };
    // Set while the inline missing-start-page HTML is being loaded.
    bool loadFromString { false };
    // Asked in order; the first that overrides the load refuses it.
    std::span<const std::shared_ptr<TRLPlugin>> plugins;
};

// The navigation policy, first rule that applies: bridge signals (never a
// reload or a back/forward move), plugins' shouldOverrideLoadWithRequest, file URLs (allowed), the inline HTML
// (allowed once), "tel" (handed off: no web view shows it), "about"
// (refused, but for a frame's about:blank or about:srcdoc), "data" (allowed), schemes the access list governs (its answer,
// rejections logged by the list); any other scheme is handed off. Scheme
// comparisons are exact.
TRLNavigationDecision TRLDecideNavigation(
    const platform::UrlRequest& request, platform::NavigationType type, const TRLNavigationContext& context);

} // namespace trellis
