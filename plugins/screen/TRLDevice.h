// SPDX-License-Identifier: MIT
#pragma once

#include "TRLPlugin.h"

#include <string>

namespace trellis {

// The device information plugin: one page action, "getDeviceInfo", that
// answers what machine the page runs on. Keeps no state; the per-install
// identifier lives in the user defaults under "TRLUUID".
class TRLDevice : public TRLPlugin {
public:
    TRLDevice(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView);

    const TRLPluginActionTable& actions() const override;

    // Page action: status OK with `deviceProperties` as the message.
    void getDeviceInfo(const TRLInvokedUrlCommand& command);

    // {"manufacturer","model","platform","version","uuid","trellis"}, in that order.
    Value deviceProperties() const;
    // The text under "TRLUUID", created (upper-case UUID) and stored at once when absent.
    std::string uniqueAppInstanceIdentifier() const;
    // "3.8.0"
    static std::string trellisVersion();
};

} // namespace trellis
