// SPDX-License-Identifier: MIT
#include "plugins/screen/TRLDevice.h"

#include "TRLViewController.h"
#include "support/BridgeHost.h"

#include <gtest/gtest.h>

using namespace trellis;
using trellis::test::BridgeHost;

namespace {

// Fixture that registers TRLDevice under the page-side name "Device" and fixes the model, system
// name and kernel version the test host reports, so every test can compare against one expected
// dictionary.
class DeviceTest : public ::testing::Test {
protected:
    DeviceTest()
    {
        bridge.runtime.pluginClasses().add<TRLDevice>("TRLDevice");
        bridge.test.device.modelText = "aarch64";
        bridge.test.device.systemNameText = "Linux";
        bridge.test.device.systemVersionText = "6.1.0-13-arm64";
    }

    // The dictionary getDeviceInfo must answer. Only uuid varies between tests. Manufacturer stays
    // "unknown" and the trellis version "3.8.0" whatever the fixture sets.
    Value expectedInfo(const std::string& uuid) const
    {
        return Value { { "manufacturer", "unknown" }, { "model", "aarch64" }, { "platform", "Linux" },
            { "version", "6.1.0-13-arm64" }, { "uuid", uuid }, { "trellis", "3.8.0" } };
    }

    BridgeHost bridge { { { "Device", "TRLDevice" } } };
};

TEST_F(DeviceTest, GetDeviceInfoThroughTheNavigationBridge)
{
    auto id = bridge.page.exec("Device", "getDeviceInfo");
    // The host consumes the bridge navigation itself, so it answers false and the web view never
    // loads that request.
    EXPECT_FALSE(bridge.host->shouldStartLoadWithRequest(
        *bridge.webView, bridge.page.navigationBridgeRequest(), platform::NavigationType::Other));
    ASSERT_EQ(bridge.page.callbacks().size(), 1u);
    const auto& callback = bridge.page.callbacks()[0];
    EXPECT_EQ(callback.callbackId, id);
    EXPECT_EQ(callback.status, 1);
    EXPECT_FALSE(callback.keepCallback);
    // No TRLUUID was preset, so answering had to generate an identifier and store it in defaults;
    // 36 is the length of the hyphenated UUID text form.
    const auto uuid = bridge.test.defaults.string("TRLUUID");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->size(), 36u);
    EXPECT_EQ(callback.message, expectedInfo(*uuid));
    // The keys in their order, compact, in the exact script.
    EXPECT_EQ(bridge.callbackScripts()[0],
        "trellis.require('trellis/exec').nativeCallback('" + id + "',1," + expectedInfo(*uuid).dump() + ",0)");
}

TEST_F(DeviceTest, GetDeviceInfoThroughTheHashBridge)
{
    bridge.test.defaults.set("TRLUUID", "11111111-2222-3333-4444-555555555555");
    bridge.page.exec("Device", "getDeviceInfo");
    // The host claims the hash navigation at once, but the command's answer is queued, so the page
    // only sees it after the loop drains.
    EXPECT_TRUE(bridge.host->handleBridgeNavigation(bridge.page.hashBridgeRequest("%01")));
    EXPECT_TRUE(bridge.page.callbacks().empty()); // deferred to a later turn
    bridge.test.runUntilIdle();

    bridge.page.exec("Device", "getDeviceInfo");
    // For the batch form the queue fetches the page's pending commands, which is the one fetch
    // counted.
    EXPECT_TRUE(bridge.host->handleBridgeNavigation(bridge.page.hashBridgeBatchRequest()));
    EXPECT_EQ(bridge.page.fetchCount(), 1u);
    bridge.test.runUntilIdle();

    ASSERT_EQ(bridge.page.callbacks().size(), 2u);
    for (const auto& callback : bridge.page.callbacks())
        EXPECT_EQ(callback.message, expectedInfo("11111111-2222-3333-4444-555555555555"));
}

TEST_F(DeviceTest, IdentifierIsKeptAndRemade)
{
    // The instance the host holds for "Device" is the same one that answers commands, so its
    // identifier is the one stored in defaults.
    auto device = std::static_pointer_cast<TRLDevice>(bridge.host->getCommandInstance("Device"));
    const auto first = device->uniqueAppInstanceIdentifier();
    EXPECT_EQ(device->deviceProperties()["uuid"], first);
    // With the stored value gone, the next call must make a fresh identifier and write it back
    // under TRLUUID.
    bridge.test.defaults.remove("TRLUUID");
    const auto second = device->uniqueAppInstanceIdentifier();
    EXPECT_NE(second, first);
    EXPECT_EQ(bridge.test.defaults.string("TRLUUID"), second);
    EXPECT_EQ(TRLDevice::trellisVersion(), "3.8.0");
}

} // namespace
