// SPDX-License-Identifier: MIT
// trellis-run BUNDLE [--data-dir DIR] [--screenshot FILE] [--exit-after-load] [--headless]
//
// Starts the application in BUNDLE (config.xml, Info.plist, www/) and logs
// to standard error. By default the page runs in WebKitGTK in a window that
// shows the application's window and its views. `--headless` (or no display)
// runs the page on the scripted engine and ends after the first page load.
// `--screenshot FILE` writes a PNG of the window once the first page load
// has finished and the page has drawn; `--exit-after-load` ends the program
// then.
// SIGINT and SIGTERM end the run like the system ending the application: the
// application resigns active, then will terminate (the temporary directory
// is emptied, plugins get onAppTerminate), and the program exits with 128
// plus the signal's number.
#include "AppDelegate.h"
#include "BuiltinPlugins.h"
#include "HeadlessApplication.h"
#include "MainViewController.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "platform/CallbackGuard.h"
#include "platform/DesktopApplication.h"
#include "platform/LocalPhotoLibrary.h"
#include "platform/Platform.h"
#include "platform/ThreadMainLoop.h"
#include "platform/ThreadWorkQueue.h"
#include "platform/UrlLoadingSystem.h"
#include "platform/scripted/ScriptedWebView.h"
#if TRELLIS_HAVE_WEBKIT
#include "platform/webkitgtk/GLibMainLoop.h"
#include "platform/webkitgtk/GtkModalPresenter.h"
#include "platform/webkitgtk/GtkViewWindow.h"
#include "platform/webkitgtk/Toolkit.h"
#include "platform/webkitgtk/WebKitEngine.h"
#include "sdk/social/DesktopSocialSdk.h"
#include "sdk/social/webkitgtk/WebDialogWindow.h"
#endif

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Options {
    std::filesystem::path bundle;
    std::filesystem::path dataDir;
    std::filesystem::path screenshot;
    bool exitAfterLoad { false };
    bool headless { false };
};

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--data-dir" && i + 1 < argc)
            options.dataDir = argv[++i];
        else if (argument == "--screenshot" && i + 1 < argc)
            options.screenshot = argv[++i];
        else if (argument == "--exit-after-load")
            options.exitAfterLoad = true;
        else if (argument == "--headless")
            options.headless = true;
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

// Seconds a run that ends after its first page load waits for it.
constexpr double kFirstLoadTimeoutSeconds = 30.0;

// The main loop, the web engine and the window of one run: the scripted
// engine without a window, or WebKitGTK in a GTK window.
class Frontend {
public:
    virtual ~Frontend() = default;
    virtual platform::MainLoop& mainLoop() = 0;
    virtual platform::WebEngine& webEngine() = 0;
    virtual void run() = 0;
    virtual void quit() = 0;
    // Calls `onSignal` on the main loop when SIGINT or SIGTERM arrives.
    virtual void watchTerminationSignals(std::function<void(int)> onSignal) = 0;
    // Shows the application's window (its root view).
    virtual void showWindow(std::shared_ptr<platform::View>, const std::string&, platform::StatusBar*) { }
    // Shows views modally over the application's window; none without a window.
    virtual platform::ModalPresenter* modalPresenter() { return nullptr; }
    // Takes every modal view away (before the runtime its owners use goes).
    virtual void dismissModalViews() { }
    // Writes a PNG of the window once the page in `webView` has drawn, then
    // calls `done` with the failure, if any.
    virtual void writeScreenshot(const std::shared_ptr<platform::WebView>&, const std::filesystem::path&,
        std::function<void(std::optional<platform::Error>)> done)
    {
        done(platform::Error { "trellis-run", 1, "no window to take a screenshot of" });
    }
};

