// SPDX-License-Identifier: MIT
#pragma once

#include "PageBridge.h"
#include "TRLRuntime.h"
#include "TRLViewController.h"
#include "TestPlatform.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trellis::test {

// A host on the test platform with a scripted web view and the page's
// bridge, configured without config.xml: the given plugin map (service ->
// class name), empty settings and the built-in access list entries plus
// `accessOrigins`. Register plugin classes on `runtime.pluginClasses()`.
struct BridgeHost {
    explicit BridgeHost(
        std::map<std::string, std::string> pluginsMap = {}, std::vector<std::string> accessOrigins = {});
    ~BridgeHost();

    platform::TestPlatform test;
    TRLRuntime runtime { test.platform() };
    std::shared_ptr<platform::ScriptedWebView> webView;
    std::shared_ptr<TRLViewController> host;
    PageBridge page;

    // Every evaluated script that delivered a result.
    std::vector<std::string> callbackScripts() const;
};

} // namespace trellis::test
