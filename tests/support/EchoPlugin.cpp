// SPDX-License-Identifier: MIT
#include "EchoPlugin.h"

#include "TRLCommandDelegate.h"
#include "TRLRuntime.h"

#include <stdexcept>

namespace trellis::test {

EchoPlugin::EchoPlugin(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
    : TRLPlugin(runtime, std::move(webView))
{
}

EchoPlugin::~EchoPlugin() = default;

const TRLPluginActionTable& EchoPlugin::actions() const
{
    // A function-local static built on the first call and shared by every EchoPlugin; each action
    // name maps to the member function that handles it.
    static const auto table = TRLPluginActionTable::of<EchoPlugin>({
        { "echo", &EchoPlugin::echo },
        { "record", &EchoPlugin::record },
        { "slow", &EchoPlugin::slow },
        { "later", &EchoPlugin::later },
        { "fail", &EchoPlugin::fail },
    });
    return table;
}

void EchoPlugin::echo(const TRLInvokedUrlCommand& command)
{
    auto argument = command.argumentAtIndex(0);
    // A missing first argument still yields an OK result, just without a message.
    auto result = argument ? TRLPluginResult(TRLPluginResultStatusOK, *argument)
                           : TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK);
    // With no command delegate the result is silently dropped.
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, command.callbackId());
}

void EchoPlugin::record(const TRLInvokedUrlCommand& command)
{
    // Falls back to an empty string when no argument is given; each text goes to this plugin's
    // records and, if set, to sharedRecords, in the same order.
    auto text = command.argumentAtIndex(0, Value(""), TRLArgumentClass::String).get<std::string>();
    records.push_back(text);
    if (sharedRecords)
        sharedRecords->push_back(text);
}

void EchoPlugin::slow(const TRLInvokedUrlCommand& command)
{
    // Defaults to 0 when no argument is given. The clock moves only when the platform clock is a
    // FakeClock, by milliseconds / 1000, so 250 moves it by 0.25; either way "slow" is recorded.
    auto milliseconds = command.argumentAtIndex(0, Value(0.0), TRLArgumentClass::Number).get<double>();
    if (auto* clock = dynamic_cast<platform::FakeClock*>(&runtime().platform().clock))
        clock->advance(milliseconds / 1000.0);
    records.push_back("slow");
    if (sharedRecords)
        sharedRecords->push_back("slow");
}

void EchoPlugin::later(const TRLInvokedUrlCommand& command)
{
    // Stores a copy and sends no result, so the test can answer it later through `kept`.
    kept.push_back(command);
}

void EchoPlugin::fail(const TRLInvokedUrlCommand&)
{
    // Throws on every call, so tests can observe how the caller handles an action that throws.
    throw std::runtime_error("boom");
}

} // namespace trellis::test
