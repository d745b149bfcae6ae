// SPDX-License-Identifier: MIT
// One owner, `Run`, holds everything of a run and takes it down in order:
// the main loop is closed (later posts do nothing), the background work
// (loads, batch parsing, the terminate backup) finishes and its threads are
// joined, and only then do the app, the runtime and the engine go away.
#include "Run.h"

#include "AppDelegate.h"
#include "BuiltinPlugins.h"
#include "DesktopLifeCycle.h"
#include "HeadlessApplication.h"
#include "LaunchImageView.h"
#include "MainViewController.h"
#include "RunFrontend.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "platform/Platform.h"
#include "platform/foundation/CallbackGuard.h"
#include "platform/foundation/DatabaseFile.h"
#include "platform/loop/ClosableMainLoop.h"
#include "platform/loop/ThreadWorkQueue.h"
#include "platform/net/Url.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/services/LocalPhotoLibrary.h"
#include "platform/ui/DesktopApplication.h"
#include "platform/ui/DesktopInstance.h"
#include "platform/ui/DesktopMemoryMonitor.h"
#if TRELLIS_HAVE_WEBKIT
#include "platform/webkitgtk/DesktopSharing.h"
#include "sdk/social/DesktopSocialSdk.h"
#include "sdk/social/webkitgtk/WebDialogWindow.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace trellis {

namespace {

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
            m_sharing = std::make_unique<platform::DesktopSharingServices>(
                *m_application, *m_mainLoop, m_backgroundQueue, platform::FolderPhotoAlbum::userPicturesFolder(),
                m_folders.mailAttachments(), [windowedFrontend] { return windowedFrontend->window(); }, m_log);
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
        m_mainLoop->postAfter(m_options.loadTimeout.value_or(kDefaultLoadTimeoutSeconds), [this] {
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

int runApplication(const RunOptions& options, bool windowed, platform::DesktopInstance* instance)
{
    Run run(options, windowed, instance);
    return run.exec();
}

} // namespace trellis
