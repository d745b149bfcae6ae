// SPDX-License-Identifier: MIT
// Native cost of the bridge per command on the scripted engine: the
// navigation bridge fetches a batch, the queue parses it and runs each entry
// in a trivial plugin, whose result becomes JSON and a delivery script that
// the engine evaluates. Also batch parsing throughput next to the raw parser.
#include "TRLCommandDelegate.h"
#include "TRLCommandQueue.h"
#include "TRLJSON.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "TRLViewController.h"
#include "support/PingPlugin.h"
#include "support/TestPlatform.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using namespace trellis;

namespace {

std::string pingBatch(int entries)
{
    Value batch = Value::array();
    for (int i = 0; i < entries; ++i)
        batch.push_back(Value::array({ "Ping" + std::to_string(i), "Ping", "ping", Value::array({ i, "arg" }) }));
    return batch.dump();
}

// A batch of at least `units` UTF-16 units made of entries with text arguments.
std::string largeBatch(std::size_t units)
{
    Value batch = Value::array();
    std::string text;
    for (int i = 0; text.size() < units; ++i) {
        batch.push_back(Value::array({ "cb" + std::to_string(i), "Ping", "ping",
            Value::array({ "some argument text", i, Value { { "k", true } } }) }));
        text = batch.dump();
    }
    return text;
}

void BM_CommandRoundTrip(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    platform::TestPlatform test;
    TRLRuntime runtime(test.platform());
    runtime.pluginClasses().add<PingPlugin>("PingPlugin");
    auto host = TRLViewController::create(runtime);
    host->configure({ { "Ping", "PingPlugin" } }, std::make_shared<TRLSettings>(), nullptr);
    auto webView = platform::ScriptedWebView::create(test.mainLoop, test.defaults, {}, "UA");
    webView->setCurrentUrl(*platform::Url::parse("file:///bundle/www/index.html")); // the app's own page
    host->setWebView(webView);
    const std::string batch = pingBatch(entries);
    webView->setEvaluator([&](const std::string& script) -> std::optional<std::string> {
        if (script == kTRLFetchMessagesScript)
            return batch;
        return std::string();
    });
    // The poke of the page the view shows: the host answers only its own pages.
    platform::UrlRequest signal(*platform::Url::parse("qav://ready"));
    signal.sender = webView->pageSender(true);
    signal.sender->origin = "file://";
    host->handleBridgeNavigation(signal);
    if (webView->evaluatedScripts().size() != static_cast<std::size_t>(entries) + 1)
        state.SkipWithError("the batch did not run");
    for (auto _ : state) {
        host->handleBridgeNavigation(signal);
        state.PauseTiming();
        webView->clearRecords();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * entries);
    state.counters["per_command"] = benchmark::Counter(
        static_cast<double>(state.iterations() * entries), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommandRoundTrip)->Arg(1)->Arg(10)->Arg(100);

void BM_ParseBatch(benchmark::State& state)
{
    platform::StderrLog log;
    const auto text = state.range(0) ? largeBatch(4096) : pingBatch(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(trl_JSONObject(text, log));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetLabel(fmt::format("{} bytes", text.size()));
}
BENCHMARK(BM_ParseBatch)->ArgName("large")->Arg(0)->Arg(1);

void BM_RawNlohmannParse(benchmark::State& state)
{
    const auto text = state.range(0) ? largeBatch(4096) : pingBatch(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetLabel(fmt::format("{} bytes", text.size()));
}
BENCHMARK(BM_RawNlohmannParse)->ArgName("large")->Arg(0)->Arg(1);

void BM_Utf16Length(benchmark::State& state)
{
    const auto text = largeBatch(4096);
    for (auto _ : state)
        benchmark::DoNotOptimize(TRLUtf16Length(text, kTRLBackgroundParseUnits));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Utf16Length);

} // namespace

BENCHMARK_MAIN();
