// SPDX-License-Identifier: MIT
#include "FakeWebView.h"
#include "TRLWebViewPreferences.h"

#include <gtest/gtest.h>

using namespace trellis;
using platform::Value;
using P = platform::WebViewProperty;
using trellis::test::FakeWebView;

namespace {

using Written = std::map<P, Value>;

Written apply(std::initializer_list<std::pair<const char*, const char*>> preferences,
              std::set<P> missing = {})
{
    TRLSettings settings;
    // TRLSettings::setSetting takes the value first and the name second, so each pair is passed
    // swapped. The names are config.xml preference names, and the last table case shows they are
    // matched without regard to case.
    for (auto& [name, value] : preferences)
        settings.setSetting(value, name);
    auto webView = FakeWebView::create();
    // Properties listed here are reported as absent by the fake engine. The last table case shows
    // that nothing is recorded for them, whether they were set explicitly or are among the
    // defaults.
    webView->missing = std::move(missing);
    // Both calls write into the same fake view, so the returned map holds every property either
    // call wrote. A later write to the same property replaces an earlier one.
    TRLApplyPageScalingPreference(*webView, settings);
    TRLApplyWebViewPreferences(*webView, settings);
    return webView->written;
}

// What an empty config.xml writes; each case below states its differences.
Written defaults()
{
    // These are the eight properties written even with no preferences. AllowsInlineMediaPlayback,
    // MediaPlaybackRequiresUserAction and ScrollBounces are absent here and appear only when a
    // preference turns them on or off.
    return {
        { P::ScalesPageToFit, false },
        { P::ScrollDecelerationRate, platform::kNormalDecelerationRate },
        { P::KeyboardDisplayRequiresUserAction, true },
        { P::SuppressesIncrementalRendering, false },
        { P::GapBetweenPages, 0.0 },
        { P::PageLength, 0.0 },
        { P::PaginationBreakingMode, 0 },
        { P::PaginationMode, 0 },
    };
}

// Starts from the defaults, overrides or adds each change, then erases the removed properties. For
// example, with({}, { P::ScrollDecelerationRate }) is the defaults minus the rate, which is what
// the "fast" case expects.
Written with(std::initializer_list<std::pair<const P, Value>> changes, std::initializer_list<P> removed = {})
{
    Written out = defaults();
    for (auto& [property, value] : changes)
        out[property] = value;
    for (auto property : removed)
        out.erase(property);
    return out;
}

TEST(TRLWebViewPreferences, Table)
{
    struct Case {
        const char* name;
        Written got;
        Written expected;
    };
    // The deceleration cases show the comparison is case-sensitive: "Fast" keeps the normal rate,
    // while "fast" writes no rate at all. "1" counts as true, "12px" reads as 12.0, unknown
    // pagination words leave both pagination values at 0, and "no" or "yes" on the media settings
    // writes nothing beyond the defaults.
    const Case cases[] = {
        { "no preferences", apply({}), defaults() },
        { "viewport scale", apply({ { "EnableViewportScale", "true" } }), with({ { P::ScalesPageToFit, true } }) },
        { "inline playback on", apply({ { "AllowInlineMediaPlayback", "yes" } }),
          with({ { P::AllowsInlineMediaPlayback, true } }) },
        { "inline playback off writes nothing", apply({ { "AllowInlineMediaPlayback", "no" } }), defaults() },
        { "playback without user action", apply({ { "MediaPlaybackRequiresUserAction", "no" } }),
          with({ { P::MediaPlaybackRequiresUserAction, false } }) },
        { "playback requiring user action writes nothing", apply({ { "MediaPlaybackRequiresUserAction", "yes" } }),
          defaults() },
        { "DisallowOverscroll false wins over UIWebViewBounce false",
          apply({ { "DisallowOverscroll", "false" }, { "UIWebViewBounce", "false" } }), defaults() },
        { "UIWebViewBounce false alone", apply({ { "UIWebViewBounce", "false" } }),
          with({ { P::ScrollBounces, false } }) },
        { "DisallowOverscroll true whatever the bounce",
          apply({ { "DisallowOverscroll", "true" }, { "UIWebViewBounce", "true" } }),
          with({ { P::ScrollBounces, false } }) },
        { "deceleration Fast is not fast", apply({ { "UIWebViewDecelerationSpeed", "Fast" } }), defaults() },
        { "deceleration fast leaves the rate", apply({ { "UIWebViewDecelerationSpeed", "fast" } }),
          with({}, { P::ScrollDecelerationRate }) },
        { "keyboard and rendering",
          apply({ { "KeyboardDisplayRequiresUserAction", "false" }, { "SuppressesIncrementalRendering", "1" } }),
          with({ { P::KeyboardDisplayRequiresUserAction, false }, { P::SuppressesIncrementalRendering, true } }) },
        { "pagination", apply({ { "PaginationMode", "TopToBottom" }, { "PaginationBreakingMode", "Column" } }),
          with({ { P::PaginationMode, 2 }, { P::PaginationBreakingMode, 1 } }) },
        { "unknown pagination words", apply({ { "PaginationMode", "sideways" }, { "PaginationBreakingMode", "x" } }),
          defaults() },
        { "page numbers", apply({ { "PageLength", "500" }, { "GapBetweenPages", "12.5" } }),
          with({ { P::PageLength, 500.0 }, { P::GapBetweenPages, 12.5 } }) },
        { "leading number only", apply({ { "GapBetweenPages", "12px" } }), with({ { P::GapBetweenPages, 12.0 } }) },
        { "names are case-insensitive", apply({ { "enableviewportscale", "YES" } }),
          with({ { P::ScalesPageToFit, true } }) },
        { "properties the engine lacks are skipped",
          apply({ { "UIWebViewBounce", "false" }, { "AllowInlineMediaPlayback", "true" } },
                { P::ScrollBounces, P::AllowsInlineMediaPlayback, P::PageLength, P::ScalesPageToFit }),
          with({}, { P::PageLength, P::ScalesPageToFit }) },
    };
    // Whole maps are compared, so a missing write, an extra write or a wrong value all fail. The
    // case name streamed after the check identifies which row failed.
    for (auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

}  // namespace
