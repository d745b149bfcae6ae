// SPDX-License-Identifier: MIT
// The bridge in the real engine: a page's exec -> native plugin -> page
// callback round trip (timed in the page, from exec to the callback), next
// to a bare WebKitGTK evaluate-javascript round trip on the same view (timed
// natively). Needs a display: run under xvfb-run.
#include "AppDelegate.h"
#include "BuiltinPlugins.h"
#include "MainViewController.h"
#include "TRLCommandDelegate.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "platform/LocalPhotoLibrary.h"
#include "platform/ThreadWorkQueue.h"
#include "platform/UrlLoadingSystem.h"
#include "platform/webkitgtk/GLibMainLoop.h"
#include "platform/webkitgtk/GtkViewWindow.h"
#include "platform/webkitgtk/Toolkit.h"
#include "platform/webkitgtk/WebKitEngine.h"
#include "support/PingPlugin.h"
#include "support/TestPlatform.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <webkit2/webkit2.h>

using namespace trellis;

namespace {

// Pumps the default GLib context until done() is true or 20 seconds pass; on timeout it returns
// quietly, so callers cannot tell a finished wait from an expired one.
void spinUntil(const std::function<bool()>& done)
{
    // A 10 ms repeating source wakes the blocking iteration below at least that often, so done()
    // is rechecked even when nothing else is pending.
    guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    // Removes the tick so later loops are not woken every 10 ms.
    g_source_remove(tick);
}

// The example app's bridge script in a bundle whose page times round trips.
struct BenchApp {
    platform::TemporaryFolder folder;
    platform::CapturingLog log;
    platform::GLibMainLoop loop;
    platform::SystemClock clock;
    platform::NotificationCenter notifications;
    // Members initialise in declaration order, so folder already exists when folders, defaults and
    // the bundle take paths inside it.
    platform::AppFolders folders { folder.path() / "home" };
    platform::UserDefaults defaults { folder.path() / "defaults.json" };
    // Built in the constructor only after the bundle files have been written.
    std::unique_ptr<platform::Bundle> bundle;
    platform::SystemDevice device;
    platform::FakeApplication application;
    platform::ThreadWorkQueue backgroundQueue;
    // backgroundQueue is declared above both users, so it is constructed before them and destroyed
    // after them.
    platform::UrlLoadingSystem urlLoading { backgroundQueue };
    platform::LocalPhotoLibrary photoLibrary { backgroundQueue };
    platform::WebKitEngine engine { defaults, log, &urlLoading };
    std::unique_ptr<platform::Platform> services;
    std::unique_ptr<TRLRuntime> runtime;
    std::unique_ptr<AppDelegate> app;
    std::unique_ptr<platform::GtkViewWindow> window;
    // Set by the page-load observer; the constructor spins on it.
    bool loaded { false };
    platform::NotificationCenter::Observation loads;

