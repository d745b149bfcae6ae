// SPDX-License-Identifier: MIT
#include "plugins/ads/TRLPluginExt.h"

#include "AdPluginFixture.h"

namespace trellis::test {

namespace {

// Only target "window" with event "resize" gives the fixed UI resize script, and it ignores any
// data. Every other target, including none, gives fireDocumentEvent, with the data appended only
// when it is present and non-empty. Any name that is empty or holds anything but ASCII letters
// gives no script at all.
TEST(PluginExtEventScript, ChosenByTargetAndData)
{
    struct Case {
        std::optional<std::string> target;
        std::string event;
        std::optional<std::string> data;
        std::optional<std::string> script;
    };
    const std::string resize = "var evt=document.createEvent(\"UIEvents\");evt.initUIEvent(\"resize\",true,false,"
                               "window,0);window.dispatchEvent(evt);";
    const Case cases[] = {
        { "window", "resize", std::nullopt, resize },
        { "window", "resize", "{'a':1}", resize }, // the data is not used
        { "AdMob", "onAdLoaded", "{'a':1}", "javascript:trellis.fireDocumentEvent('onAdLoaded',{'a':1});" },
        { "AdMob", "onAdLoaded", "", "javascript:trellis.fireDocumentEvent('onAdLoaded');" },
        { std::nullopt, "onAdLoaded", std::nullopt, "javascript:trellis.fireDocumentEvent('onAdLoaded');" },
        { std::nullopt, "resize", "{}", "javascript:trellis.fireDocumentEvent('resize',{});" },
        // Names other than ASCII letters would land in the script as they are.
        { "AdMob", "x');alert(1);('", std::nullopt, std::nullopt },
        { "window", "re size", std::nullopt, std::nullopt },
        { "AdMob", "", std::nullopt, std::nullopt },
        { "AdMob", "\xC3\xA9v", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(TRLPluginExt::eventScript(c.target, c.event, c.data), c.script);
    }
}

// This adapter records each fireEvent and sendPluginResult call as a line, writing "-" for an
// absent value. It always returns its own view and no view controller.
class RecordingAdapter final : public PluginAdapterDelegate {
public:
    std::shared_ptr<platform::View> view = platform::View::create();
    std::vector<std::string> calls;

    std::shared_ptr<platform::View> getView() override { return view; }
    std::shared_ptr<TRLViewController> getViewController() override { return nullptr; }
    void fireEvent(const std::optional<std::string>& target, const std::string& event,
        const std::optional<std::string>& data) override
    {
        calls.push_back("event " + target.value_or("-") + " " + event + " " + data.value_or("-"));
    }
    void sendPluginResult(const TRLPluginResult& result, const std::optional<std::string>& to) override
    {
        calls.push_back("result " + std::to_string(result.status()) + " " + to.value_or("-"));
    }
};

class PluginExtTest : public AdPluginTest { };

TEST_F(PluginExtTest, WithoutAnAdapterTheHostServes)
{
    // Without an adapter, the plugin's view and view controller come from the bridge host.
    EXPECT_EQ(plugin->getView(), bridge.webView);
    EXPECT_EQ(plugin->getViewController(), bridge.host);

    plugin->fireEvent(std::string("window"), "resize", std::nullopt);
    plugin->fireEvent(std::string("AdMob"), "onAdLoaded", std::string("{'x':1}"));
    // A refused name produces no script, but it is still logged before the refusal line.
    plugin->fireEvent(std::string("AdMob"), "bad name", std::nullopt);
    // A result is delivered to the page as a callback under the given id.
    plugin->sendPluginResult(TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), std::string("AdMob9"));
    bridge.test.runUntilIdle();

    EXPECT_EQ(takeEvents(),
        (std::vector<std::string> { kResizeScript, "javascript:trellis.fireDocumentEvent('onAdLoaded',{'x':1});" }));
    ASSERT_EQ(bridge.page.callbacks().size(), 1u);
    EXPECT_EQ(bridge.page.callbacks()[0].callbackId, "AdMob9");
    // Every event is logged, a missing data as an empty third field.
    EXPECT_EQ(bridge.test.log.lines(),
        (std::vector<std::string> { "window, resize, ", "AdMob, onAdLoaded, {'x':1}", "AdMob, bad name, ",
            "Event refused: its name is not made of letters only." }));
}

TEST_F(PluginExtTest, AnAdapterTakesEveryServiceAtOnce)
{
    auto adapter = std::make_shared<RecordingAdapter>();
    // Setting an adapter moves every service to it together: view, view controller, events and
    // results.
    plugin->setAdapter(adapter);
    EXPECT_EQ(plugin->getView(), adapter->view);
    EXPECT_EQ(plugin->getViewController(), nullptr);
    plugin->fireEvent(std::nullopt, "onAdLoaded", std::nullopt);
    plugin->sendPluginResult(TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), std::string("AdMob1"));
    bridge.test.runUntilIdle();

    // The OK status is recorded as 1.
    EXPECT_EQ(adapter->calls, (std::vector<std::string> { "event - onAdLoaded -", "result 1 AdMob1" }));
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(bridge.page.callbacks().empty());
    // Events are logged even when the adapter handles them.
    EXPECT_TRUE(bridge.test.log.containsSubstring(", onAdLoaded, "));

    // Dropping the adapter gives the host back at once.
    plugin->setAdapter(nullptr);
    EXPECT_EQ(plugin->getView(), bridge.webView);
}

TEST_F(PluginExtTest, DisposedPluginDropsEventsAndResults)
{
    // A disposed plugin has neither a view nor a view controller, and it drops any events and
    // results given to it afterwards.
    plugin->dispose();
    EXPECT_EQ(plugin->getView(), nullptr);
    EXPECT_EQ(plugin->getViewController(), nullptr);
    plugin->fireEvent(std::string("AdMob"), "onAdLoaded", std::nullopt);
    plugin->sendPluginResult(TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), std::string("AdMob1"));
    bridge.test.runUntilIdle();
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(bridge.page.callbacks().empty());
}

} // namespace

} // namespace trellis::test