class HeadlessFrontend final : public Frontend {
public:
    HeadlessFrontend(
        const platform::Clock& clock, const platform::UserDefaults& defaults, platform::UrlLoadingSystem& urlLoading)
        : m_loop(clock)
        , m_engine(m_loop, defaults)
    {
        m_engine.urlLoading = &urlLoading;
    }
    ~HeadlessFrontend() override
    {
        if (m_signalWaiter.joinable()) {
            pthread_kill(m_signalWaiter.native_handle(), SIGUSR1);
            m_signalWaiter.join();
        }
    }
    platform::MainLoop& mainLoop() override { return m_loop; }
    platform::WebEngine& webEngine() override { return m_engine; }
    void run() override { m_loop.run(); }
    void quit() override { m_loop.quit(); }
    // The signals are blocked in every thread (main blocks them first).
    void watchTerminationSignals(std::function<void(int)> onSignal) override
    {
        m_signalWaiter = std::thread([this, onSignal = std::move(onSignal)] {
            const sigset_t signals = terminationSignals();
            int signal = 0;
            if (sigwait(&signals, &signal) != 0 || signal == SIGUSR1)
                return;
            m_loop.post([onSignal, signal] { onSignal(signal); });
        });
    }

private:
    std::thread m_signalWaiter;
    platform::ThreadMainLoop m_loop;
    platform::ScriptedWebEngine m_engine;
};

#if TRELLIS_HAVE_WEBKIT
class WebKitFrontend final : public Frontend {
public:
    WebKitFrontend(const platform::UserDefaults& defaults, platform::Log& log, platform::UrlLoadingSystem& urlLoading)
        : m_engine(defaults, log, &urlLoading)
    {
    }
    ~WebKitFrontend() override
    {
        // The windows hold the views' widgets: they go before the engine.
        m_presenter.dismissAll();
        m_window.reset();
    }
    platform::ModalPresenter* modalPresenter() override { return &m_presenter; }
    void dismissModalViews() override { m_presenter.dismissAll(); }
    platform::MainLoop& mainLoop() override { return m_loop; }
    platform::WebEngine& webEngine() override { return m_engine; }
    void run() override { m_loop.run(); }
    void quit() override { m_loop.quit(); }
    void watchTerminationSignals(std::function<void(int)> onSignal) override
    {
        platform::watchTerminationSignals(std::move(onSignal));
    }
    void showWindow(
        std::shared_ptr<platform::View> root, const std::string& title, platform::StatusBar* statusBar) override
    {
        m_window = std::make_unique<platform::GtkViewWindow>(std::move(root), title, statusBar);
        m_window->show();
    }
    void writeScreenshot(const std::shared_ptr<platform::WebView>& webView, const std::filesystem::path& file,
        std::function<void(std::optional<platform::Error>)> done) override
    {
        auto view = std::dynamic_pointer_cast<platform::WebKitWebView>(webView);
        if (!view || !m_window) {
            Frontend::writeScreenshot(webView, file, std::move(done));
            return;
        }
        view->afterNextPaint([this, weakView = std::weak_ptr<platform::WebKitWebView>(view), file,
                                 done = std::move(done)] {
            // The window as it shows: its views, each web view from the
            // engine's own snapshot of its page, and the status bar.
            auto view = weakView.lock();
            if (!view || !m_window) {
                done(platform::Error { "trellis-run", 2, "the web view went away" });
                return;
            }
            done(m_window->writeSnapshotPng(file));
        });
    }

private:
    platform::GLibMainLoop m_loop;
    platform::WebKitEngine m_engine;
    std::unique_ptr<platform::GtkViewWindow> m_window;
    platform::GtkModalPresenter m_presenter { [this] { return m_window ? m_window->window() : nullptr; } };
};
#endif

} // namespace

