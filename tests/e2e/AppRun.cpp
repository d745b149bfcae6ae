// SPDX-License-Identifier: MIT
#include "AppRun.h"
#include "ChildRun.h"

#include "BuiltinPlugins.h"
#include "MainViewController.h"
#include "TRLPlugin.h"
#include "platform/loop/ThreadWorkQueue.h"
#include "platform/net/UrlLoadingSystem.h"
#include "platform/services/LocalPhotoLibrary.h"
#include "platform/webkitgtk/Toolkit.h"
#include "support/display/ShownWindow.h"

#include <fstream>
#include <glib.h>
#include <sstream>

namespace trellis::test {

// The watchdog writes through a pointer to the local `expired`, so it must be gone before this
// frame returns; the 10 ms tick keeps the blocking iteration from sleeping past a change nobody
// signals.
bool spinUntil(const std::function<bool()>& done, double seconds)
{
    bool expired = false;
    // Seconds become whole milliseconds: the default 60 gives 60000, and anything under 0.001
    // gives 0, which fires on the first iteration.
    guint watchdog = g_timeout_add(
        static_cast<guint>(seconds * 1000),
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            // GLib drops a source that answers G_SOURCE_REMOVE, so once `expired` is true the id
            // is no longer valid for g_source_remove.
            return G_SOURCE_REMOVE;
        },
        &expired);
    // Page state changes in the web process wake nothing here: look again
    // on every tick.
    guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // `done` is tried before every blocking iteration, so a condition already true costs no
    // iteration at all.
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    // Only a watchdog that has not fired is still attached; removing a fired one would name a
    // source GLib has already dropped.
    if (!expired)
        g_source_remove(watchdog);
    // Asked once more, so a condition met during the iteration in which the watchdog fired still
    // counts as success.
    return done();
}

std::filesystem::path exampleBundle()
{
    // Read in place from the source tree through the TRELLIS_SOURCE_DIR macro, so tests see the
    // example exactly as it is checked in.
    return std::filesystem::path(TRELLIS_SOURCE_DIR) / "examples" / "hello";
}

TestBundle::TestBundle(const std::string& configXml, const std::map<std::string, std::string>& wwwFiles)
{
    m_folder.write("config.xml", configXml);
    m_folder.write("Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>CFBundleName</key><string>Test</string></dict></plist>");
    // If the script cannot be opened, nothing is streamed and www/trellis.js is written empty
    // rather than the constructor failing.
    std::ifstream script(std::filesystem::path(TRELLIS_SOURCE_DIR) / "js" / "trellis.js");
    std::stringstream text;
    text << script.rdbuf();
    m_folder.write("www/trellis.js", text.str());
    // Written after the bridge script, so a www file named "trellis.js" replaces the copied one.
    for (const auto& [name, contents] : wwwFiles)
        m_folder.write("www/" + name, contents);
}

std::string TestBundle::config(const std::string& extra)
{
    // With `extra` empty the widget holds only the Device feature, e.g. config("") declares
    // TRLDevice and nothing else.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><widget id=\"org.trellis.test\" version=\"1.0.0\">"
           "<feature name=\"Device\"><param name=\"ios-package\" value=\"TRLDevice\" /></feature>"
        + extra + "</widget>";
}

// m_folders and m_defaults are built from m_data's path, which needs m_data declared before them;
// the queue is made first because the URL loading system and photo library take it by reference.
AppRun::AppRun(const std::filesystem::path& bundle)
    : m_folders(m_data.path())
    , m_defaults(m_data.path() / "Library" / "Preferences.json")
    , m_bundle(bundle)
{
    m_application.mainScreen().setBounds(platform::makeRect(0, 0, 800, 600));
    m_backgroundQueue = std::make_unique<platform::ThreadWorkQueue>();
    m_urlLoading = std::make_unique<platform::UrlLoadingSystem>(*m_backgroundQueue);
    m_photoLibrary = std::make_unique<platform::LocalPhotoLibrary>(*m_backgroundQueue);
    m_engine = std::make_unique<platform::WebKitEngine>(m_defaults, m_log, m_urlLoading.get());
    m_platform = std::make_unique<platform::Platform>(
        platform::Platform { m_loop, *m_backgroundQueue, m_clock, m_log, m_notifications, m_defaults, m_bundle,
            m_folders, m_device, m_application, *m_engine, *m_urlLoading, *m_photoLibrary });
    m_sharing = std::make_unique<platform::DesktopSharingServices>(m_application, m_loop, *m_backgroundQueue,
        picturesFolder(), m_folders.mailAttachments(), [this] { return windowWidget(); }, m_log);
    m_platform->sharing = &m_sharing->services();
    // The window is looked up on each use because it exists only after launch(); before that the
    // presenter gets nullptr.
    m_presenter = std::make_unique<platform::GtkModalPresenter>([this] { return m_window ? m_window->window() : nullptr; });
    m_platform->modalPresenter = m_presenter.get();
    m_runtime = std::make_unique<TRLRuntime>(*m_platform);
    registerBuiltinPlugins(m_runtime->pluginClasses());
    m_app = std::make_unique<AppDelegate>(*m_runtime);
    // The observation's count is what pageLoads() and launchAndWaitForLoad read.
    m_loads = m_notifications.observe(
        TRLPageDidLoadNotification, nullptr, [this](const platform::Notification&) { ++m_pageLoads; });
}