    // Copies the example bridge script into a temporary bundle, writes a page whose trip() times
    // one Ping exec, launches the app, shows its window and waits for the first page load.
    BenchApp()
    {
        std::ifstream script(std::filesystem::path(TRELLIS_SOURCE_DIR) / "examples/hello/www/trellis.js");
        std::stringstream text;
        text << script.rdbuf();
        folder.write("bundle/www/trellis.js", text.str());
        // trip() sets trellis.bridgeMode, then stores in window.lastTrip the milliseconds from
        // just before exec to the success callback.
        folder.write("bundle/www/index.html",
            "<html><body><script src='trellis.js'></script><script>"
            "window.trip = function (mode) { trellis.bridgeMode = mode; var t0 = performance.now();"
            "  trellis.exec(function () { window.lastTrip = performance.now() - t0; }, null, 'Ping', 'ping', []); };"
            "</script></body></html>");
        // The feature Ping names the class PingPlugin, which must match the name registered below.
        folder.write("bundle/config.xml",
            "<widget><feature name=\"Ping\"><param name=\"ios-package\" value=\"PingPlugin\"/></feature>"
            "<access origin=\"*\"/></widget>");
        bundle = std::make_unique<platform::Bundle>(folder.path() / "bundle");
        application.mainScreen().setBounds(platform::makeRect(0, 0, 800, 600));
        services = std::make_unique<platform::Platform>(platform::Platform { loop, backgroundQueue, clock, log,
            notifications, defaults, *bundle, folders, device, application, engine, urlLoading, photoLibrary });
        runtime = std::make_unique<TRLRuntime>(*services);
        registerBuiltinPlugins(runtime->pluginClasses());
        runtime->pluginClasses().add<PingPlugin>("PingPlugin");
        app = std::make_unique<AppDelegate>(*runtime);
        // The observer is installed before didFinishLaunching so the load notification cannot fire
        // unheard.
        loads = notifications.observe(
            TRLPageDidLoadNotification, nullptr, [this](const platform::Notification&) { loaded = true; });
        app->didFinishLaunching();
        window = std::make_unique<platform::GtkViewWindow>(app->window(), "bench");
        window->show();
        spinUntil([this] { return loaded; });
    }
    // Resets in order: the window wrapping the app's window, then the app, then the runtime it
    // uses; the remaining members then go in reverse declaration order.
    ~BenchApp()
    {
        window.reset();
        app.reset();
        runtime.reset();
    }
    ::WebKitWebView* view()
    {
        // Assumes the engine's web view is a platform::WebKitWebView; the raw WebKitWebView is
        // what the WebKit C API calls need.
        return std::static_pointer_cast<platform::WebKitWebView>(app->viewController()->webView())->webKitView();
    }
};

// Built on the first call and never deleted, so one page load serves every benchmark.
BenchApp& benchApp()
{
    static BenchApp* app = new BenchApp(); // lives for the process: WebKit's teardown at exit is not timed
    return *app;
}

// Fire-and-forget: no callback, and the result is dropped.
void evaluateAsync(::WebKitWebView* view, const std::string& script)
{
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Each iteration runs trip(mode) in the page, waits until PingPlugin::answers moves, then reads
// the time the page measured.
void bridgeRoundTrip(benchmark::State& state, const char* mode)
{
    if (!platform::initializeToolkit(nullptr, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    auto& app = benchApp();
    auto webView = app.app->viewController()->webView();
    for (auto _ : state) {
        long before = PingPlugin::answers.load();
        evaluateAsync(app.view(), std::string("trip('") + mode + "')");
        // Compares with the count before the call, not with an expected total, so earlier answers
        // do not matter.
        spinUntil([before] { return PingPlugin::answers.load() != before; });
        // The leading "0" keeps stod from throwing on an unusable reply: "1.5" becomes "01.5",
        // which gives 1.5, while "undefined" becomes "0undefined", which gives 0.
        double milliseconds = std::stod("0" + webView->stringByEvaluatingJavaScriptFromString("window.lastTrip"));
        // With manual time only the page-measured span counts, so the time spent in the spin loop
        // is not reported.
        state.SetIterationTime(milliseconds / 1000.0);
    }
}

// Each wrapper passes one bridge mode string, which trip() writes into trellis.bridgeMode.
void BM_ExecRoundTripXhrPoke(benchmark::State& state)
{
    bridgeRoundTrip(state, "xhr");
}
void BM_ExecRoundTripXhrWithBatch(benchmark::State& state)
{
    bridgeRoundTrip(state, "xhrcmds");
}
void BM_ExecRoundTripIframe(benchmark::State& state)
{
    bridgeRoundTrip(state, "iframe");
}

// The baseline evaluates "1" on the same view and times natively, from the call until the
// completion callback runs.
void BM_BareEvaluateRoundTrip(benchmark::State& state)
{
    if (!platform::initializeToolkit(nullptr, nullptr)) {
        state.SkipWithError("no display");
        return;
    }
    ::WebKitWebView* view = benchApp().view();
    for (auto _ : state) {
        bool done = false;
        auto start = std::chrono::steady_clock::now();
        webkit_web_view_evaluate_javascript(
            view, "1", -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // The result is finished and unreferenced; an error is ignored and still marks the
                // call done.
                if (JSCValue* value
                    = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                    g_object_unref(value);
                *static_cast<bool*>(data) = true;
            },
            &done);
        // Unlike spinUntil there is no deadline; the loop ends only when the callback sets done.
        while (!done)
            g_main_context_iteration(nullptr, TRUE);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

} // namespace

// Every benchmark reports manual time in microseconds and runs for at least 2 seconds.
BENCHMARK(BM_BareEvaluateRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ExecRoundTripXhrPoke)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ExecRoundTripXhrWithBatch)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_ExecRoundTripIframe)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK_MAIN();
