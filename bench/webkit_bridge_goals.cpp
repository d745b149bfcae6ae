// SPDX-License-Identifier: MIT
// The bridge against its own engine, timed natively (the page clock moves in
// whole milliseconds): the three exec ways' round trip against the engine's
// own message channel (a script message answered by an evaluation) and a
// bare evaluate round trip on the same page (medians of interleaved rounds), a burst of 10,000 execs
// against a bare script-message channel, and the idle cost and round trip in
// the view window against a bare GTK window holding the same web view.
// Prints the ratios against their goals after the runs. Needs a display: run
// under xvfb-run. `--benchmark_filter=goalRounds` runs the goals' rounds
// alone.
#include "AppDelegate.h"
#include "BuiltinPlugins.h"
#include "MainViewController.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "platform/loop/ThreadWorkQueue.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/services/LocalPhotoLibrary.h"
#include "platform/webkitgtk/GLibMainLoop.h"
#include "platform/webkitgtk/GtkViewWindow.h"
#include "platform/webkitgtk/Toolkit.h"
#include "platform/webkitgtk/WebKitEngine.h"
#include "support/PingPlugin.h"
#include "support/TestPlatform.h"
#include "support/CapturingLog.h"

#include <algorithm>
#include "Median.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtk/gtk.h>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

using namespace trellis;

using trellis::bench::median;

namespace {

using Clock = std::chrono::steady_clock;

bool spinUntil(const std::function<bool()>& done, double seconds = 60)
{
    guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && Clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
}

void spinFor(double seconds)
{
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    spinUntil([end] { return Clock::now() >= end; }, seconds + 1);
}

// The page: `chain(mode, n, signalled)` makes n execs one after another,
// each from the previous one's callback; a signalled chain makes it just
// after the callback returned (a microtask), so each exec goes out through
// the way's own signal, where an unsignalled one rides back to the native
// side in the callback's answer (the page answers its pending batch).
// `burst(mode, n)` makes n before it yields,
// `echo(n)` posts n script messages that the native side answers each with
// an evaluation, and `echoChain(n)` posts n one after another, each just
// after the previous answer ran (the engine's floor for a signalled chain). Each posts a "benchDone" script message
// when its last callback ran (the native side is told, it does not poll the page: polling evaluations would share the
// engine with what is measured).
constexpr const char* kPage = R"(<html><body><script src='trellis.js'></script><script>
function finished() { window.webkit.messageHandlers.benchDone.postMessage(1); }
window.chain = function (mode, n, signalled) { trellis.bridgeMode = mode; var left = n;
  function later() { Promise.resolve().then(next); }
  function next() { if (--left < 0) { finished(); return; }
    trellis.exec(signalled ? later : next, null, 'Ping', 'ping', []); }
  next(); };
window.burst = function (mode, n) { trellis.bridgeMode = mode; var got = 0;
  for (var i = 0; i < n; ++i) trellis.exec(function () { if (++got === n) finished(); }, null, 'Ping', 'ping', []); };
function echoPost() { window.webkit.messageHandlers.benchEcho.postMessage(0); }
window.echo = function (n) { window.echoes = 0; window.echoWanted = n; window.echoNext = null;
  for (var i = 0; i < n; ++i) echoPost(); };
window.echoChain = function (n) { window.echoes = 0; window.echoWanted = n;
  window.echoNext = function () { Promise.resolve().then(echoPost); }; echoPost(); };
window.echoBack = function () { if (++window.echoes === window.echoWanted) finished(); else if (window.echoNext) window.echoNext(); };
</script></body></html>)";

struct BenchApp {
    platform::TemporaryFolder folder;
    platform::CapturingLog log;
    platform::GLibMainLoop loop;
    platform::SystemClock clock;
    platform::NotificationCenter notifications;
    platform::AppFolders folders { folder.path() / "home" };
    platform::UserDefaults defaults { folder.path() / "defaults.json" };
    std::unique_ptr<platform::Bundle> bundle;
    platform::SystemDevice device;
    platform::FakeApplication application;
    platform::ThreadWorkQueue backgroundQueue;
    platform::UrlLoadingSystem urlLoading { backgroundQueue };
    platform::LocalPhotoLibrary photoLibrary { backgroundQueue };
    platform::WebKitEngine engine { defaults, log, &urlLoading };
    std::unique_ptr<platform::Platform> services;
    std::unique_ptr<TRLRuntime> runtime;
    std::unique_ptr<AppDelegate> app;
    std::unique_ptr<platform::GtkViewWindow> viewWindow;
    GtkWidget* bareWindow { nullptr };
    bool loaded { false };
    bool done { false }; // the page's "benchDone" message arrived
    platform::NotificationCenter::Observation loads;

