// SPDX-License-Identifier: MIT
#include "TRLDevice.h"

#include "TRLCommandDelegate.h"
#include "TRLJSON.h"
#include "TRLRuntime.h"

namespace trellis {

TRLDevice::TRLDevice(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
    : TRLPlugin(runtime, std::move(webView))
{
}

const TRLPluginActionTable& TRLDevice::actions() const
{
    static const auto table = TRLPluginActionTable::of<TRLDevice>({ { "getDeviceInfo", &TRLDevice::getDeviceInfo } });
    return table;
}

void TRLDevice::getDeviceInfo(const TRLInvokedUrlCommand& command)
{
    auto result = TRLPluginResult::messageAsDictionary(TRLPluginResultStatusOK, deviceProperties());
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, command.callbackId());
}

Value TRLDevice::deviceProperties() const
{
    const auto& device = runtime().platform().device;
    // The machine this runs on reports itself: its system's name as the
    // platform and the kernel's release as the version. There is no maker
    // query on this system.
    Value properties = Value::object();
    properties["manufacturer"] = "unknown";
    properties["model"] = device.model();
    properties["platform"] = device.systemName();
    properties["version"] = device.systemVersion();
    properties["uuid"] = uniqueAppInstanceIdentifier();
    properties["trellis"] = trellisVersion();
    return properties;
}

std::string TRLDevice::uniqueAppInstanceIdentifier() const
{
    return trellis::uniqueAppInstanceIdentifier(runtime().platform().defaults);
}

std::string TRLDevice::trellisVersion()
{
    return fmt::format("{}.{}.{}", 3, 8, 0);
}

} // namespace trellis
