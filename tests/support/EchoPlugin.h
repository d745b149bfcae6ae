// SPDX-License-Identifier: MIT
#pragma once

#include "TRLPlugin.h"

#include <optional>
#include <string>
#include <vector>

namespace trellis::test {

// A plugin for bridge tests. Actions:
//   "echo"   answers OK with its first argument (or no message) at once;
//   "record" notes its first argument in `records` and answers nothing;
//   "slow"   moves the FakeClock on by its first argument in milliseconds;
//   "later"  keeps the command in `kept` to answer it later;
//   "fail"   throws.
class EchoPlugin : public TRLPlugin {
public:
    EchoPlugin(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView);
    ~EchoPlugin() override;

    const TRLPluginActionTable& actions() const override;

    void echo(const TRLInvokedUrlCommand& command);
    void record(const TRLInvokedUrlCommand& command);
    void slow(const TRLInvokedUrlCommand& command);
    void later(const TRLInvokedUrlCommand& command);
    void fail(const TRLInvokedUrlCommand& command);

    void pluginInitialize() override { ++initializeCount; }
    void onReset() override { ++resetCount; }

    // When set, records also go here (to collect across plugins).
    std::vector<std::string>* sharedRecords { nullptr };
    std::vector<std::string> records;
    std::vector<TRLInvokedUrlCommand> kept;
    int initializeCount { 0 };
    int resetCount { 0 };
};

} // namespace trellis::test