    BenchApp()
    {
        std::ifstream script(std::filesystem::path(TRELLIS_SOURCE_DIR) / "js/trellis.js");
        std::stringstream text;
        text << script.rdbuf();
        folder.write("bundle/www/trellis.js", text.str());
        folder.write("bundle/www/index.html", kPage);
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
        loads = notifications.observe(
            TRLPageDidLoadNotification, nullptr, [this](const platform::Notification&) { loaded = true; });
        app->didFinishLaunching();
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view());
        webkit_user_content_manager_register_script_message_handler(content, "benchEcho");
        g_signal_connect(content, "script-message-received::benchEcho",
            G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
                webkit_web_view_evaluate_javascript(
                    static_cast<::WebKitWebView*>(data), "echoBack()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
            }),
            view());
        webkit_user_content_manager_register_script_message_handler(content, "benchDone");
        g_signal_connect(content, "script-message-received::benchDone",
            G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
                static_cast<BenchApp*>(data)->done = true;
            }),
            this);
        useViewWindow(true);
        spinUntil([this] { return loaded; });
    }
    ~BenchApp()
    {
        viewWindow.reset();
        app.reset();
        runtime.reset();
    }
    ::WebKitWebView* view()
    {
        return std::static_pointer_cast<platform::WebKitWebView>(app->viewController()->webView())->webKitView();
    }
    // Shows the web view in the view window, or alone in a bare GTK window.
    void useViewWindow(bool use)
    {
        if (use == bool(viewWindow))
            return;
        GtkWidget* widget = GTK_WIDGET(view());
        if (use) {
            if (bareWindow) {
                gtk_container_remove(GTK_CONTAINER(bareWindow), widget);
                gtk_widget_destroy(bareWindow);
                bareWindow = nullptr;
            }
            viewWindow = std::make_unique<platform::GtkViewWindow>(app->window(), "bench");
            viewWindow->show();
        } else {
            viewWindow.reset();
            bareWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_default_size(GTK_WINDOW(bareWindow), 800, 600);
            gtk_container_add(GTK_CONTAINER(bareWindow), widget);
            gtk_widget_show_all(bareWindow);
        }
        spinFor(0.3);
    }
    // A new page for each way: the page's XHR request counter must start
    // at 1 for the native side to take its pokes.
    void freshPage()
    {
        loaded = false;
        evaluate("location.reload()");
        spinUntil([this] { return loaded; });
    }
    void evaluate(const std::string& script)
    {
        webkit_web_view_evaluate_javascript(view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // Runs `script` in the page and waits until the page says it is done;
    // answers the seconds that took.
    double timeUntilDone(const std::string& script)
    {
        done = false;
        auto start = Clock::now();
        evaluate(script);
        if (!spinUntil([this] { return done; }, 120))
            return -1;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

BenchApp& benchApp()
{
    static BenchApp* app = new BenchApp(); // lives for the process: WebKit's teardown at exit is not timed
    return *app;
}

bool haveDisplay(benchmark::State& state)
{
    if (platform::initializeToolkit(nullptr, nullptr))
        return true;
    state.SkipWithError("no display");
    return false;
}

double bareEvaluateSeconds(::WebKitWebView* view)
{
    bool done = false;
    auto start = Clock::now();
    webkit_web_view_evaluate_javascript(
        view, "1", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                g_object_unref(value);
            *static_cast<bool*>(data) = true;
        },
        &done);
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kChain = 100;

// One round trip: the mean of a chain of kChain execs, page -> native -> page.
void roundTrip(benchmark::State& state, const char* mode, bool inViewWindow)
{
    if (!haveDisplay(state))
        return;
    auto& app = benchApp();
    app.useViewWindow(inViewWindow);
    app.freshPage();
    for (auto _ : state) {
        double seconds = app.timeUntilDone(std::string("chain('") + mode + "'," + std::to_string(kChain) + ",true)");
        if (seconds < 0) {
            state.SkipWithError("the chain did not finish");
            return;
        }
        state.SetIterationTime(seconds / kChain);
    }
}

void bareEvaluate(benchmark::State& state, bool inViewWindow)
{
    if (!haveDisplay(state))
        return;
    auto& app = benchApp();
    app.useViewWindow(inViewWindow);
    for (auto _ : state)
        state.SetIterationTime(bareEvaluateSeconds(app.view()));
}

constexpr int kBurst = 10000;

void burst(benchmark::State& state, const std::string& script)
{
    if (!haveDisplay(state))
        return;
    auto& app = benchApp();
    app.useViewWindow(true);
    app.freshPage();
    for (auto _ : state) {
        double seconds = app.timeUntilDone(script);
        if (seconds < 0) {
            state.SkipWithError("the burst did not finish");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["calls_per_s"] = kBurst / seconds;
    }
}

// The goals' yardsticks: rounds that each time a bare evaluate round trip
// (the mean of kChain in a row), the engine's own message channel (a chain
// of script messages each answered by an evaluation) and then each way's
// exec round trip (the mean of a signalled chain of kChain, and of an
// unsignalled one), on the same page; the ratios against both are taken
// round by round and their medians reported, so a load that drifts during
// the run moves both sides of a ratio alike.
// The ways' order is free: the page's request counter counts xhr pokes only.
constexpr const char* kRoundWays[] = { "xhr", "xhrcmds", "iframe", "hashcmds" };

void goalRounds(benchmark::State& state)
{
    if (!haveDisplay(state))
        return;
    auto& app = benchApp();
    app.useViewWindow(true);
    app.freshPage();
    // TRELLIS_GOAL_ROUNDS sets another number of rounds (the tests' smoke
    // run takes one: on a crowded machine fifteen outlast its limit).
    const char* roundsText = std::getenv("TRELLIS_GOAL_ROUNDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : static_cast<int>(state.range(0));
    std::map<std::string, std::vector<double>> ratios, micros;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            double bare = 0;
            for (int i = 0; i < kChain; ++i)
                bare += bareEvaluateSeconds(app.view());
            bare /= kChain;
            micros["bare"].push_back(bare * 1e6);
            double echo = app.timeUntilDone("echoChain(" + std::to_string(kChain) + ")");
            micros["postMessage"].push_back(echo / kChain * 1e6);
            ratios["postMessage"].push_back(echo / kChain / bare);
            for (const char* way : kRoundWays) {
                for (bool signalled : { true, false }) {
                    double seconds = app.timeUntilDone(std::string("chain('") + way + "'," + std::to_string(kChain)
                        + (signalled ? ",true)" : ",false)"));
                    if (seconds < 0) {
                        state.SkipWithError("a chain did not finish");
                        return;
                    }
                    std::string name = signalled ? way : std::string(way) + "_answer";
                    micros[name].push_back(seconds / kChain * 1e6);
                    ratios[name].push_back(seconds / kChain / bare);
                    ratios[name + "_msg"].push_back(seconds / echo);
                }
            }
        }
        state.SetIterationTime(1);
    }
    state.counters["bare_us"] = median(micros["bare"], -1);
    state.counters["postMessage_us"] = median(micros["postMessage"], -1);
    state.counters["postMessage_x"] = median(ratios["postMessage"], -1);
    for (const char* way : kRoundWays) {
        for (std::string name : { std::string(way), std::string(way) + "_answer" }) {
            state.counters[name + "_us"] = median(micros[name], -1);
            state.counters[name + "_x"] = median(ratios[name], -1);
            state.counters[name + "_msg_x"] = median(ratios[name + "_msg"], -1);
        }
    }
}

// CPU seconds a process has used, from /proc/<pid>/stat.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The X server this process draws on (Xvfb under xvfb-run): the process
// whose command line names the display; 0 when none is found.
pid_t displayServer()
{
    const char* display = std::getenv("DISPLAY");
    if (!display)
        return 0;
    std::string wanted = display;
    DIR* proc = opendir("/proc");
    pid_t found = 0;
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
        std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string name = line.substr(0, line.find('\0'));
        if (name.find("Xvfb") == std::string::npos && name.find("Xorg") == std::string::npos)
            continue;
        for (std::size_t at = 0; at < line.size(); at = line.find('\0', at) + 1) {
            if (line.compare(at, wanted.size() + 1, wanted + '\0') == 0) {
                found = pid;
                break;
            }
            if (line.find('\0', at) == std::string::npos)
                break;
        }
        if (found)
            break;
    }
    if (proc)
        closedir(proc);
    return found;
}

// Cores used by this process and by the X server while the app sits idle.
void idleCpu(benchmark::State& state, bool inViewWindow)
{
    if (!haveDisplay(state))
        return;
    auto& app = benchApp();
    app.useViewWindow(inViewWindow);
    pid_t server = displayServer();
    for (auto _ : state) {
        double selfBefore = cpuSeconds(getpid());
        double serverBefore = server ? cpuSeconds(server) : 0;
        auto start = Clock::now();
        spinFor(2.0);
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(wall);
        state.counters["app_cores"] = (cpuSeconds(getpid()) - selfBefore) / wall;
        state.counters["xserver_cores"] = server ? (cpuSeconds(server) - serverBefore) / wall : -1;
    }
}

// Keeps each run's mean time (and counters) for the summary.
class SummaryReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime(); // in the run's unit
            for (const auto& [name, counter] : run.counters)
                counters[run.benchmark_name() + "/" + name] = counter.value;
        }
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> counters;
};

} // namespace

