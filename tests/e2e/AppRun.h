// SPDX-License-Identifier: MIT
#pragma once

#include "AppDelegate.h"
#include "TRLRuntime.h"
#include "platform/foundation/Log.h"
#include "platform/loop/ThreadWorkQueue.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/services/LocalPhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/webkitgtk/DesktopSharing.h"
#include "platform/webkitgtk/GLibMainLoop.h"
#include "platform/webkitgtk/GtkModalPresenter.h"
#include "platform/webkitgtk/GtkViewWindow.h"
#include "platform/webkitgtk/WebKitEngine.h"
#include "support/TestPlatform.h"
#include "support/CapturingLog.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

namespace trellis::test {

// Iterates the main context until `done` answers true or `seconds` pass (the
// watchdog); `done` is asked again at least every 10 ms. Answers `done()`.
// The limit is for a machine busy with other work: what is waited for
// comes in a fraction of it on a quiet one.
bool spinUntil(const std::function<bool()>& done, double seconds = 60);

// A bundle written into a temporary folder: config.xml, Info.plist and the
// given www files, plus the page's bridge script (js/trellis.js).
class TestBundle {
public:
    TestBundle(const std::string& configXml, const std::map<std::string, std::string>& wwwFiles);
    const std::filesystem::path& path() const { return m_folder.path(); }
    // Writes a file at the top of the bundle (beside config.xml).
    void writeFile(const std::string& relative, const std::string& contents) const
    {
        m_folder.write(relative, contents);
    }
    // The config.xml of a bundle with the device plugin; `extra` goes inside <widget>.
    static std::string config(const std::string& extra);

private:
    platform::TemporaryFolder m_folder;
};

// One application run in WebKitGTK, as trellis-run makes it: every platform
// service, the runtime with the built-in plugins, the app delegate and a
// shown window over its window view. Main thread; GTK initialised.
class AppRun {
public:
    explicit AppRun(const std::filesystem::path& bundle);
    ~AppRun();
    AppRun(const AppRun&) = delete;
    AppRun& operator=(const AppRun&) = delete;

    // Launches and shows the window over the app delegate's window view, with
    // the status bar drawn at its top; the page is still loading.
    ::testing::AssertionResult launch();
    // Launches and waits for the first page-load notification.
    ::testing::AssertionResult launchAndWaitForLoad();
    platform::GtkViewWindow& window() { return *m_window; }

    AppDelegate& app() { return *m_app; }
    // Plugin classes registered here before the launch replace the built-in ones.
    TRLRuntime& runtime() { return *m_runtime; }
    std::shared_ptr<platform::WebView> webView();
    std::string evaluate(const std::string& script);
    // Waits until the script evaluates to `expected`.
    ::testing::AssertionResult waitForScript(
        const std::string& script, const std::string& expected = "true", double seconds = 60);

    int pageLoads() const { return m_pageLoads; }
    platform::CapturingLog& log() { return m_log; }
    platform::FakeApplication& application() { return m_application; }
    platform::GtkModalPresenter& presenter() { return *m_presenter; }
    platform::LocalPhotoLibrary& photoLibrary() { return *m_photoLibrary; }
    // The desktop's sharing services; photos go to the run's "Pictures" folder.
    platform::DesktopSharingServices& sharing() { return *m_sharing; }
    std::filesystem::path picturesFolder() const { return m_data.path() / "Pictures"; }
    // The application's window, once launched.
    GtkWidget* windowWidget() const;
    platform::WebKitEngine& engine() { return *m_engine; }

private:
    platform::TemporaryFolder m_data;
    platform::CapturingLog m_log;
    platform::GLibMainLoop m_loop;
    platform::SystemClock m_clock;
    platform::NotificationCenter m_notifications;
    platform::AppFolders m_folders;
    platform::UserDefaults m_defaults;
    platform::Bundle m_bundle;
    platform::SystemDevice m_device;
    platform::FakeApplication m_application;
    std::unique_ptr<platform::ThreadWorkQueue> m_backgroundQueue;
    std::unique_ptr<platform::UrlLoadingSystem> m_urlLoading;
    std::unique_ptr<platform::LocalPhotoLibrary> m_photoLibrary;
    std::unique_ptr<platform::WebKitEngine> m_engine;
    std::unique_ptr<platform::DesktopSharingServices> m_sharing;
    std::unique_ptr<platform::Platform> m_platform;
    std::unique_ptr<TRLRuntime> m_runtime;
    std::unique_ptr<AppDelegate> m_app;
    std::unique_ptr<platform::GtkViewWindow> m_window;
    std::unique_ptr<platform::GtkModalPresenter> m_presenter;
    platform::NotificationCenter::Observation m_loads;
    int m_pageLoads { 0 };
};

// How many lines of the run's log begin with `prefix`.
std::size_t linesStarting(AppRun& run, std::string_view prefix);

// Fails the test, saying why, without a display.
class EndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    static bool s_hasDisplay;
};

// A table of end-to-end cases of which each is a test of its own: one CTest
// entry, with its own time limit, per case (a case may start the app several
// times). `Case` is a text naming the case or a struct with a `name`.
template <typename Case>
class EndToEndCases : public EndToEndTest, public ::testing::WithParamInterface<Case> { };

// The case's name as a test name: its words joined, each capitalised
// ("cut short" -> "CutShort").
std::string caseTestName(const std::string& name);
struct CaseTestName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        if constexpr (std::is_convertible_v<Case, std::string>)
            return caseTestName(info.param);
        else
            return caseTestName(info.param.name);
    }
};

std::filesystem::path exampleBundle();

// A script for AppRun::evaluate that records the callback ids the native side
// answers in the page (in window.answered).
inline constexpr const char* kRecordAnswers = "window.answered = [];"
                                              "var m = trellis.require('trellis/exec'), callback = m.nativeCallback;"
                                              "m.nativeCallback = function (id) { answered.push(id);"
                                              "  return callback.apply(this, arguments); }; 1";

} // namespace trellis::test
