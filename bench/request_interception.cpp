// SPDX-License-Identifier: MIT
// What the request interceptor adds to every request of a page: the
// question to the interceptor for an allowed URL (controller lookup and
// access-list check) and for an XHR bridge poke (lookup and hand-over), and
// a complete bridge load through the URL loading system.
#include "TRLRuntime.h"
#include "TRLURLProtocol.h"
#include "TRLViewController.h"
#include "TRLWhitelist.h"
#include "support/TestPlatform.h"

#include <benchmark/benchmark.h>

namespace {

struct Setup {
    Setup()
    {
        host = trellis::TRLViewController::create(runtime);
        host->configure({}, nullptr,
            std::make_shared<trellis::TRLWhitelist>(
                std::vector<std::string> { "file:///*", "content:///*", "data:///*", "*.example.com" }, test.log));
        webView = test.webEngine.createWebView({});
        host->setWebView(webView);
        trellis::TRLURLProtocol::registerViewController(*host);
        userAgent = "Mozilla/5.0 (X11; Linux x86_64) Scripted (" + std::to_string(host->controllerId()) + ")";
    }

    platform::UrlRequest request(const std::string& url) const
    {
        platform::UrlRequest r(*platform::Url::parse(url));
        r.headers["User-Agent"] = userAgent;
        // As the page of the host's web view sends it.
        r.sender = platform::RequestSender { webView, true, true, "file://" };
        return r;
    }

    platform::TestPlatform test;
    trellis::TRLRuntime runtime { test.platform() };
    std::shared_ptr<trellis::TRLViewController> host;
    std::shared_ptr<platform::WebView> webView;
    std::string userAgent;
};

void BM_AllowedUrlQuestion(benchmark::State& state)
{
    Setup setup;
    auto request = setup.request("https://cdn.example.com/lib/app.js?v=3");
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.test.urlLoading.canHandleRequest(request));
}
BENCHMARK(BM_AllowedUrlQuestion);

void BM_BridgePokeQuestion(benchmark::State& state)
{
    Setup setup;
    auto request = setup.request("file:///!qav_exec");
    request.headers["rc"] = "1";
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.test.urlLoading.canHandleRequest(request));
        state.PauseTiming();
        setup.test.runUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BridgePokeQuestion);

void BM_BridgePokeLoad(benchmark::State& state)
{
    Setup setup;
    auto request = setup.request("file:///!qav_exec");
    request.headers["rc"] = "1";
    for (auto _ : state) {
        int status = 0;
        setup.test.urlLoading.fetch(request,
            [&](platform::UrlLoadResult result) { status = result.response ? result.response->statusCode : 0; });
        setup.test.drainBackground();
        setup.test.runUntilIdle();
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_BridgePokeLoad);

} // namespace

BENCHMARK_MAIN();