BENCHMARK(goalRounds)->Arg(15)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(bareEvaluate, in_view_window, true)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK_CAPTURE(roundTrip, xhrcmds, "xhrcmds", true)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK_CAPTURE(roundTrip, xhr, "xhr", true)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK_CAPTURE(roundTrip, iframe, "iframe", true)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);
BENCHMARK_CAPTURE(roundTrip, hashcmds, "hashcmds", true)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK_CAPTURE(burst, postMessage_bare, "echo(" + std::to_string(kBurst) + ")")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(burst, exec_xhr, "burst('xhr'," + std::to_string(kBurst) + ")")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(burst, exec_xhrcmds, "burst('xhrcmds'," + std::to_string(kBurst) + ")")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(burst, exec_iframe, "burst('iframe'," + std::to_string(kBurst) + ")")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(burst, exec_hashcmds, "burst('hashcmds'," + std::to_string(kBurst) + ")")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(idleCpu, view_window, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(bareEvaluate, bare_window, false)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK_CAPTURE(roundTrip, xhrcmds_bare_window, "xhrcmds", false)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(idleCpu, bare_window, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs by their name's first two parts ("roundTrip/xhr").
    auto lookup
        = [](const std::map<std::string, double>& values, const std::string& prefix, const std::string& suffix = "") {
              for (const auto& [name, value] : values) {
                  if (name.rfind(prefix + "/", 0) == 0 && (suffix.empty() || name.ends_with("/" + suffix)))
                      return value;
              }
              return -1.0;
          };
    auto time = [&](const std::string& prefix) { return lookup(reporter.seconds, prefix); };
    auto counter
        = [&](const std::string& prefix, const std::string& name) { return lookup(reporter.counters, prefix, name); };
    std::printf("\nGoals (in the view window; medians of interleaved rounds on the same page). Each way is\n"
                "judged against the engine's own message channel, a script message answered by an evaluation\n"
                "(%.1f us), the best a page-side bridge can reach; beside it, against a bare evaluate round trip\n"
                "that the native side starts (%.1f us; the channel is %.2fx that):\n",
        counter("goalRounds", "postMessage_us"), counter("goalRounds", "bare_us"),
        counter("goalRounds", "postMessage_x"));
    struct Goal {
        const char* way;
        const char* name;
        double limit;
    };
    for (const Goal& goal : { Goal { "xhr with cmds", "xhrcmds", 1.5 }, Goal { "xhr poke", "xhr", 2.5 },
             Goal { "iframe poke", "iframe", 2.5 }, Goal { "hash with cmds", "hashcmds", 2.5 } }) {
        double r = counter("goalRounds", std::string(goal.name) + "_msg_x");
        std::printf("  exec round trip, %-15s %6.2fx message channel (goal <= %.1fx): %s; %6.2fx bare evaluate, "
                    "%7.1f us\n",
            goal.way, r, goal.limit, r > 0 && r <= goal.limit ? "met" : "missed",
            counter("goalRounds", std::string(goal.name) + "_x"),
            counter("goalRounds", std::string(goal.name) + "_us"));
        std::printf("    (riding back in the previous answer: %.2fx message channel, %.2fx bare evaluate, %.1f us)\n",
            counter("goalRounds", std::string(goal.name) + "_answer_msg_x"),
            counter("goalRounds", std::string(goal.name) + "_answer_x"),
            counter("goalRounds", std::string(goal.name) + "_answer_us"));
    }
    double bareRate = counter("burst/postMessage_bare", "calls_per_s");
    for (const char* way : { "xhr", "xhrcmds", "iframe", "hashcmds" }) {
        double execRate = counter("burst/exec_" + std::string(way), "calls_per_s");
        double share = bareRate > 0 ? execRate / bareRate : -1;
        std::printf("  10,000-call burst, %-9s %.0f calls/s, %.0f%% of bare postMessage's %.0f (goal >= 50%%): %s\n",
            way, execRate, share * 100, bareRate, share >= 0.5 ? "met" : "missed");
    }
    std::printf("View window against a bare GTK window holding the web view:\n");
    std::printf("  bare evaluate %.1f us vs %.1f us; xhr-with-cmds exec %.1f us vs %.1f us\n",
        time("bareEvaluate/in_view_window"), time("bareEvaluate/bare_window"), time("roundTrip/xhrcmds"),
        time("roundTrip/xhrcmds_bare_window"));
    std::printf("  idle: app %.3f cores, X server %.3f cores vs app %.3f, X server %.3f\n",
        counter("idleCpu/view_window", "app_cores"), counter("idleCpu/view_window", "xserver_cores"),
        counter("idleCpu/bare_window", "app_cores"), counter("idleCpu/bare_window", "xserver_cores"));
    benchmark::Shutdown();
    return 0;
}
