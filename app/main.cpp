// SPDX-License-Identifier: MIT
// trellis-run BUNDLE [--data-dir DIR]
//
// Starts the application in BUNDLE (config.xml, Info.plist, www/) and logs
// to standard error. Without a window system the page runs on the scripted
// engine and the program ends after the first page load has finished.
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

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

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
    mainLoop.post([&] {
        if (appDelegate.didFinishLaunching()) {
            status = 1;
            mainLoop.quit();
        }
    });
    mainLoop.run();
    return status;
}
