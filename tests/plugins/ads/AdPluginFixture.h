// SPDX-License-Identifier: MIT
#pragma once

#include "TRLViewController.h"
#include "plugins/ads/TRLAdMobPlugin.h"
#include "sdk/ads/FakeMobileAds.h"
#include "support/BridgeHost.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace trellis::test {

// The advertising plugin in a host on the test platform, on the SDK's test
// double: the host's view (320 x 480, the parent) holds the scripted web
// view, and the page's bridge records what the plugin evaluates.
class AdPluginTest : public ::testing::Test {
protected:
    AdPluginTest()
    {
        bridge.runtime.pluginClasses().add<TRLAdMobPlugin>("TRLAdMobPlugin");
        bridge.runtime.pluginClasses().add(
            "TRLAdMobPlugin", [sdk = sdk](TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView) {
                return std::make_shared<TRLAdMobPlugin>(runtime, std::move(webView), sdk);
            });
        parent = bridge.host->view();
        parent->addSubview(bridge.webView);
        bridge.test.settle();
        plugin = std::static_pointer_cast<TRLAdMobPlugin>(bridge.host->getCommandInstance("AdMob"));
        bridge.test.log.clear();
    }

    // Runs the action with these arguments, then the main loop; answers the
    // callbacks the page got for it.
    std::vector<PageBridge::Callback> call(const std::string& action, Value arguments = Value::array())
    {
        const std::string callbackId = "AdMob" + std::to_string(++m_calls);
        TRLInvokedUrlCommand command(std::move(arguments), callbackId, "AdMob", action);
        const auto* entry = plugin->actions().find(action);
        EXPECT_NE(entry, nullptr) << action;
        if (entry)
            (*entry)(*plugin, command);
        bridge.test.runUntilIdle();
        std::vector<PageBridge::Callback> answers;
        for (const auto& callback : bridge.page.callbacks()) {
            if (callback.callbackId == callbackId)
                answers.push_back(callback);
        }
        return answers;
    }
    // Calls the action and expects one answer, OK.
    void callOK(const std::string& action, Value arguments = Value::array())
    {
        auto answers = call(action, std::move(arguments));
        ASSERT_EQ(answers.size(), 1u) << action;
        EXPECT_EQ(answers[0].status, 1) << action;
    }

    // The event scripts the page got (document and window events), in order,
    // forgotten once read.
    std::vector<std::string> takeEvents()
    {
        std::vector<std::string> events;
        const auto& bodies = bridge.page.evaluatedBodies();
        for (std::size_t i = m_eventsRead; i < bodies.size(); ++i) {
            if (bodies[i].find("fireDocumentEvent") != std::string::npos
                || bodies[i].find("dispatchEvent") != std::string::npos)
                events.push_back(bodies[i]);
        }
        m_eventsRead = bodies.size();
        return events;
    }
    static std::string documentEvent(const std::string& event, const std::string& adType)
    {
        return "javascript:trellis.fireDocumentEvent('" + event + "',{'adNetwork':'AdMob','adType':'" + adType
            + "','adEvent':'" + event + "'});";
    }
    static constexpr const char* kResizeScript
        = "var evt=document.createEvent(\"UIEvents\");evt.initUIEvent(\"resize\","
          "true,false,window,0);window.dispatchEvent(evt);";

    std::shared_ptr<ads::FakeBannerView> bannerView() const
    {
        return sdk->bannerViews.empty() ? nullptr : sdk->bannerViews.back();
    }
    std::shared_ptr<ads::FakeInterstitial> interstitialAd() const
    {
        return sdk->interstitials.empty() ? nullptr : sdk->interstitials.back();
    }

    std::shared_ptr<ads::FakeMobileAds> sdk { std::make_shared<ads::FakeMobileAds>() };
    BridgeHost bridge { { { "AdMob", "TRLAdMobPlugin" } } };
    std::shared_ptr<platform::View> parent;
    std::shared_ptr<TRLAdMobPlugin> plugin;

private:
    int m_calls { 0 };
    std::size_t m_eventsRead { 0 };
};

} // namespace trellis::test
