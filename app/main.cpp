// SPDX-License-Identifier: MIT
// trellis-run BUNDLE [URL] [--data-dir DIR] [--screenshot FILE] [--exit-after-load] [--headless] [--page-console]
//
// Starts the application in BUNDLE (config.xml, Info.plist, www/) and logs
// to standard error. By default the page runs in WebKitGTK in a window that
// shows the application's window and its views. `--headless` (or no display)
// runs the page on the scripted engine and ends after the first page load.
// `--screenshot FILE` writes a PNG of the window once the first page load
// has finished and the page has drawn; `--exit-after-load` ends the program
// then. `--help` prints the usage and the exit statuses.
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
// One owner, `Run`, holds everything of a run and takes it down in order:
// the main loop is closed (later posts do nothing), the background work
// (loads, batch parsing, the terminate backup) finishes and its threads are
// joined, and only then do the app, the runtime and the engine go away.
#include "AppDelegate.h"
#include "BuiltinPlugins.h"
#include "DesktopLifeCycle.h"
#include "HeadlessApplication.h"
#include "LaunchImageView.h"
#include "MainViewController.h"
#include "RunOptions.h"
#include "TRLConfigParser.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "platform/Platform.h"
#include "platform/foundation/CallbackGuard.h"
#include "platform/foundation/DatabaseFile.h"
#include "platform/loop/ClosableMainLoop.h"
#include "platform/loop/ThreadMainLoop.h"
#include "platform/loop/ThreadWorkQueue.h"
#include "platform/net/Url.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/scripted/ScriptedWebView.h"
#include "platform/services/LocalPhotoLibrary.h"
#include "platform/ui/DesktopApplication.h"
#include "platform/ui/DesktopInstance.h"
#include "platform/ui/DesktopMemoryMonitor.h"
#if TRELLIS_HAVE_WEBKIT
#include "platform/webkitgtk/DesktopSharing.h"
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glib.h>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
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
    // What happens to the application's window: a close request, its focus,
    // iconified or withdrawn (hidden) and shown again.
    struct WindowEvents {
        std::function<void()> closeRequested;
        std::function<void(bool)> focusChanged;
        std::function<void(bool)> hiddenChanged;
    };
    // Shows the application's window (its root view), reporting its events.
    // The window is the application's screen: its size becomes the screen's.
    virtual void showWindow(
        std::shared_ptr<platform::View>, const std::string&, platform::StatusBar*, platform::Screen*, WindowEvents)
    {
    }
    // Brings the window to the front (another launch asked for the app).
    virtual void presentWindow() { }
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
// How long the start waits for the launch image's window to draw: a window
// the window manager keeps unmapped may never draw.
constexpr double kLaunchWindowDrawSeconds = 0.5;

