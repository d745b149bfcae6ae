// SPDX-License-Identifier: MIT
#include "TRLNavigationPolicy.h"

#include "HostFixture.h"
#include "TRLWhitelist.h"

#include <gtest/gtest.h>

using namespace trellis;
using platform::NavigationType;
using platform::Url;
using platform::UrlRequest;
using Decision = TRLNavigationDecision;

namespace {

TEST(NavigationPolicy, DecisionTable)
{
    platform::NullLog log;
    const TRLWhitelist whitelist({ "http://allowed.com" }, log);
    platform::TestPlatform env;
    TRLRuntime runtime { env.platform() };
    // The refusing plugin turns away just the one URL set in refuse. Its row gets RefusedByPlugin,
    // while other file URLs in the table are allowed.
    auto refuser = std::make_shared<test::RefusingPlugin>(runtime, nullptr);
    refuser->refuse = "file:///override.html";
    const std::vector<std::shared_ptr<TRLPlugin>> plugins { refuser };

    // withList chooses between this access list and a null one in the context. loadFromString
    // becomes the context's inline flag, which turns about:blank from Refuse into AllowInline.
    struct Case {
        const char* url;
        bool withList;
        bool loadFromString;
        Decision expected;
    };
    // Each row is loaded as a clicked link. Per these rows, a fragment opening with %01 or %02
    // counts as a bridge signal even on an access-listed host, while %03 does not. The bridge
    // scheme is matched with its exact case, so the upper-case spelling is handed off.
    const Case cases[] = {
        // Bridge signals come before everything, the plugins included.
        { "qav://ready", true, false, Decision::Bridge },
        { "http://allowed.com/p#%01", true, false, Decision::Bridge },
        { "http://allowed.com/p#%02abc", true, false, Decision::Bridge },
        { "http://allowed.com/p#%03", true, false, Decision::Allow },
        { "QAV://ready", true, false, Decision::HandOff }, // exact scheme
        { "file:///override.html", true, false, Decision::RefusedByPlugin },
        { "file:///page.html", false, true, Decision::Allow }, // file URLs keep the inline flag
        { "about:blank", true, true, Decision::AllowInline },
        { "about:blank", true, false, Decision::Refuse },
        { "tel:555", false, false, Decision::HandOff }, // no web view shows it
        { "data:text/html,hi", false, false, Decision::Allow },
        { "http://allowed.com/x", true, false, Decision::Allow },
        { "http://evil.com/x", true, false, Decision::Refuse },
        { "http://allowed.com/x", false, false, Decision::HandOff }, // no access list
        { "mailto:a@b.c", true, false, Decision::HandOff },
    };
    // Reloading or going back to a page whose URL ends in a signal loads it.
    for (auto type : { NavigationType::Reload, NavigationType::BackForward, NavigationType::FormResubmitted }) {
        // As a clicked link this fragment would be a bridge signal. For these three navigation
        // types it loads as a plain Allow instead.
        const UrlRequest request(*Url::parse("http://allowed.com/p#%02%5B%5D"));
        // Context fields in order: the access list, the inline flag off, and the shared plugin
        // list.
        const TRLNavigationContext context { &whitelist, false, plugins };
        EXPECT_EQ(TRLDecideNavigation(request, type, context), Decision::Allow) << static_cast<int>(type);
    }
    // A frame's own empty or inline document loads; any other about: URL,
    // and those at the top, do not.
    const struct {
        const char* url;
        bool frame;
        Decision expected;
    } aboutCases[] = {
        { "about:srcdoc", true, Decision::Allow },
        { "about:srcdoc#x", true, Decision::Allow },
        { "about:blank", true, Decision::Allow },
        { "about:srcdoc", false, Decision::Refuse },
        { "about:config", true, Decision::Refuse },
    };
    for (const auto& c : aboutCases) {
        UrlRequest request(*Url::parse(c.url));
        // A frame is modelled by a main document URL that differs from the request's own. When
        // both are equal, the request is the top document.
        request.mainDocumentUrl = c.frame ? *Url::parse("file:///page.html") : request.url;
        const TRLNavigationContext context { &whitelist, false, plugins };
        EXPECT_EQ(TRLDecideNavigation(request, NavigationType::Other, context), c.expected) << c.url << c.frame;
    }
    for (const auto& c : cases) {
        const UrlRequest request(*Url::parse(c.url));
        const TRLNavigationContext context { c.withList ? &whitelist : nullptr, c.loadFromString, plugins };
        // Every table row goes through as LinkClicked. The history-like types are covered only by
        // the loop above.
        const auto decision = TRLDecideNavigation(request, NavigationType::LinkClicked, context);
        EXPECT_EQ(decision, c.expected) << c.url;
        // TRLNavigationAllowed must be true for exactly Allow and AllowInline. Bridge, HandOff,
        // Refuse and RefusedByPlugin all count as not loading.
        EXPECT_EQ(TRLNavigationAllowed(decision), c.expected == Decision::Allow || c.expected == Decision::AllowInline)
            << c.url;
    }
}

} // namespace
