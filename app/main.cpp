// SPDX-License-Identifier: MIT
// trellis-run BUNDLE [--data-dir DIR]
//
// Starts the application in BUNDLE (config.xml, Info.plist, www/) and logs
// to standard error. Without a window system the page runs on the scripted
// engine and the program ends after the first page load has finished.
// SIGINT and SIGTERM end the run like the system ending the application: the
// application resigns active, then will terminate (the temporary directory
// is emptied, plugins get onAppTerminate), and the program exits with 128
// plus the signal's number.
#include "AppDelegate.h"
#include "BuiltinPlugins.h"
#include "HeadlessApplication.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "platform/LocalPhotoLibrary.h"
#include "platform/Platform.h"
#include "platform/UrlLoadingSystem.h"
#include "platform/ThreadMainLoop.h"
#include "platform/ThreadWorkQueue.h"
#include "platform/scripted/ScriptedWebView.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

struct Options {
    std::filesystem::path bundle;
    std::filesystem::path dataDir;
};

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--data-dir" && i + 1 < argc)
            options.dataDir = argv[++i];
        else if (!argument.starts_with("--") && options.bundle.empty())
            options.bundle = argument;
        else
            return std::nullopt;
    }
    if (options.bundle.empty())
        return std::nullopt;
    if (options.dataDir.empty())
        options.dataDir = std::filesystem::temp_directory_path() / "trellis-run"
            / std::filesystem::absolute(options.bundle).lexically_normal().filename();
    return options;
}

// Seconds the headless run waits for the first page load before giving up.
constexpr double kHeadlessTimeoutSeconds = 30.0;

// The signals that end the run, plus the one that wakes the waiting thread
// when the run ends on its own.
sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

} // namespace

int main(int argc, char** argv)
{
    auto options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: trellis-run BUNDLE [--data-dir DIR]\n");
        return 2;
    }
    if (!std::filesystem::is_directory(options->bundle)) {
        std::fprintf(stderr, "trellis-run: %s is not a folder\n", options->bundle.c_str());
        return 2;
    }

    // Blocked in every thread (they inherit the mask); one thread waits for them.
    const sigset_t signals = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    platform::SystemClock clock;
    platform::ThreadMainLoop mainLoop { clock };
    platform::ThreadWorkQueue backgroundQueue;
    platform::StderrLog log;
    platform::NotificationCenter notifications;
    platform::AppFolders folders { options->dataDir };
    platform::UserDefaults defaults { folders.library() / "Preferences.json" };
    platform::Bundle bundle { options->bundle };
    platform::SystemDevice device;
    trellis::HeadlessApplication application;
    // The one place the web engine is chosen.
    platform::ScriptedWebEngine webEngine { mainLoop, defaults };
    platform::UrlLoadingSystem urlLoading { backgroundQueue };
    platform::LocalPhotoLibrary photoLibrary { backgroundQueue, folders.library() / "Photos" };
    webEngine.urlLoading = &urlLoading;

    platform::Platform services { mainLoop, backgroundQueue, clock, log, notifications, defaults, bundle, folders,
        device, application, webEngine, urlLoading, photoLibrary };
    trellis::TRLRuntime runtime { services };
    trellis::registerBuiltinPlugins(runtime.pluginClasses());

    int status = 0;
    auto finished = notifications.observe(
        trellis::TRLPageDidLoadNotification, nullptr, [&](const platform::Notification&) { mainLoop.quit(); });
    mainLoop.postAfter(kHeadlessTimeoutSeconds, [&] {
        log.write("trellis-run: no page load finished in time.");
        status = 1;
        mainLoop.quit();
    });

    trellis::AppDelegate appDelegate { runtime };
    std::thread signalWaiter([&] {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0 || signal == SIGUSR1)
            return;
        mainLoop.post([&, signal] {
            log.format("trellis-run: ending on signal {}.", signal);
            appDelegate.applicationWillResignActive();
            appDelegate.applicationWillTerminate();
            status = 128 + signal;
            mainLoop.quit();
        });
    });

    mainLoop.post([&] {
        if (appDelegate.didFinishLaunching()) {
            status = 1;
            mainLoop.quit();
        }
    });
    mainLoop.run();
    pthread_kill(signalWaiter.native_handle(), SIGUSR1);
    signalWaiter.join();
    return status;
}
