// SPDX-License-Identifier: MIT
#pragma once
// What trellis-run shows a run in: the main loop, the web engine and the
// window, headless (the scripted engine) or windowed (WebKitGTK in GTK).
#include "platform/Platform.h"
#include "platform/loop/ThreadMainLoop.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/scripted/ScriptedWebView.h"
#if TRELLIS_HAVE_WEBKIT
#include "platform/webkitgtk/GLibMainLoop.h"
#include "platform/webkitgtk/GtkModalPresenter.h"
#include "platform/webkitgtk/GtkViewWindow.h"
#include "platform/webkitgtk/Toolkit.h"
#include "platform/webkitgtk/WebKitEngine.h"
#endif

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>

namespace trellis {

// The signals that end the run, plus the one that wakes the waiting thread
// when the run ends on its own.
inline sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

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
// How long the start waits for the launch image's window to reach the
// display (a window the window manager keeps unmapped never draws), and
// then for it to draw there (a busy machine takes its time; a quiet one a
// few milliseconds).
constexpr double kLaunchWindowMapSeconds = 2;
constexpr double kLaunchWindowDrawSeconds = 10;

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
        m_window->waitUntilDrawn(kLaunchWindowMapSeconds, kLaunchWindowDrawSeconds);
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
        view->afterNextPaint(
            [this, weakView = std::weak_ptr<platform::WebKitWebView>(view), file, done = std::move(done)] {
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

} // namespace trellis
