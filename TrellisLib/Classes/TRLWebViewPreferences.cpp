// SPDX-License-Identifier: MIT
#include "TRLWebViewPreferences.h"

#include <array>
#include <span>
#include <string_view>

namespace trellis {

using platform::WebView;
using Property = platform::WebViewProperty;

namespace {

// Returns nullopt when the key is absent, so callers can tell a missing setting from one that
// reads false.
std::optional<bool> readBoolean(const TRLSettings& settings, std::string_view name)
{
    auto text = settings.settingForKey(name);
    if (!text)
        return std::nullopt;
    return TRLReadBoolean(*text);
}

bool readBoolean(const TRLSettings& settings, std::string_view name, bool absent)
{
    return readBoolean(settings, name).value_or(absent);
}

// 32-bit floating point, as the engine's pagination properties take it.
double readFloat(const TRLSettings& settings, std::string_view name)
{
    // The number is narrowed to float before it is widened, so "0.1" yields about 0.10000000149.
    // An absent key gives 0.0.
    auto text = settings.settingForKey(name);
    return text ? static_cast<double>(static_cast<float>(TRLReadNumber(*text))) : 0.0;
}

// The index of the lower-cased text in `words`; 0 when absent or unknown.
int readChoice(const TRLSettings& settings, std::string_view name, std::span<const std::string_view> words)
{
    auto text = settings.settingForKey(name);
    if (!text)
        return 0;
    // Matching ignores case: "TopToBottom" becomes "toptobottom", which is index 2 in
    // kPaginationModes, while "sideways" gives 0.
    const std::string lowered = TRLLowercase(*text);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (lowered == words[i])
            return static_cast<int>(i);
    }
    return 0;
}

void writeIfPresent(WebView& webView, Property property, const platform::Value& value)
{
    // A property the web view does not have is skipped without any write.
    if (webView.hasProperty(property))
        webView.setProperty(property, value);
}

// The index of a word is the value written to the engine, so the order of each list must stay as
// it is.
constexpr std::array<std::string_view, 2> kBreakingModes { "page", "column" };
constexpr std::array<std::string_view, 5> kPaginationModes {
    "unpaginated", "lefttoright", "toptobottom", "bottomtotop", "righttoleft",
};

}  // namespace

void TRLApplyPageScalingPreference(WebView& webView, const TRLSettings& settings)
{
    // Written on every call, as false when the key is absent.
    writeIfPresent(webView, Property::ScalesPageToFit, readBoolean(settings, "EnableViewportScale", false));
}

void TRLApplyWebViewPreferences(WebView& webView, const TRLSettings& settings)
{
    // Media: only a change away from the engine's own setting is written.
    if (readBoolean(settings, "AllowInlineMediaPlayback", false))
        writeIfPresent(webView, Property::AllowsInlineMediaPlayback, true);
    // Only a setting that reads false writes false; an absent key keeps the engine's default.
    if (!readBoolean(settings, "MediaPlaybackRequiresUserAction", true))
        writeIfPresent(webView, Property::MediaPlaybackRequiresUserAction, false);

    // Bouncing: "DisallowOverscroll", when present, alone decides.
    bool bounceOff = false;
    // Example: DisallowOverscroll set to "false" keeps bouncing on even when UIWebViewBounce reads
    // false.
    if (auto disallowOverscroll = readBoolean(settings, "DisallowOverscroll"))
        bounceOff = *disallowOverscroll;
    else
        bounceOff = !readBoolean(settings, "UIWebViewBounce", true);
    if (bounceOff)
        writeIfPresent(webView, Property::ScrollBounces, false);

    // An absent key, or any text other than exactly "fast" (case matters), writes the normal rate;
    // "fast" leaves the engine's own rate.
    if (settings.settingForKey("UIWebViewDecelerationSpeed") != "fast")
        writeIfPresent(webView, Property::ScrollDecelerationRate, platform::kNormalDecelerationRate);

    // Unlike the media keys, these two are written on every call, with the default used when the
    // key is absent.
    writeIfPresent(webView, Property::KeyboardDisplayRequiresUserAction,
                   readBoolean(settings, "KeyboardDisplayRequiresUserAction", true));
    writeIfPresent(webView, Property::SuppressesIncrementalRendering,
                   readBoolean(settings, "SuppressesIncrementalRendering", false));

    // An absent key writes 0.0 for both lengths.
    writeIfPresent(webView, Property::GapBetweenPages, readFloat(settings, "GapBetweenPages"));
    writeIfPresent(webView, Property::PageLength, readFloat(settings, "PageLength"));
    // Absent or unknown text writes 0, which is "page" here and "unpaginated" for the pagination
    // mode.
    writeIfPresent(webView, Property::PaginationBreakingMode,
                   readChoice(settings, "PaginationBreakingMode", kBreakingModes));
    writeIfPresent(webView, Property::PaginationMode, readChoice(settings, "PaginationMode", kPaginationModes));
}

}  // namespace trellis
