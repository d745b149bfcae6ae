// SPDX-License-Identifier: MIT
#pragma once

#include "TRLCommandDelegate.h"
#include "TRLPlugin.h"
#include "TRLPluginResult.h"
#include "TRLRuntime.h"

#include <atomic>

namespace trellis {

// A trivial plugin for benchmarks: its action "ping" answers 1 at once, inside
// the action, and counts its answers.
class PingPlugin final : public TRLPlugin {
public:
    PingPlugin(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
        : TRLPlugin(runtime, std::move(webView))
    {
    }

    const TRLPluginActionTable& actions() const override
    {
        static const auto table = TRLPluginActionTable::of<PingPlugin>({ { "ping", &PingPlugin::ping } });
        return table;
    }

    void ping(const TRLInvokedUrlCommand& command)
    {
        if (auto delegate = commandDelegate())
            delegate->sendPluginResult(TRLPluginResult::messageAsInt(TRLPluginResultStatusOK, 1), command.callbackId());
        answers.fetch_add(1);
    }

    static inline std::atomic<long> answers { 0 };
};

} // namespace trellis
