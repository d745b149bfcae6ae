// SPDX-License-Identifier: MIT
#include "TRLURLProtocol.h"
#include "TRLViewController.h"
#include "plugins/screen/TRLDevice.h"
#include "support/BridgeHost.h"

#include <gtest/gtest.h>

using namespace trellis;
using trellis::test::BridgeHost;

namespace {

// The page's XHR exec bridge end to end: the page's request leaves the
// scripted web view through the URL loading system, the request interceptor
// answers it and hands the signal to the command queue on the main thread,
// and the device plugin's answer comes back into the page.
class DeviceXhrBridgeTest : public ::testing::Test {
protected:
    DeviceXhrBridgeTest()
    {
        bridge.runtime.pluginClasses().add<TRLDevice>("TRLDevice");
        bridge.test.defaults.set("TRLUUID", "11111111-2222-3333-4444-555555555555");
        // The page's user agent names its host, as the host's own does.
        bridge.test.defaults.registerDefault("UserAgent", bridge.host->userAgent());
        bridge.webView->setUrlLoadingSystem(&bridge.test.urlLoading);
        bridge.webView->loadRequest(platform::UrlRequest(*platform::Url::parse("file:///www/index.html")));
        bridge.test.runUntilIdle();
        TRLURLProtocol::registerViewController(*bridge.host);
    }

    // Sends the page's XHR and settles; answers its status.
    int sendXhr(platform::HeaderMap headers)
    {
        platform::UrlRequest request(*platform::Url::parse("file:///!qav_exec"));
        request.headers = std::move(headers);
        std::optional<platform::UrlLoadResult> result;
        bridge.webView->postSubresourceRequest(request, [&](platform::UrlLoadResult r) { result = std::move(r); });
        bridge.test.settle();
        EXPECT_TRUE(result && result->response) << (result && result->error ? result->error->localizedDescription : "");
        return result && result->response ? result->response->statusCode : 0;
    }

    BridgeHost bridge { { { "Device", "TRLDevice" } } };
};

TEST_F(DeviceXhrBridgeTest, GetDeviceInfoWithAPokeAndWithABatch)
{
    // A poke: the queue fetches the page's batch.
    auto first = bridge.page.exec("Device", "getDeviceInfo");
    EXPECT_EQ(sendXhr({ { "rc", "1" } }), 200);
    EXPECT_EQ(bridge.page.fetchCount(), 1u);

    // The batch in "cmds": nothing is fetched.
    auto second = bridge.page.exec("Device", "getDeviceInfo");
    EXPECT_EQ(sendXhr({ { "rc", "2" }, { "cmds", bridge.page.takePendingBatch() } }), 200);
    EXPECT_EQ(bridge.page.fetchCount(), 1u);

    ASSERT_EQ(bridge.page.callbacks().size(), 2u);
    EXPECT_EQ(bridge.page.callbacks()[0].callbackId, first);
    EXPECT_EQ(bridge.page.callbacks()[1].callbackId, second);
    for (const auto& callback : bridge.page.callbacks()) {
        EXPECT_EQ(callback.status, 1);
        EXPECT_EQ(callback.message["uuid"], "11111111-2222-3333-4444-555555555555");
    }
}

} // namespace
