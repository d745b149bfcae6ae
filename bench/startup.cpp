// SPDX-License-Identifier: MIT
// Start-up of trellis-run against a bare WebKitGTK window (bench_startup_baseline:
// the same window size, the web view nested as deep, the same page), each
// started as its own process and watched from outside as a user's display
// would show it:
//   - window visible: the X server maps the application's window;
//   - first paint: the page's colour shows at the middle of the window;
//   - web processes: WebKitWebProcess children started until the first paint;
//   - memory: the sum of the peak resident sizes (VmHWM) of the process and
//     every process under it, read half a second after the first paint.
// Cold: an empty data folder (and empty XDG data and cache folders) for each
// run; warm: the folders of a run before. Rounds interleave the two programs
// and both kinds of start; the medians and their ratios are printed after
// the runs. Needs a display (run under xvfb-run) and is judged by a person:
// the goals are printed beside the ratios. TRELLIS_STARTUP_ROUNDS sets the
// number of rounds (default 7). Without a session bus the benchmark starts
// one for the programs, as a desktop session has.
#include <algorithm>
#include "Median.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <map>
#include <optional>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using trellis::bench::median;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* const kPage = "<!DOCTYPE html><html><head><meta charset='utf-8'><script src='trellis.js'></script></head>"
                          "<body style='margin:0;background:rgb(0,160,0)'><h1 style='color:white'>Start-up</h1>"
                          "</body></html>";
constexpr unsigned long kPageColor = 0x00a000;

struct Sample {
    double visibleMs { -1 };
    double firstPaintMs { -1 };
    int webProcesses { 0 };
    double peakMegabytes { 0 };
};

// The processes under `root` (and `root`), from /proc.
std::vector<pid_t> processTree(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            children.emplace(parent, pid);
        }
        closedir(proc);
    }
    std::vector<pid_t> tree { root };
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

std::string processName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

double peakKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6);
    }
    return 0;
}

bool nearPageColor(unsigned long pixel)
{
    auto channel = [](unsigned long value, int shift) { return static_cast<int>(value >> shift & 0xff); };
    return std::abs(channel(pixel, 16) - channel(kPageColor, 16)) <= 24
        && std::abs(channel(pixel, 8) - channel(kPageColor, 8)) <= 24
        && std::abs(channel(pixel, 0) - channel(kPageColor, 0)) <= 24;
}

