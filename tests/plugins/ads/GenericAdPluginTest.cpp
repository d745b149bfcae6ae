// SPDX-License-Identifier: MIT
#include "AdPluginFixture.h"

#include <limits>
#include <thread>

namespace trellis::test {

namespace {

using platform::Color;

TEST(GenericAdPluginHelpers, Md5Digests)
{
    // The cases are empty input, "abc" and three bytes with a NUL in the middle. The explicit
    // length keeps the NUL, so the digest must cover all three bytes rather than stop at it.
    EXPECT_EQ(GenericAdPlugin::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(GenericAdPlugin::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(GenericAdPlugin::md5(std::string("a\0b", 3)), "70350f6027bce3713f6b76473084309b");
}

TEST(GenericAdPluginHelpers, HexNumbers)
{
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    // Every leading '#' is skipped, then an optional 0x or 0X. Parsing stops at the first non-hex
    // character, so "#12zz34" gives 0x12, and no digits give 0. More than eight digits saturate at
    // 0xFFFFFFFF, and the '#' is optional.
    const Case cases[] = {
        { "#FF8000", 0xFF8000 },
        { "##ff8000", 0xFF8000 },
        { "#0x1A2B3C", 0x1A2B3C },
        { "#0Xa", 0xA },
        { "#12zz34", 0x12 },
        { "#", 0 },
        { "#xyz", 0 },
        { "#0x", 0 },
        { "#123456789", 0xFFFFFFFF },
        { "FFFFFFFF", 0xFFFFFFFF },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GenericAdPlugin::intFromHexString(c.text), c.value) << c.text;
}

TEST(GenericAdPluginHelpers, Colours)
{
    struct Case {
        const char* text;
        std::optional<Color> color;
    };
    // The name lookup runs first, and the hex form only if the name is unknown. The hex form needs
    // a '#' and at least seven characters, and text after the digits is ignored. "#zzzzzz" reads
    // as 0, so it gives opaque black. FF reads as 1 and 80 as 128/255, while the name "orange"
    // gives green 0.5.
    const Case cases[] = {
        { "#FF8000", Color { 1, 128 / 255.0, 0, 1 } }, { "#00ff00 trailing", Color { 0, 1, 0, 1 } },
        { "#fff", std::nullopt }, // shorter than 7 characters
        { "FF8000", std::nullopt }, // no "#"
        { "black", Color::black() }, { "clear", Color::clear() }, { "Black", std::nullopt }, // names are case-sensitive
        { "orange", Color { 1, 0.5, 0, 1 } }, { "nonsense", std::nullopt },
        { "#zzzzzz", Color { 0, 0, 0, 1 } }, // hexadecimal form, no digits
    };
    for (const auto& c : cases) {
        auto color = GenericAdPlugin::getUIColorObjectByName(c.text);
        if (!color)
            color = GenericAdPlugin::getUIColorObjectFromHexString(c.text, 1);
        EXPECT_EQ(color, c.color) << c.text;
    }
}

class GenericAdPluginTest : public AdPluginTest { };

TEST_F(GenericAdPluginTest, InitialState)
{
    EXPECT_FALSE(plugin->isTesting);
    EXPECT_EQ(plugin->adWidth, 320);
    EXPECT_EQ(plugin->adHeight, 50);
    EXPECT_EQ(plugin->adPosition, 2);
    EXPECT_TRUE(plugin->autoShowBanner);
    EXPECT_FALSE(plugin->autoShowInterstitial);
    // The initial width matches the 320-wide host view.
    EXPECT_EQ(plugin->widthOfView, 320);
    EXPECT_FALSE(plugin->bannerId);
    EXPECT_EQ(plugin->adSize(), ads::kAdSizeSmartBannerPortrait);
}

TEST_F(GenericAdPluginTest, OptionsAreReadByKind)
{
    struct Case {
        const char* name;
        Value options;
        std::function<bool(const TRLAdMobPlugin&)> check;
    };
    const std::int32_t max32 = std::numeric_limits<std::int32_t>::max();
    const std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
    // Booleans read 1, 0.5 and "yes" as true and "0" as false. Integers truncate 300.9 to 300 and
    // read " -42px" as -42, despite the space and suffix. true reads as 1 and "7" as 7.
    const Case cases[] = {
        { "booleans",
            Value { { "isTesting", true }, { "logVerbose", 1 }, { "overlap", "yes" }, { "offsetTopBar", "0" },
                { "orientationRenew", 0.5 } },
            [](auto& p) { return p.isTesting && p.logVerbose && p.overlap && !p.offsetTopBar && p.orientationRenew; } },
        { "integers",
            Value { { "width", 300.9 }, { "height", " -42px" }, { "position", 8 }, { "x", true }, { "y", "7" } },
            [](auto& p) {
                return p.adWidth == 300 && p.adHeight == -42 && p.adPosition == 8 && p.posX == 1 && p.posY == 7;
            } },
        { "clamped to 32 bits", Value { { "width", 1e20 }, { "height", -5000000000LL }, { "x", "99999999999" } },
            [=](auto& p) { return p.adWidth == max32 && p.adHeight == min32 && p.posX == max32; } },
        { "nulls apply nothing", Value { { "isTesting", nullptr }, { "width", nullptr }, { "bgColor", nullptr } },
            [](auto& p) { return !p.isTesting && p.adWidth == 320 && !p.bgColor; } },
        { "wrong kinds are ignored",
            Value { { "isTesting", Value::array({ 1 }) }, { "width", Value::object() }, { "position", Value::array() },
                { "bgColor", 5 }, { "adSize", 3 } },
            [](auto& p) {
                // Null, values of the wrong kind and a non-dictionary change nothing. adSize names
                // are case-sensitive, and location needs an array of exactly two numbers.
                return !p.isTesting && p.adWidth == 320 && p.adPosition == 2 && !p.bgColor
                    && p.adSize() == ads::kAdSizeSmartBannerPortrait;
            } },
        { "not a dictionary", Value::array({ 1, 2 }), [](auto& p) { return p.adWidth == 320; } },
        { "adSize", Value { { "adSize", "LEADERBOARD" } },
            [](auto& p) { return p.adSize() == ads::kAdSizeLeaderboard; } },
        { "unknown adSize", Value { { "adSize", "banner" } },
            [](auto& p) { return p.adSize() == ads::kAdSizeInvalid; } },
        { "location", Value { { "location", Value::array({ 52.5, 13.4 }) } },
            [](auto& p) { return p.mLocationSet && p.mLatitude == 52.5 && p.mLongitude == 13.4; } },
        { "bad locations", Value { { "location", Value::array({ 52.5 }) } }, [](auto& p) { return !p.mLocationSet; } },
        { "location of texts", Value { { "location", Value::array({ "52", "13" }) } },
            [](auto& p) { return !p.mLocationSet; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // pluginInitialize restores the defaults first, so no case sees the values the last one
        // set.
        plugin->pluginInitialize();
        plugin->parseOptions(c.options);
        EXPECT_TRUE(c.check(*plugin));
    }
}

TEST_F(GenericAdPluginTest, BackgroundColourGoesToTheParent)
{
    parent->setBackgroundColor(Color::white());
    // "#FF8000" is stored and also painted on the parent at once.
    callOK("setOptions", Value::array({ Value { { "bgColor", "#FF8000" } } }));
    EXPECT_EQ(plugin->bgColor, (Color { 1, 128 / 255.0, 0, 1 }));
    EXPECT_EQ(parent->backgroundColor(), (Color { 1, 128 / 255.0, 0, 1 }));
    // An unknown colour drops the stored one and leaves the parent alone.
    callOK("setOptions", Value::array({ Value { { "bgColor", "nonsense" } } }));
    EXPECT_FALSE(plugin->bgColor);
    EXPECT_EQ(parent->backgroundColor(), (Color { 1, 128 / 255.0, 0, 1 }));
    callOK("setOptions", Value::array({ Value { { "bgColor", "black" } } }));
    EXPECT_EQ(parent->backgroundColor(), Color::black());
}

TEST_F(GenericAdPluginTest, CreateBannerTakesItsAdIdAndOptions)
{
    // No arguments at all: refused, nothing changes.
    auto answers = call("createBanner");
    ASSERT_EQ(answers.size(), 1u);
    // An empty argument array is refused with status 9 and "adId needed", and no view is made.
    EXPECT_EQ(answers[0].status, 9);
    EXPECT_EQ(answers[0].message, "adId needed");
    EXPECT_TRUE(sdk->bannerViews.empty());

    // One entry only: not applied as options, but the id is taken and kept.
    callOK("createBanner", Value::array({ Value { { "adId", "unit-1" } } }));
    EXPECT_EQ(plugin->bannerId, "unit-1");
    ASSERT_EQ(sdk->bannerViews.size(), 1u);
    EXPECT_EQ(bannerView()->adUnitID(), "unit-1");
    // The view is made and one load requested, but nothing is shown until an ad arrives.
    EXPECT_EQ(bannerView()->requests.size(), 1u);
    EXPECT_TRUE(plugin->bannerInited);
    EXPECT_FALSE(plugin->bannerVisible);

    // Another id while the view exists: stored, the view keeps its own and loads again.
    callOK(
        "createBanner", Value::array({ Value { { "adId", "unit-2" }, { "overlap", true }, { "autoShow", nullptr } } }));
    EXPECT_EQ(plugin->bannerId, "unit-2");
    EXPECT_TRUE(plugin->overlap);
    EXPECT_TRUE(plugin->autoShowBanner); // a null autoShow reads as absent
    EXPECT_EQ(sdk->bannerViews.size(), 1u);
    EXPECT_EQ(bannerView()->adUnitID(), "unit-1");
    EXPECT_EQ(bannerView()->requests.size(), 2u);

    // An empty id keeps the stored one; a null argument is an empty dictionary.
    callOK("createBanner", Value::array({ Value { { "adId", "" }, { "autoShow", false } } }));
    EXPECT_EQ(plugin->bannerId, "unit-2");
    EXPECT_FALSE(plugin->autoShowBanner);
    callOK("createBanner", Value::array({ nullptr }));
    // Each createBanner on an existing view sends one more request, so the third and fourth calls
    // take the count from 2 to 4.
    EXPECT_EQ(bannerView()->requests.size(), 4u);

    callOK("removeBanner");
    EXPECT_FALSE(plugin->banner);
    EXPECT_FALSE(plugin->bannerInited);
    // Removal drops the view and clears its delegate.
    EXPECT_EQ(sdk->bannerViews[0]->delegate(), nullptr);
    // Removing or hiding without a banner still answers OK.
    callOK("removeBanner"); // nothing to remove
    callOK("hideBanner");
}

TEST_F(GenericAdPluginTest, CreateBannerAnswersOnALaterTurn)
{
    TRLInvokedUrlCommand command(
        Value::array({ Value { { "adId", "unit-1" } } }), std::string("AdMob1"), "AdMob", "createBanner");
    // Called directly, createBanner queues its work: no view and no callback appear until the loop
    // runs.
    plugin->createBanner(command);
    EXPECT_TRUE(sdk->bannerViews.empty());
    EXPECT_TRUE(bridge.page.callbacks().empty());
    bridge.test.runUntilIdle();
    EXPECT_EQ(sdk->bannerViews.size(), 1u);
    EXPECT_EQ(bridge.page.callbacks().size(), 1u);
}

TEST_F(GenericAdPluginTest, InterstitialLifeCycle)
{
    EXPECT_EQ(call("prepareInterstitial")[0].message, "adId needed");

    callOK("prepareInterstitial", Value::array({ Value { { "adId", "inter-1" } } }));
    ASSERT_EQ(sdk->interstitials.size(), 1u);
    auto first = interstitialAd();
    EXPECT_EQ(first->adUnitID(), "inter-1");
    EXPECT_EQ(first->requests.size(), 1u);
    EXPECT_EQ(plugin->interstitialId, "inter-1");

    // A second one replaces the first, whose delegate is cleared.
    callOK("prepareInterstitial", Value::array({ Value { { "adId", "inter-2" } } }));
    ASSERT_EQ(sdk->interstitials.size(), 2u);
    // The replaced interstitial's delegate is cleared, and plugin->interstitial holds the new one.
    EXPECT_EQ(first->delegate(), nullptr);
    EXPECT_EQ(plugin->interstitial, interstitialAd());

    // Not ready: showing does nothing, still OK.
    callOK("showInterstitial");
    // presentedFrom records each presentation, so empty means the unready ad was not shown.
    EXPECT_TRUE(interstitialAd()->presentedFrom.empty());
    interstitialAd()->receiveAd();
    callOK("showInterstitial");
    ASSERT_EQ(interstitialAd()->presentedFrom.size(), 1u);
    // The interstitial is presented from the host's view, the fixture's parent.
    EXPECT_EQ(interstitialAd()->presentedFrom[0], parent);

    callOK("removeInterstitial");
    EXPECT_FALSE(plugin->interstitial);
    EXPECT_EQ(sdk->interstitials[1]->delegate(), nullptr);
    callOK("removeInterstitial");

    // Without one, showing makes, loads and later shows one for the stored id.
    callOK("showInterstitial");
    // Without an interstitial, showInterstitial builds one from the stored id inter-2 and turns
    // autoShowInterstitial on. The ad is then presented once it arrives and the loop runs.
    ASSERT_EQ(sdk->interstitials.size(), 3u);
    EXPECT_EQ(interstitialAd()->adUnitID(), "inter-2");
    EXPECT_TRUE(plugin->autoShowInterstitial);
    interstitialAd()->receiveAd();
    bridge.test.runUntilIdle();
    EXPECT_EQ(interstitialAd()->presentedFrom.size(), 1u);
    // The flag stays on after the presentation.
    EXPECT_TRUE(plugin->autoShowInterstitial);
}

TEST_F(GenericAdPluginTest, EventScriptsAreExact)
{
    // fireAdEvent sends the network, type and event. fireAdErrorEvent also adds the numeric error
    // and the reason. Both reach the page only through the loop.
    plugin->fireAdEvent("onAdLoaded", "banner");
    plugin->fireAdErrorEvent("onAdFailLoad", -3, "No fill", "interstitial");
    bridge.test.runUntilIdle();
    EXPECT_EQ(takeEvents(),
        (std::vector<std::string> {
            "javascript:trellis.fireDocumentEvent('onAdLoaded',{'adNetwork':'AdMob','adType':'banner','adEvent':'"
            "onAdLoaded'});",
            "javascript:trellis.fireDocumentEvent('onAdFailLoad',{'adNetwork':'AdMob','adType':'interstitial','adEvent'"
            ":'onAdFailLoad','error':-3,'reason':'No fill'});",
        }));
}

TEST_F(GenericAdPluginTest, FailureReasonStaysInsideItsString)
{
    const std::string reason = "it's \\ \"bad\"\r\nline\xE2\x80\xA8sep\x01 \xFF";
    EXPECT_EQ(GenericAdPlugin::adErrorEventData("AdMob", "banner", "onAdFailLoad", 1, reason),
        "{'adNetwork':'AdMob','adType':'banner','adEvent':'onAdFailLoad','error':1,'reason':'it\\'s \\\\ "
        "\"bad\"\\r\\nline"
        "\\u2028sep\\u0001 \\ufffd'}");
}

TEST_F(GenericAdPluginTest, QueuedWorkDoesNothingOnceDisposed)
{
    TRLInvokedUrlCommand command(
        Value::array({ Value { { "adId", "unit-1" } } }), std::string("AdMob1"), "AdMob", "createBanner");
    plugin->createBanner(command);
    // dispose runs after the work is queued but before the loop, so the queued work creates no
    // view and sends no callback.
    plugin->dispose();
    bridge.test.runUntilIdle();
    EXPECT_TRUE(sdk->bannerViews.empty());
    EXPECT_TRUE(bridge.page.callbacks().empty());
}

} // namespace

} // namespace trellis::test
