// SPDX-License-Identifier: MIT
#include "TRLCommandDelegate.h"
#include "support/BridgeHost.h"
#include "support/EchoPlugin.h"

#include <gtest/gtest.h>

using namespace trellis;
using trellis::test::BridgeHost;
using trellis::test::EchoPlugin;

namespace {

// The fixture registers the EchoPlugin class with the runtime. The bridge maps three plugin names:
// two to that class and one to a class that was never registered.
class PluginRegistryTest : public ::testing::Test {
protected:
    PluginRegistryTest() { bridge.runtime.pluginClasses().add<EchoPlugin>("EchoPlugin"); }

    // Posts the reset notification for one web view. The tests show only plugins bound to that
    // same web view count it.
    void postReset(const std::shared_ptr<platform::WebView>& webView)
    {
        TRLPostWebViewNotification(bridge.test.notifications, TRLPluginResetNotification, webView);
    }

    BridgeHost bridge { { { "Echo", "EchoPlugin" }, { "Alias", "EchoPlugin" }, { "Ghost", "GhostPlugin" } } };
};

TEST_F(PluginRegistryTest, CreatesOncePerClass)
{
    // Name lookups ignore case and share one instance per class. So "Echo", "echo" and "ALIAS"
    // return the same object, initialized once and linked to the host, its command delegate and
    // its web view.
    auto first = bridge.host->getCommandInstance("Echo");
    ASSERT_TRUE(first);
    EXPECT_EQ(bridge.host->getCommandInstance("echo"), first);
    EXPECT_EQ(bridge.host->getCommandInstance("ALIAS"), first);
    auto& echo = static_cast<EchoPlugin&>(*first);
    EXPECT_EQ(echo.initializeCount, 1);
    EXPECT_EQ(echo.viewController(), bridge.host);
    EXPECT_EQ(echo.commandDelegate(), bridge.host->commandDelegate());
    EXPECT_EQ(echo.webView(), bridge.webView);

    // An unmapped name returns null without logging. A mapped name whose class does not exist also
    // returns null, but logs a line naming both the class and the plugin name.
    EXPECT_EQ(bridge.host->getCommandInstance("Unmapped"), nullptr);
    EXPECT_TRUE(bridge.test.log.lines().empty());
    EXPECT_EQ(bridge.host->getCommandInstance("Ghost"), nullptr);
    EXPECT_TRUE(bridge.test.log.contains("TRLPlugin class GhostPlugin (pluginName: Ghost) does not exist."));
}

TEST_F(PluginRegistryTest, ReplacingAPluginDisposesTheOldOne)
{
    auto first = std::static_pointer_cast<EchoPlugin>(bridge.host->getCommandInstance("Echo"));
    auto second = std::make_shared<EchoPlugin>(bridge.runtime, bridge.webView);
    // Registering a new instance under the class name replaces the first one. The old instance's
    // three links are cleared, and only the new one receives the later reset.
    bridge.host->registerPlugin(second, "EchoPlugin");
    EXPECT_EQ(bridge.host->getCommandInstance("Echo"), second);
    EXPECT_EQ(first->viewController(), nullptr);
    EXPECT_EQ(first->commandDelegate(), nullptr);
    EXPECT_EQ(first->webView(), nullptr);
    postReset(bridge.webView);
    EXPECT_EQ(first->resetCount, 0);
    EXPECT_EQ(second->resetCount, 1);

    auto named = std::make_shared<EchoPlugin>(bridge.runtime, bridge.webView);
    // Registering under a new plugin name still takes over "Echo", because the instance is of the
    // same class. The instance it replaces is cut off in the same way.
    bridge.host->registerPluginWithPluginName(named, "Named");
    EXPECT_EQ(bridge.host->getCommandInstance("named"), named);
    EXPECT_EQ(bridge.host->getCommandInstance("Echo"), named); // same class name
    EXPECT_EQ(second->viewController(), nullptr);
}

TEST_F(PluginRegistryTest, NotificationsReachThePluginsTheyConcern)
{
    auto echo = std::static_pointer_cast<EchoPlugin>(bridge.host->getCommandInstance("Echo"));
    // A second web view that no plugin is bound to. A reset posted for it must not reach echo.
    auto other = platform::ScriptedWebView::create(bridge.test.mainLoop, bridge.test.defaults, {}, "UA");
    postReset(other);
    EXPECT_EQ(echo->resetCount, 0);
    postReset(bridge.webView);
    EXPECT_EQ(echo->resetCount, 1);

    // After dispose the links are empty and the older operations do nothing.
    echo->dispose();
    // Once disposed, the script and callback helpers return empty strings and the load override
    // answers false.
    EXPECT_EQ(echo->writeJavascript("1"), "");
    EXPECT_EQ(echo->success(TRLPluginResult::resultWithStatus(1), "cb"), "");
    EXPECT_FALSE(echo->shouldOverrideLoadWithRequest(
        platform::UrlRequest(*platform::Url::parse("http://x/")), platform::NavigationType::Other));
}

} // namespace