int main(int argc, char** argv)
{
    // GTK takes its own options out of the arguments first.
    bool windowed = false;
#if TRELLIS_HAVE_WEBKIT
    if (!hasArgument(argc, argv, "--headless"))
        windowed = platform::initializeToolkit(&argc, &argv);
#endif
    if (!windowed) {
        // Blocked in every thread (they inherit the mask); one thread waits
        // for them. The toolkit's threads set masks of their own, so a
        // windowed run takes them through the main loop instead.
        const sigset_t signals = terminationSignals();
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    }
    auto options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
            "usage: trellis-run BUNDLE [--data-dir DIR] [--screenshot FILE] [--exit-after-load] [--headless]\n");
        return 2;
    }
    if (!std::filesystem::is_directory(options->bundle)) {
        std::fprintf(stderr, "trellis-run: %s is not a folder\n", options->bundle.c_str());
        return 2;
    }
    if (!windowed && !options->headless) {
        if (!options->screenshot.empty()) {
            std::fprintf(stderr, "trellis-run: no display to take a screenshot on\n");
            return 2;
        }
        std::fprintf(stderr, "trellis-run: no display, running headless\n");
    }

    platform::SystemClock clock;
    platform::ThreadWorkQueue backgroundQueue;
    platform::StderrLog log;
    platform::ScopedCallbackGuardLog guardLog { log };
    platform::NotificationCenter notifications;
    platform::AppFolders folders { options->dataDir };
    platform::UserDefaults defaults { folders.library() / "Preferences.json" };
    platform::Bundle bundle { options->bundle };
    platform::SystemDevice device;
    platform::UrlLoadingSystem urlLoading { backgroundQueue };
    platform::LocalPhotoLibrary photoLibrary { backgroundQueue, folders.library() / "Photos" };
    // A windowed run hands other applications' URLs to the desktop's handlers.
    std::unique_ptr<platform::Application> application;
    if (windowed)
        application = std::make_unique<platform::DesktopApplication>(log, platform::makeRect(0, 0, 1024, 768));
    else
        application = std::make_unique<trellis::HeadlessApplication>();

    // The one place the web engine is chosen.
    std::unique_ptr<Frontend> frontend;
#if TRELLIS_HAVE_WEBKIT
    if (windowed)
        frontend = std::make_unique<WebKitFrontend>(defaults, log, urlLoading);
#endif
    if (!frontend)
        frontend = std::make_unique<HeadlessFrontend>(clock, defaults, urlLoading);
    const bool endsAfterLoad = !windowed || options->exitAfterLoad;

    platform::Platform services { frontend->mainLoop(), backgroundQueue, clock, log, notifications, defaults, bundle,
        folders, device, *application, frontend->webEngine(), urlLoading, photoLibrary, frontend->modalPresenter() };
    trellis::TRLRuntime runtime { services };
    trellis::BuiltinServices builtins;
#if TRELLIS_HAVE_WEBKIT
    if (windowed) {
        // The social network's login and dialogs show in a window of their own.
        builtins.socialSdk = std::make_shared<social::DesktopSocialSdk>(frontend->mainLoop(), clock, log,
            social::DesktopSettings::fromInfoDictionary(bundle.infoDictionary(), folders.library()),
            std::make_shared<social::WebDialogWindow>(frontend->mainLoop(), "Facebook"));
    }
#endif
    trellis::registerBuiltinPlugins(runtime.pluginClasses(), builtins);
    trellis::AppDelegate appDelegate { runtime };

    int status = 0;
    bool firstLoad = true;
    auto finished
        = notifications.observe(trellis::TRLPageDidLoadNotification, nullptr, [&](const platform::Notification&) {
              if (!std::exchange(firstLoad, false))
                  return;
              if (options->screenshot.empty()) {
                  if (endsAfterLoad)
                      frontend->quit();
                  return;
              }
              auto webView = appDelegate.viewController() ? appDelegate.viewController()->webView() : nullptr;
              frontend->writeScreenshot(webView, options->screenshot, [&](std::optional<platform::Error> failure) {
                  if (failure) {
                      log.format("trellis-run: screenshot failed: {}", failure->localizedDescription);
                      status = 1;
                  } else {
                      log.format("trellis-run: screenshot written to {}", options->screenshot.string());
                  }
                  if (endsAfterLoad)
                      frontend->quit();
              });
          });
    if (endsAfterLoad) {
        frontend->mainLoop().postAfter(kFirstLoadTimeoutSeconds, [&] {
            if (!firstLoad)
                return;
            log.write("trellis-run: no page load finished in time.");
            status = 1;
            frontend->quit();
        });
    }

    frontend->watchTerminationSignals([&](int signal) {
        log.format("trellis-run: ending on signal {}.", signal);
        appDelegate.applicationWillResignActive();
        appDelegate.applicationWillTerminate();
        status = 128 + signal;
        frontend->quit();
    });

    frontend->mainLoop().post([&] {
        if (appDelegate.didFinishLaunching()) {
            status = 1;
            frontend->quit();
            return;
        }
        auto name = bundle.objectForInfoDictionaryKey("CFBundleName");
        std::string title = name && name->is_string() ? name->get<std::string>() : "Trellis";
        frontend->showWindow(appDelegate.window(), title, &application->statusBar());
    });
    frontend->run();
    frontend->dismissModalViews();
    return status;
}