class WebKitFrontend final : public Frontend {
public:
    WebKitFrontend(const platform::UserDefaults& defaults, platform::Log& log, platform::UrlLoadingSystem& urlLoading,
        const platform::WebsiteDataFolders& dataFolders)
        : m_engine(defaults, log, &urlLoading, dataFolders)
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
    platform::WebKitEngine& engine() { return m_engine; }
    void run() override { m_loop.run(); }
    void quit() override { m_loop.quit(); }
    void watchTerminationSignals(std::function<void(int)> onSignal) override
    {
        platform::watchTerminationSignals(std::move(onSignal));
    }
    // The application's window, once shown.
    GtkWidget* window() const { return m_window ? m_window->window() : nullptr; }
    // Shows the window at once with `launch` and lets it draw, while the
    // application's views and the engine are still to be made; a close
    // request meanwhile calls `closeRequested`. `showWindow` puts the
    // application's views into the same window.
    void showLaunchWindow(std::shared_ptr<platform::View> launch, const std::string& title, platform::Screen* screen,
        std::function<void()> closeRequested)
    {
        m_window = std::make_unique<platform::GtkViewWindow>(std::move(launch), title, nullptr, screen);
        m_window->setEvents({ std::move(closeRequested), {}, {} });
        m_window->show();
        m_window->waitUntilDrawn(kLaunchWindowDrawSeconds);
    }
    void showWindow(std::shared_ptr<platform::View> root, const std::string& title, platform::StatusBar* statusBar,
        platform::Screen* screen, WindowEvents events) override
    {
        if (m_window)
            m_window->setRoot(std::move(root), title, statusBar);
        else
            m_window = std::make_unique<platform::GtkViewWindow>(std::move(root), title, statusBar, screen);
        m_window->setEvents(
            { std::move(events.closeRequested), std::move(events.focusChanged), std::move(events.hiddenChanged) });
        m_window->show();
    }
    void presentWindow() override
    {
        if (m_window)
            m_window->present();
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

// Seconds background work (the terminate backup among it) may still take
// once the main loop has stopped.
constexpr double kBackgroundGraceSeconds = 60.0;

// Everything of one run, made in dependency order and taken down in the
// order the header comment describes.
class Run {
public:
    Run(const trellis::RunOptions& options, bool windowed, platform::DesktopInstance* instance)
        : m_options(options)
        , m_instance(instance)
        , m_folders(options.dataDir)
        , m_defaults(m_folders.library() / "Preferences.json")
        , m_bundle(options.bundle)
        , m_urlLoading(m_backgroundQueue)
        , m_photoLibrary(m_backgroundQueue, m_folders.library() / "Photos")
    {
        if (!m_defaults.loadError().empty())
            m_log.format("trellis-run: {}", m_defaults.loadError());
        // The engine keeps the cookies in "cookies.sqlite" of its data folder
        // and goes on in memory only when that is damaged: a damaged store
        // is set aside for a new one, which its owner alone may read.
        platform::preparePrivateDatabase(m_folders.webKitData() / "cookies.sqlite", "cookie store", m_log);
        // A windowed run hands other applications' URLs to the desktop's handlers.
        if (windowed) {
            // The window's first size; from then on the screen is what the window is.
            m_application = std::make_unique<platform::DesktopApplication>(m_log, platform::makeRect(0, 0, 1024, 768));
            m_application->mainScreen().setInterfaceSize(1024, 768);
        } else
            m_application = std::make_unique<trellis::HeadlessApplication>();
            // The one place the web engine is chosen.
#if TRELLIS_HAVE_WEBKIT
        if (windowed) {
            auto frontend = std::make_unique<WebKitFrontend>(m_defaults, m_log, m_urlLoading,
                platform::WebsiteDataFolders { m_folders.webKitData(), m_folders.webKitCache() });
            if (options.pageConsole) {
                frontend->engine().setWritesPageConsole(true);
                m_log.write("trellis-run: the pages' console messages and uncaught errors are written here "
                            "(\"CONSOLE ...\" lines)");
            }
            if (auto launch = trellis::makeLaunchImageView(m_bundle, m_application->mainScreen())) {
                frontend->showLaunchWindow(std::move(launch), trellis::AppDelegate::windowTitle(m_bundle),
                    &m_application->mainScreen(), [this] { m_closedWhileLaunching = true; });
            }
            m_frontend = std::move(frontend);
        }
#endif
        if (!m_frontend)
            m_frontend = std::make_unique<HeadlessFrontend>(m_clock, m_defaults, m_urlLoading);
        m_endsAfterLoad = !windowed || options.exitAfterLoad;
        m_mainLoop = std::make_unique<platform::ClosableMainLoop>(m_frontend->mainLoop());
        m_services = std::make_unique<platform::Platform>(
            platform::Platform { *m_mainLoop, m_backgroundQueue, m_clock, m_log, m_notifications, m_defaults, m_bundle,
                m_folders, m_device, *m_application, m_frontend->webEngine(), m_urlLoading, m_photoLibrary });
#if TRELLIS_HAVE_WEBKIT
        // Sharing through the desktop's own ways: its windows stand over the
        // application's window; photos go to the user's pictures folder.
        if (auto* windowedFrontend = dynamic_cast<WebKitFrontend*>(m_frontend.get())) {
            m_sharing = std::make_unique<platform::DesktopSharingServices>(*m_application, *m_mainLoop,
                m_backgroundQueue, platform::FolderPhotoAlbum::userPicturesFolder(), m_folders.temporary(),
                [windowedFrontend] { return windowedFrontend->window(); }, m_log);
            m_services->sharing = &m_sharing->services();
        }
#endif
        m_services->modalPresenter = m_frontend->modalPresenter();
        m_runtime = std::make_unique<trellis::TRLRuntime>(*m_services);
        trellis::BuiltinServices builtins;
#if TRELLIS_HAVE_WEBKIT
        if (windowed) {
            // The social network's login and dialogs show in a window of their own.
            builtins.socialSdk = std::make_shared<social::DesktopSocialSdk>(*m_mainLoop, m_clock, m_log,
                social::DesktopSettings::fromInfoDictionary(m_bundle.infoDictionary(), m_folders.library()),
                std::make_shared<social::WebDialogWindow>(*m_mainLoop, "Facebook"));
        }
#endif
        trellis::registerBuiltinPlugins(m_runtime->pluginClasses(), builtins);
        m_appDelegate = std::make_unique<trellis::AppDelegate>(*m_runtime);
        if (windowed) {
            m_lifeCycle = std::make_unique<trellis::DesktopLifeCycle>(
                trellis::DesktopLifeCycle::Calls { [this] { m_appDelegate->applicationWillResignActive(); },
                    [this] { m_appDelegate->applicationDidEnterBackground(); },
                    [this] { m_appDelegate->applicationWillEnterForeground(); },
                    [this] { m_appDelegate->applicationDidBecomeActive(); } });
            m_memoryMonitor = std::make_unique<platform::DesktopMemoryMonitor>([this] {
                if (m_ending)
                    return;
                m_log.write("trellis-run: the desktop is low on memory.");
                m_appDelegate->applicationDidReceiveMemoryWarning();
            });
        }
        if (instance)
            instance->setActivateHandler([this] { m_frontend->presentWindow(); });
    }

    ~Run()
    {
        if (m_instance) {
            // Later launches find nothing of this run to hand their URLs to.
            m_instance->setOpenHandler({});
            m_instance->setActivateHandler({});
        }
        m_memoryMonitor.reset();
        m_lifeCycle.reset();
        m_finished = {};
        // Tasks still waiting for the main loop are dropped now, while what
        // they hold may still be released safely; later posts do nothing.
        m_mainLoop->close();
        finishBackgroundWork();
        m_appDelegate.reset();
        // The host's and the plugins' tear-down may have queued work too.
        finishBackgroundWork();
        m_backgroundQueue.stop();
        m_runtime.reset();
#if TRELLIS_HAVE_WEBKIT
        m_sharing.reset();
#endif
        m_services.reset();
        m_frontend.reset();
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    int exec()
    {
        watchFirstLoad();
        m_frontend->watchTerminationSignals([this](int signal) {
            if (m_ending)
                return;
            m_log.format("trellis-run: ending on signal {}.", signal);
            end(128 + signal);
        });
        m_mainLoop->post([this] {
            if (m_closedWhileLaunching) {
                // The user closed the launch image's window: the app never starts.
                m_log.write("trellis-run: the window was closed.");
                m_frontend->quit();
                return;
            }
            if (m_appDelegate->didFinishLaunching()) {
                // Web storage that could not be moved into place makes the
                // data folder unusable; anything else is a failed start.
                auto host = m_appDelegate->viewController();
                m_status = host && host->storageError() ? 2 : 1;
                if (m_status == 2)
                    m_log.format("trellis-run: the data folder {} is unusable: {}.", m_options.dataDir.string(),
                        host->storageError()->message);
                m_frontend->quit();
                return;
            }
            Frontend::WindowEvents events;
            events.closeRequested = [this] {
                if (m_ending)
                    return;
                m_log.write("trellis-run: the window was closed.");
                end(0);
            };
            if (m_lifeCycle) {
                events.focusChanged = [this](bool focused) { m_lifeCycle->focusChanged(focused); };
                events.hiddenChanged = [this](bool hidden) { m_lifeCycle->hiddenChanged(hidden); };
            }
            m_frontend->showWindow(m_appDelegate->window(), m_appDelegate->windowTitle(), &m_application->statusBar(),
                &m_application->mainScreen(), std::move(events));
            if (!m_options.url.empty())
                openUrl(m_options.url);
            // Later launches of the app: their URL is opened here, and the
            // window comes to the front. What they handed over while the app
            // was starting was kept, and comes now, after the launch URL.
            if (m_instance) {
                m_instance->setOpenHandler([this](const std::string& url) {
                    m_frontend->presentWindow();
                    openUrl(url);
                });
            }
        });
        m_frontend->run();
        m_frontend->dismissModalViews();
        return m_status;
    }

private:
    // Ends the run as the system ends an application: it resigns active and
    // terminates (the temporary folder is emptied, the plugins' terminate
    // work runs), then the loop stops. Once only.
    void end(int status)
    {
        if (std::exchange(m_ending, true))
            return;
        if (m_lifeCycle)
            m_lifeCycle->end();
        m_appDelegate->applicationWillResignActive();
        m_appDelegate->applicationWillTerminate();
        m_status = status;
        m_frontend->quit();
    }

    // An URL the app is opened with.
    void openUrl(const std::string& text)
    {
        if (m_ending)
            return;
        // Another launch may hand over text that is no URL as it stands.
        auto url = platform::Url::parse(platform::percentEscapeForUrl(text));
        if (!url) {
            m_log.format("trellis-run: cannot open the app with \"{}\": not a URL.", text);
            return;
        }
        m_appDelegate->openURL(url);
    }

    void watchFirstLoad()
    {
        m_finished = m_notifications.observe(
            trellis::TRLPageDidLoadNotification, nullptr, [this](const platform::Notification&) {
                if (!std::exchange(m_firstLoad, false))
                    return;
                // What loaded stands in for a start page that is not there.
                auto startHost = m_appDelegate->viewController();
                if (m_endsAfterLoad && startHost && startHost->startPageMissing()) {
                    m_log.write("trellis-run: the start page could not be loaded.");
                    m_status = 1;
                }
                if (m_options.screenshot.empty()) {
                    if (m_endsAfterLoad)
                        m_frontend->quit();
                    return;
                }
                auto host = m_appDelegate->viewController();
                m_frontend->writeScreenshot(host ? host->webView() : nullptr, m_options.screenshot,
                    [this](std::optional<platform::Error> failure) {
                        if (failure) {
                            m_log.format("trellis-run: screenshot failed: {}", failure->localizedDescription);
                            m_status = 1;
                        } else {
                            m_log.format("trellis-run: screenshot written to {}", m_options.screenshot.string());
                        }
                        if (m_endsAfterLoad)
                            m_frontend->quit();
                    });
            });
        if (!m_endsAfterLoad)
            return;
        m_mainLoop->postAfter(kFirstLoadTimeoutSeconds, [this] {
            if (!m_firstLoad)
                return;
            m_log.write("trellis-run: no page load finished in time.");
            m_status = 1;
            m_frontend->quit();
        });
    }

    // Waits for the background work; work that outlasts the grace time is
    // cut short: the program ends at once, without tearing down what that
    // work still uses (the backup writes staged copies, so a cut leaves the
    // previous backup in place).
    void finishBackgroundWork()
    {
        if (m_backgroundQueue.waitUntilIdle(kBackgroundGraceSeconds))
            return;
        m_log.format(
            "trellis-run: background work still running after {} s; ending without it.", kBackgroundGraceSeconds);
        std::fflush(nullptr);
        std::_Exit(m_status);
    }

    const trellis::RunOptions& m_options;
    platform::DesktopInstance* m_instance;
    platform::SystemClock m_clock;
    platform::StderrLog m_log;
    platform::ScopedCallbackGuardLog m_guardLog { m_log };
    // Stopped and joined in ~Run before anything its tasks use goes away.
    platform::ThreadWorkQueue m_backgroundQueue;
    platform::NotificationCenter m_notifications;
    platform::AppFolders m_folders;
    platform::UserDefaults m_defaults;
    platform::Bundle m_bundle;
    platform::SystemDevice m_device;
    platform::UrlLoadingSystem m_urlLoading;
    platform::LocalPhotoLibrary m_photoLibrary;
    std::unique_ptr<platform::Application> m_application;
    std::unique_ptr<Frontend> m_frontend;
    std::unique_ptr<platform::ClosableMainLoop> m_mainLoop;
    std::unique_ptr<platform::Platform> m_services;
#if TRELLIS_HAVE_WEBKIT
    std::unique_ptr<platform::DesktopSharingServices> m_sharing;
#endif
    std::unique_ptr<trellis::TRLRuntime> m_runtime;
    std::unique_ptr<trellis::AppDelegate> m_appDelegate;
    std::unique_ptr<trellis::DesktopLifeCycle> m_lifeCycle;
    std::unique_ptr<platform::DesktopMemoryMonitor> m_memoryMonitor;
    platform::NotificationCenter::Observation m_finished;
    bool m_ending { false };
    bool m_closedWhileLaunching { false };
    bool m_endsAfterLoad { true };
    bool m_firstLoad { true };
    int m_status { 0 };
};

} // namespace

// GCC says so with __SANITIZE_ADDRESS__, Clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TRELLIS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELLIS_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(TRELLIS_ADDRESS_SANITIZER)
// The sanitizer build runs apps by hand too: memory the toolkit keeps for
// the process's life (font caches, the accessibility and session buses, the
// script engine's static data) is not ours to free, so it is no leak report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libatspi.so\n"
           "leak:libdbus-1.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}

// The suppressions name libraries, so a leak's stack must reach into them:
// the fast unwinder stops at the first library built without frame
// pointers (a leak of the accessibility bridge showed only g_malloc).
extern "C" const char* __lsan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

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
        const sigset_t signals = terminationSignals();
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

    Run run(options, windowed, instance.get());
    return run.exec();
}
