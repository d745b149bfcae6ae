// SPDX-License-Identifier: MIT
// trellis-run BUNDLE [URL] [--data-dir DIR] [--screenshot FILE] [--exit-after-load] [--headless] [--page-console]
//                  [--load-timeout SECONDS]
//
// Starts the application in BUNDLE (config.xml, Info.plist, www/) and logs
// to standard error. By default the page runs in WebKitGTK in a window that
// shows the application's window and its views. `--headless` (or no display)
// runs the page on the scripted engine and ends after the first page load.
// `--screenshot FILE` writes a PNG of the window once the first page load
// has finished and the page has drawn; `--exit-after-load` ends the program
// then. Either ends with status 1 when no load has finished within the load
// timeout (`--load-timeout SECONDS`, else TRELLIS_LOAD_TIMEOUT, else 30 s). `--help` prints the usage and the exit statuses.
// SIGINT and SIGTERM end the run like the system ending the application: the
// application resigns active, then will terminate (the temporary directory
// is emptied, plugins get onAppTerminate), and the program exits with 128
// plus the signal's number. Closing the window ends the run the same way
// and exits 0.
//
// The window appears at once, showing the bundle's launch image while the
// application and the engine start; the application's views then take it.
//
// The window's life is the application's: its focus makes the application
// active or resign, iconifying or withdrawing it sends the application to
// the background and restoring it brings it back; the desktop's memory
// pressure is the application's memory warning. URL, and the URLs later
// launches of the same app hand over, reach the app as opened URLs.
//
// The run itself (Run.cpp) and what shows it (RunFrontend.h) are files of
// their own.
#include "Run.h"
#include "RunFrontend.h"
#include "RunOptions.h"
#include "TRLConfigParser.h"
#include "platform/foundation/AppFolders.h"
#include "platform/foundation/Log.h"
#include "platform/net/Url.h"
#include "platform/ui/DesktopInstance.h"
#if TRELLIS_HAVE_WEBKIT
#include "platform/webkitgtk/Toolkit.h"
#endif

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <glib.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

#if TRELLIS_HAVE_WEBKIT
bool hasArgument(int argc, char** argv, std::string_view wanted)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == wanted)
            return true;
    }
    return false;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    // GTK takes its own options out of the arguments first.
    bool windowed = false;
#if TRELLIS_HAVE_WEBKIT
    const bool wantsWindow = !hasArgument(argc, argv, "--headless") && !hasArgument(argc, argv, "--help")
        && !hasArgument(argc, argv, "-h");
    if (wantsWindow)
        windowed = platform::initializeToolkit(&argc, &argv);
#endif
    if (!windowed) {
        // Blocked in every thread (they inherit the mask); one thread waits
        // for them. The toolkit's threads set masks of their own, so a
        // windowed run takes them through the main loop instead.
        const sigset_t signals = trellis::terminationSignals();
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    }
    auto parsed = trellis::parseRunOptions(argc - 1, argv + 1);
    if (std::holds_alternative<trellis::RunHelp>(parsed)) {
        std::fputs(trellis::runUsage(), stdout);
        return 0;
    }
    if (auto* error = std::get_if<trellis::RunOptionsError>(&parsed)) {
        std::fprintf(stderr, "trellis-run: %s\n%s", error->message.c_str(), trellis::runUsage());
        return 2;
    }
    auto options = std::get<trellis::RunOptions>(std::move(parsed));
    options.pageConsole = options.pageConsole || trellis::pageConsoleFromEnvironment();
    if (!options.loadTimeout)
        options.loadTimeout = trellis::loadTimeoutFromEnvironment();
    if (!std::filesystem::is_directory(options.bundle)) {
        std::fprintf(stderr, "trellis-run: %s is not a folder\n", options.bundle.c_str());
        return 2;
    }
    // The app's own data folder: named after its id, private to the user.
    platform::NullLog quiet;
    trellis::TRLConfigParser config;
    config.parseFile(options.bundle / "config.xml", quiet);
    const std::string appName = platform::AppFolders::dataFolderName(config.widgetId(), options.bundle);
    const bool ownDataFolder = !options.dataDir.empty();
    if (!ownDataFolder)
        options.dataDir = platform::AppFolders::defaultHome(appName);
    if (auto problem = platform::AppFolders::claimRoot(options.dataDir)) {
        std::fprintf(stderr, "trellis-run: the data folder %s\n", problem->c_str());
        return 2;
    }
    if (!windowed && !options.headless) {
        if (!options.screenshot.empty()) {
            std::fprintf(stderr, "trellis-run: no display to take a screenshot on\n");
            return 2;
        }
        std::fprintf(stderr, "trellis-run: no display, running headless\n");
    }

    // What may not stand in a URL (letters beyond ASCII, blanks, "<>", bytes
    // that are not UTF-8) is handed over escaped, so the URL arrives.
    options.url = platform::percentEscapeForUrl(options.url);

    // One instance per app and data folder: a later launch hands its URL to
    // the running one and ends. A run that ends after its first load (a
    // screenshot) is always a run of its own.
    platform::StderrLog log;
    std::unique_ptr<platform::DesktopInstance> instance;
    if (windowed && !options.exitAfterLoad && options.screenshot.empty()) {
        std::error_code error;
        const auto folder = std::filesystem::weakly_canonical(std::filesystem::absolute(options.dataDir), error);
        instance = std::make_unique<platform::DesktopInstance>(
            platform::DesktopInstance::idFor(appName, ownDataFolder ? folder.string() : std::string()), log);
        if (instance->role() == platform::DesktopInstance::Role::Remote) {
            if (!instance->forward(options.url))
                return 1;
            std::fprintf(stderr, "trellis-run: handed %s to the running app.\n",
                options.url.empty() ? "the launch" : options.url.c_str());
            return 0;
        }
    }
    // One run per data folder: a run that could not hand its URL to the one
    // using the folder ends here, before it touches anything in it.
    auto lock = platform::DataFolderLock::take(options.dataDir);
    if (auto* busy = std::get_if<platform::DataFolderLock::Busy>(&lock)) {
        std::fprintf(stderr, "trellis-run: the data folder %s; this run ends without touching it.\n",
            busy->problem.c_str());
        return 1;
    }
    if (auto* problem = std::get_if<std::string>(&lock)) {
        std::fprintf(stderr, "trellis-run: the data folder %s\n", problem->c_str());
        return 2;
    }
    if (auto problem = platform::AppFolders::prepare(options.dataDir)) {
        std::fprintf(stderr, "trellis-run: the data folder %s\n", problem->c_str());
        return 2;
    }
    if (auto owner = platform::AppFolders::claim(options.dataDir, appName)) {
        std::fprintf(stderr, "trellis-run: the data folder %s is app %s's; app %s runs on it.\n",
            options.dataDir.c_str(), owner->c_str(), appName.c_str());
    }

    return trellis::runApplication(options, windowed, instance.get());
}