// Starts the program with the environment's XDG folders replaced and
// watches it until its page shows, then ends it.
std::optional<Sample> watch(Display* display, const std::vector<std::string>& argv, const fs::path& xdg)
{
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True); // drops what came before
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("XDG_DATA_HOME", (xdg / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (xdg / "cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
        std::vector<char*> args;
        for (const auto& argument : argv)
            args.push_back(const_cast<char*>(argument.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (child < 0)
        return std::nullopt;
    auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    Sample sample;
    std::set<pid_t> webProcesses;
    Window shown = 0;
    const auto deadline = start + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !shown) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, event.xmap.window, &attributes) && attributes.width >= 200
                    && attributes.height >= 200) {
                    shown = event.xmap.window;
                    sample.visibleMs = since();
                }
            }
        }
        for (pid_t pid : processTree(child)) {
            if (processName(pid).rfind("WebKitWebProces", 0) == 0)
                webProcesses.insert(pid);
        }
        if (shown) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, shown, &attributes)) {
                // Read from the screen, as a user sees it.
                XImage* image = XGetImage(display, root, attributes.x + attributes.width / 2,
                    attributes.y + attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
                const bool painted = image && nearPageColor(XGetPixel(image, 0, 0));
                if (image)
                    XDestroyImage(image);
                if (painted) {
                    sample.firstPaintMs = since();
                    break;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sample.webProcesses = static_cast<int>(webProcesses.size());
    if (sample.firstPaintMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        double kilobytes = 0;
        for (pid_t pid : processTree(child))
            kilobytes += peakKilobytes(pid);
        sample.peakMegabytes = kilobytes / 1024;
    }
    kill(child, SIGTERM);
    int status = 0;
    const auto waitUntil = Clock::now() + std::chrono::seconds(10);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > waitUntil) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (sample.visibleMs < 0 || sample.firstPaintMs < 0)
        return std::nullopt;
    return sample;
}

// One program's start in one kind of data folder.
struct Kind {
    const char* name;
    bool trellis;
    bool cold;
    std::vector<Sample> samples;
};

struct Folders {
    fs::path root;
    explicit Folders(const std::string& pattern)
    {
        std::string text = (fs::temp_directory_path() / (pattern + "-XXXXXX")).string();
        root = mkdtemp(text.data()) ? fs::path(text) : fs::path();
    }
    ~Folders()
    {
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
    }
};

// The bundle: the example app's configuration and launch image, the page
// above. The launch image goes as it does by default, at once when the page
// has loaded: the fade the example asks for is an animation of the app's
// choosing (0.3 s), not a cost of the container.
fs::path writeBundle(const fs::path& folder)
{
    const fs::path example = fs::path(TRELLIS_SOURCE_DIR) / "examples" / "hello";
    const fs::path bundle = folder / "bundle";
    fs::create_directories(bundle / "www");
    for (const char* file : { "Info.plist", "Default.png" })
        fs::copy_file(example / file, bundle / file);
    std::ifstream exampleConfig(example / "config.xml");
    std::ofstream config(bundle / "config.xml");
    for (std::string line; std::getline(exampleConfig, line);) {
        if (line.find("\"FadeSplashScreen") == std::string::npos)
            config << line << '\n';
    }
    fs::copy_file(example / "www" / "trellis.js", bundle / "www" / "trellis.js");
    std::ofstream(bundle / "www" / "index.html") << kPage;
    return bundle;
}

// A desktop session has a session bus, which both programs use as they
// start (the app to stay single-instance, the toolkit for its portals).
// Without one each lookup would start a bus launcher of its own, which no
// desktop pays: a bus of the benchmark's own stands in while it runs.
class SessionBus {
public:
    SessionBus()
    {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            return;
        gchar* argv[] = { const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
            const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr };
        gint out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                nullptr, nullptr, &m_daemon, nullptr, &out, nullptr, &error)) {
            std::fprintf(stderr, "bench_startup: no session bus of its own: %s\n", error->message);
            g_error_free(error);
            return;
        }
        std::string address;
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n')
            address += c;
        close(out);
        if (!address.empty())
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBus()
    {
        if (m_daemon <= 0)
            return;
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        kill(m_daemon, SIGTERM);
        waitpid(m_daemon, nullptr, 0);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

private:
    GPid m_daemon { 0 };
};

void startupRounds(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    SessionBus bus;
    const char* roundsText = std::getenv("TRELLIS_STARTUP_ROUNDS");
    const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 7);
    Folders work("trellis-startup");
    const fs::path bundle = writeBundle(work.root);
    const std::string run = TRELLIS_RUN_PATH;
    const std::string bare = TRELLIS_BASELINE_PATH;
    std::vector<Kind> kinds { { "bare cold", false, true, {} }, { "trellis cold", true, true, {} },
        { "bare warm", false, false, {} }, { "trellis warm", true, false, {} } };
    // The warm folders, filled by a run before the rounds.
    const fs::path warmBare = work.root / "warm-bare";
    const fs::path warmTrellis = work.root / "warm-trellis";
    auto argvFor = [&](const Kind& kind, const fs::path& folder) {
        if (kind.trellis)
            return std::vector<std::string> { run, bundle.string(), "--data-dir", (folder / "app").string() };
        return std::vector<std::string> { bare, (bundle / "www" / "index.html").string() };
    };
    int failures = 0;
    for (auto _ : state) {
        watch(display, argvFor(kinds[2], warmBare), warmBare);
        watch(display, argvFor(kinds[3], warmTrellis), warmTrellis);
        for (int round = 0; round < rounds; ++round) {
            // Each round takes the kinds in a turned order.
            for (std::size_t i = 0; i < kinds.size(); ++i) {
                Kind& kind = kinds[(i + round) % kinds.size()];
                Folders cold("trellis-startup-cold");
                const fs::path& folder = kind.cold ? cold.root : (kind.trellis ? warmTrellis : warmBare);
                if (auto sample = watch(display, argvFor(kind, folder), folder))
                    kind.samples.push_back(*sample);
                else
                    ++failures;
            }
        }
    }
    XCloseDisplay(display);
    if (failures)
        state.SkipWithError("a start never showed its page");

    auto medianOf = [](const Kind& kind, double Sample::*field) {
        std::vector<double> values;
        for (const auto& sample : kind.samples)
            values.push_back(sample.*field);
        return median(values, 0);
    };
    auto webProcesses = [](const Kind& kind) {
        int most = 0;
        for (const auto& sample : kind.samples)
            most = std::max(most, sample.webProcesses);
        return most;
    };
    std::printf("\nStart-up, medians of %d interleaved rounds (load average now: ", rounds);
    if (double load[3]; getloadavg(load, 3) == 3)
        std::printf("%.2f %.2f %.2f", load[0], load[1], load[2]);
    std::printf(")\n%-14s %12s %12s %14s %12s\n", "", "visible ms", "painted ms", "web processes", "peak MB");
    for (const auto& kind : kinds) {
        std::printf("%-14s %12.1f %12.1f %14d %12.1f\n", kind.name, medianOf(kind, &Sample::visibleMs),
            medianOf(kind, &Sample::firstPaintMs), webProcesses(kind), medianOf(kind, &Sample::peakMegabytes));
    }
    for (bool cold : { true, false }) {
        const Kind& bareKind = kinds[cold ? 0 : 2];
        const Kind& app = kinds[cold ? 1 : 3];
        auto ratio = [&](double Sample::*field) { return medianOf(app, field) / medianOf(bareKind, field); };
        const char* which = cold ? "cold" : "warm";
        std::printf("%s: window visible %.2fx (goal <= 1.15), first paint %.2fx (goal <= 1.15), "
                    "memory %.2fx (goal <= 1.15), web processes %d vs %d%s\n",
            which, ratio(&Sample::visibleMs), ratio(&Sample::firstPaintMs), ratio(&Sample::peakMegabytes),
            webProcesses(app), webProcesses(bareKind), cold ? " (goal: no more)" : "");
        state.counters[std::string(which) + "_visible_ratio"] = ratio(&Sample::visibleMs);
        state.counters[std::string(which) + "_paint_ratio"] = ratio(&Sample::firstPaintMs);
        state.counters[std::string(which) + "_memory_ratio"] = ratio(&Sample::peakMegabytes);
    }
}

} // namespace

BENCHMARK(startupRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