AppRun::~AppRun()
{
    // The windows hold the web views' widgets; the host holds the web view.
    m_presenter.reset();
    m_window.reset();
    m_app.reset();
    m_runtime.reset();
    // Loads still running post to the main loop and use the log: end them
    // while both are here.
    m_backgroundQueue.reset();
    m_sharing.reset();
    m_engine.reset();
    // Answers already posted find their requests finished or cancelled.
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

::testing::AssertionResult AppRun::launch()
{
    // On failure no window is made, so windowWidget() keeps answering nullptr.
    if (auto error = m_app->didFinishLaunching())
        return ::testing::AssertionFailure() << "launch failed: " << error->message;
    m_window = std::make_unique<platform::GtkViewWindow>(
        m_app->window(), "test", &m_application.statusBar(), &m_application.mainScreen());
    m_window->show();
    // Tests read what the window shows, whatever other tests' windows do.
    platform::test::keepShownPixels(m_window->window());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AppRun::launchAndWaitForLoad()
{
    if (auto launched = launch(); !launched)
        return launched;
    // Any count above zero ends the wait; tests check for exactly one load themselves.
    if (!spinUntil([&] { return m_pageLoads > 0; }, kEngineStartSeconds))
        return ::testing::AssertionFailure() << "no page load finished";
    return ::testing::AssertionSuccess();
}

GtkWidget* AppRun::windowWidget() const
{
    return m_window ? m_window->window() : nullptr;
}

std::shared_ptr<platform::WebView> AppRun::webView()
{
    // Before launch there is no view controller, so evaluate answers "".
    return m_app->viewController() ? m_app->viewController()->webView() : nullptr;
}

std::string AppRun::evaluate(const std::string& script)
{
    auto view = webView();
    // An empty answer cannot be told apart from a script that evaluates to "".
    return view ? view->stringByEvaluatingJavaScriptFromString(script) : std::string();
}

::testing::AssertionResult AppRun::waitForScript(const std::string& script, const std::string& expected, double seconds)
{
    std::string last;
    // `last` keeps the final answer for the message, e.g. "hello.answers answered '0', not '1'".
    if (spinUntil([&] { return (last = evaluate(script)) == expected; }, seconds))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << script << " answered '" << last << "', not '" << expected << "'";
}

bool EndToEndTest::s_hasDisplay = false;

void EndToEndTest::SetUpTestSuite()
{
    // Initialised once per suite; SetUp turns a missing display into a failure for each test.
    s_hasDisplay = platform::initializeToolkit(nullptr, nullptr);
}

std::string caseTestName(const std::string& name)
{
    std::string result;
    bool wordStart = true;
    for (char c : name) {
        // Only ASCII letters and digits are kept; every other byte ends a word and is dropped.
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) {
            wordStart = true;
            continue;
        }
        // Only a lowercase letter at a word start is raised; digits and capitals stay as they are,
        // so "x-2y" gives "X2y".
        result += wordStart && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        wordStart = false;
    }
    return result;
}

void EndToEndTest::SetUp()
{
    // A fatal failure in SetUp keeps gtest from running the test body.
    if (!s_hasDisplay)
        FAIL() << "no display: run these tests through ctest (it starts Xvfb for them) or under xvfb-run";
}

std::size_t linesStarting(AppRun& run, std::string_view prefix)
{
    std::size_t count = 0;
    for (const auto& line : run.log().lines())
        count += line.starts_with(prefix);
    return count;
}

} // namespace trellis::test
