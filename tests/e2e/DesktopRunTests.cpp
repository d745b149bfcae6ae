// SPDX-License-Identifier: MIT
// trellis-run on a desktop of the test's own, driven as a user and the
// window manager drive it: closing and iconifying its window, opening it
// with URLs (the command line, a second launch), its data folder and its
// cookies.
#include "AppRun.h"
#include "ChildRun.h"
#include "platform/ui/DesktopInstance.h"
#include "support/loopback/LoopbackServer.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gio/gio.h>
#include <sys/stat.h>

namespace trellis::test {

namespace {

namespace fs = std::filesystem;

// The page tells the server each document event it hears, and each URL its
// handleOpenURL gets, as a request "/ev?n=<order>&e=<event>".
std::string reportingPage(const LoopbackServer& server)
{
    return "<html><body><script src='trellis.js'></script><script>"
           "var order = 0;"
           "function tell(e) { new Image().src = '"
        + server.baseUrl()
        + "ev?n=' + (order++) + '&e=' + encodeURIComponent(e); }"
          "function handleOpenURL(url) { tell('open ' + url); }"
          "document.addEventListener('deviceready', function () {"
          "  ['pause', 'resume', 'active', 'resign'].forEach(function (e) {"
          "    document.addEventListener(e, function () { tell(e); }); });"
          "  tell('deviceready');"
          "});"
          "</script>events</body></html>";
}

std::string configWithId(const std::string& id, const std::string& extra = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><widget" + (id.empty() ? std::string() : " id=\"" + id + "\"")
        + " version=\"1.0.0\"><access origin=\"*\" />"
          "<feature name=\"Device\"><param name=\"ios-package\" value=\"TRLDevice\" /></feature>"
        + extra + "</widget>";
}

// What the page has told the server, in the page's order.
std::vector<std::string> heard(const LoopbackServer& server)
{
    std::vector<std::pair<int, std::string>> events;
    for (const auto& request : server.requestsTo("/ev")) {
        gchar** parts = g_strsplit(request.query.c_str(), "&", -1);
        int order = -1;
        std::string event;
        for (gchar** part = parts; *part; ++part) {
            std::string text = *part;
            if (text.starts_with("n="))
                order = std::atoi(text.c_str() + 2);
            else if (text.starts_with("e=")) {
                gchar* unescaped = g_uri_unescape_string(text.c_str() + 2, nullptr);
                event = unescaped ? unescaped : "";
                g_free(unescaped);
            }
        }
        g_strfreev(parts);
        events.emplace_back(order, event);
    }
    std::sort(events.begin(), events.end());
    std::vector<std::string> result;
    for (auto& [order, event] : events)
        result.push_back(event);
    return result;
}

std::string joined(const std::vector<std::string>& events)
{
    std::string text;
    for (const auto& event : events)
        text += (text.empty() ? "" : ",") + event;
    return text;
}

// Waits until the page has told `event` (watchdog: `seconds`).
::testing::AssertionResult waitToHear(
    const LoopbackServer& server, const std::string& event, double seconds = kEngineStartSeconds)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(seconds * 1e6);
    do {
        auto events = heard(server);
        if (std::find(events.begin(), events.end(), event) != events.end())
            return ::testing::AssertionSuccess();
        g_usleep(20 * 1000);
    } while (g_get_monotonic_time() < deadline);
    return ::testing::AssertionFailure() << "the page did not tell " << event << "; it told: " << joined(heard(server));
}

unsigned modeOf(const fs::path& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

} // namespace

// The window manager's close request ends the run as SIGTERM does (the
// page resigns, the temporary folder is emptied) and the program exits 0; a
// second close while it ends changes nothing.
TEST(DesktopRun, ClosingTheWindowEndsTheRunThroughTheTerminatePath)
{
    DesktopSession desktop({ .windowManager = true });
    ASSERT_TRUE(desktop.ready());
    LoopbackServer server;
    TestBundle bundle(configWithId("org.trellis.close"), { { "index.html", reportingPage(server) } });
    platform::TemporaryFolder data;
    platform::AppFolders folders(data.path());
    ChildRun run({ bundle.path().string(), "--data-dir", data.path().string() }, desktop.environment());
    ASSERT_TRUE(waitToHear(server, "deviceready")) << run.output();
    std::ofstream(folders.temporary() / "left-over") << "x";
    const std::string window = desktop.waitForWindowOf(run.pid());
    ASSERT_FALSE(window.empty()) << run.output();

    ASSERT_TRUE(desktop.tool({ "wmctrl", "-i", "-c", window }));
    desktop.tool({ "wmctrl", "-i", "-c", window });
    const auto status = run.waitFor(60);
    ASSERT_TRUE(status) << "the run goes on after its window was closed:\n" << run.output();
    EXPECT_TRUE(endedCleanly(run, *status, 0));
    EXPECT_NE(run.output().find("trellis-run: the window was closed."), std::string::npos);
    EXPECT_FALSE(fs::exists(folders.temporary() / "left-over")) << "the terminate work did not run";
}

// Iconifying the window sends the app to the background, restoring it
// brings it back: the page hears resign and pause, then resume and active.
TEST(DesktopRun, MinimisingAndRestoringTheWindowPausesAndResumesThePage)
{
    DesktopSession desktop({ .windowManager = true });
    ASSERT_TRUE(desktop.ready());
    LoopbackServer server;
    TestBundle bundle(configWithId("org.trellis.lifecycle"), { { "index.html", reportingPage(server) } });
    platform::TemporaryFolder data;
    ChildRun run({ bundle.path().string(), "--data-dir", data.path().string() }, desktop.environment());
    ASSERT_TRUE(waitToHear(server, "deviceready")) << run.output();
    const std::string window = desktop.waitForWindowOf(run.pid());
    ASSERT_FALSE(window.empty()) << run.output();
    // The window manager gives a new window the focus (the app becomes
    // active, maybe before the page listens).
    ASSERT_TRUE(desktop.waitForTool({ "xdotool", "getwindowfocus" }, window));

    ASSERT_TRUE(desktop.tool({ "xdotool", "windowminimize", window }));
    ASSERT_TRUE(waitToHear(server, "pause"));
    ASSERT_TRUE(desktop.tool({ "wmctrl", "-i", "-a", window }));
    ASSERT_TRUE(waitToHear(server, "resume"));
    ASSERT_TRUE(waitToHear(server, "active"));
    // "pause" is dispatched inside its evaluation, "resign" on the page's next
    // turn, so the page may hear those two in either order; both come before
    // the return, which arrives in order.
    auto events = heard(server);
    events.erase(events.begin(), std::find_if(events.begin(), events.end(), [](const std::string& event) {
        return event == "resign" || event == "pause";
    }));
    if (events.size() >= 2)
        std::sort(events.begin(), events.begin() + 2);
    EXPECT_EQ(joined(events), "pause,resign,resume,active");

    run.signal(SIGTERM);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
}

// The desktop's low-memory monitor (the system service GIO listens to)
// warning of memory pressure is the app's memory warning.
TEST(DesktopRun, LowMemoryWarningsOfTheDesktopReachTheApp)
{
    DesktopSession desktop({ .systemBus = true });
    ASSERT_TRUE(desktop.ready());
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(desktop.systemBusAddress().c_str(),
        GDBusConnectionFlags(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(bus) << (error ? error->message : "");
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.LowMemoryMonitor", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    ASSERT_TRUE(owned) << (error ? error->message : "");
    g_variant_unref(owned);

    TestBundle bundle(configWithId("org.trellis.memory"), { { "index.html", "<html><body>x</body></html>" } });
    platform::TemporaryFolder data;
    ChildRun run({ bundle.path().string(), "--data-dir", data.path().string() }, desktop.environment());
    ASSERT_TRUE(run.readUntil("Finished load of: ")) << run.output();
    // The run listens once its monitor has found the service: warn until it hears.
    bool heard = false;
    for (int attempt = 0; attempt < 150 && !heard; ++attempt) {
        g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/LowMemoryMonitor",
            "org.freedesktop.LowMemoryMonitor", "LowMemoryWarning", g_variant_new("(y)", 50), nullptr);
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        heard = run.readUntil("trellis-run: the desktop is low on memory.", 0.2);
    }
    EXPECT_TRUE(heard) << run.output();
    run.signal(SIGTERM);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
    g_object_unref(bus);
}

// A URL on the command line is the launch URL; a second launch of the same
// app with a URL hands it to the running app and ends with 0, without a
// second window.
TEST(DesktopRun, UrlsFromTheCommandLineAndASecondLaunchReachThePage)
{
    DesktopSession desktop({ .sessionBus = true });
    ASSERT_TRUE(desktop.ready());
    LoopbackServer server;
    TestBundle bundle(configWithId("org.trellis.open"), { { "index.html", reportingPage(server) } });
    platform::TemporaryFolder data;
    const std::vector<std::string> app { bundle.path().string(), "--data-dir", data.path().string() };
    const std::string first = "trellis-test://first?q=%22a%20b%22&x='y'";
    auto withUrl = [&app](const std::string& url) {
        auto arguments = app;
        arguments.insert(arguments.begin() + 1, url);
        return arguments;
    };
    ChildRun run(withUrl(first), desktop.environment());
    ASSERT_TRUE(waitToHear(server, "open " + first)) << run.output();
    ASSERT_FALSE(desktop.waitForWindowOf(run.pid()).empty());

    // Handed over as given, whatever the scheme; what may not stand in a URL
    // (bytes that are not UTF-8, letters beyond ASCII, blanks, "<>"), escaped.
    const struct {
        std::string given;
        std::string heard;
    } launches[] = {
        { "trellis-test://second", "trellis-test://second" },
        { "file:///tmp/x/../a%20b?q=1#frag", "file:///tmp/x/../a%20b?q=1#frag" },
        { "trellis-test://x/../y?q=%2F#f", "trellis-test://x/../y?q=%2F#f" },
        { "trellis-test://bad\xff\xfe", "trellis-test://bad%FF%FE" },
        { "trellis-test://note/caf\xC3\xA9 <b>", "trellis-test://note/caf%C3%A9%20%3Cb%3E" },
    };
    for (const auto& launch : launches) {
        ChildRun second(withUrl(launch.given), desktop.environment());
        const auto status = second.waitFor(60);
        ASSERT_TRUE(status) << second.output();
        EXPECT_TRUE(endedCleanly(second, *status, 0));
        EXPECT_EQ(second.output().find("CRITICAL"), std::string::npos) << second.output();
        EXPECT_TRUE(waitToHear(server, "open " + launch.heard)) << run.output();
    }
    const std::string windows = desktop.tool({ "xdotool", "search", "--onlyvisible", "--name", "^Test$" }).value_or("");
    EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;

    run.signal(SIGTERM);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
}

// A URL a later launch hands over before the running app can take URLs
// (while it starts) is kept, and handed on whole, in order, once it can;
// the later launch ends with 0 only then.
TEST(DesktopRun, UrlsHandedOverBeforeTheAppCanTakeThemAreKept)
{
    DesktopSession desktop({ .sessionBus = true });
    ASSERT_TRUE(desktop.ready());
    auto environment = desktop.environment();
    // This process is the running app's instance.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", environment.at("DBUS_SESSION_BUS_ADDRESS").c_str(), TRUE);
    TestBundle bundle(configWithId("org.trellis.early"), { { "index.html", "<html><body>x</body></html>" } });
    platform::TemporaryFolder data;
    platform::CapturingLog log;
    platform::DesktopInstance instance(
        platform::DesktopInstance::idFor("org.trellis.early", fs::weakly_canonical(data.path()).string()), log);
    ASSERT_EQ(instance.role(), platform::DesktopInstance::Role::Primary) << ::testing::PrintToString(log.lines());
    const std::vector<std::string> urls { "trellis-test://early?a=1", "file:///tmp/x/../a%20b?q=1#frag" };
    for (const std::string& url : urls) {
        ChildRun later({ bundle.path().string(), url, "--data-dir", data.path().string() }, environment);
        std::optional<int> status;
        EXPECT_TRUE(spinUntil([&] { return (status = later.waitFor(0.001)).has_value(); }, 60)) << later.output();
        ASSERT_TRUE(status);
        EXPECT_TRUE(endedCleanly(later, *status, 0));
    }
    std::vector<std::string> opened;
    instance.setOpenHandler([&opened](const std::string& url) { opened.push_back(url); });
    EXPECT_EQ(opened, urls);
}

// Without a session bus the run says it is not single-instance and still
// takes its launch URL, escaped where it is no URL text.
TEST(DesktopRun, WithoutASessionBusTheRunGoesOnAlone)
{
    DesktopSession desktop({});
    ASSERT_TRUE(desktop.ready());
    LoopbackServer server;
    TestBundle bundle(configWithId("org.trellis.alone"), { { "index.html", reportingPage(server) } });
    platform::TemporaryFolder data;
    ChildRun run({ bundle.path().string(), "trellis-test://alone/caf\xC3\xA9 <b>", "--data-dir", data.path().string() },
        desktop.environment());
    EXPECT_TRUE(waitToHear(server, "open trellis-test://alone/caf%C3%A9%20%3Cb%3E")) << run.output();
    EXPECT_TRUE(run.readUntil("no session bus: the run is not single-instance.")) << run.output();
    run.signal(SIGTERM);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
}

// The page's console.log lines and its uncaught errors reach the terminal
// of the run when asked for (the option or the variable), and only then.
struct ConsoleCase {
    const char* name;
    std::vector<std::string> options;
    std::map<std::string, std::string> environment;
    bool written;
};
void PrintTo(const ConsoleCase& c, std::ostream* out)
{
    *out << c.name;
}
class ThePageConsoleIsWrittenWhenAskedFor : public ::testing::TestWithParam<ConsoleCase> { };
TEST_P(ThePageConsoleIsWrittenWhenAskedFor, Asked)
{
    const ConsoleCase& c = GetParam();
    DesktopSession desktop({});
    ASSERT_TRUE(desktop.ready());
    TestBundle bundle(configWithId("org.trellis.console", "<content src=\"index.html\" />"),
        { { "index.html",
            "<!DOCTYPE html><html><body><p>console</p><script>console.log('the page says', 6 * 7);</script>"
            "<script>throw new Error('an uncaught page error');</script></body></html>" } });
    platform::TemporaryFolder data;
    std::vector<std::string> arguments { bundle.path().string(), "--data-dir", data.path().string(), "--exit-after-load" };
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    auto environment = desktop.environment();
    environment["TRELLIS_PAGE_CONSOLE"] = "";
    for (const auto& [name, value] : c.environment)
        environment[name] = value;
    ChildRun run(arguments, environment);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 0));
    const std::string& output = run.output();
    EXPECT_EQ(output.find("CONSOLE LOG the page says 42") != std::string::npos, c.written) << output;
    // WebKit mutes the details of an uncaught error in a file: page for
    // the page's own listeners, and the container reads it as they do.
    EXPECT_EQ(output.find("CONSOLE JS ERROR Script error. (page file://") != std::string::npos, c.written)
        << output;
}
INSTANTIATE_TEST_SUITE_P(DesktopRun, ThePageConsoleIsWrittenWhenAskedFor,
    ::testing::Values(ConsoleCase { "the option", { "--page-console" }, {}, true },
        ConsoleCase { "the variable", {}, { { "TRELLIS_PAGE_CONSOLE", "1" } }, true },
        ConsoleCase { "the variable at 0", {}, { { "TRELLIS_PAGE_CONSOLE", "0" } }, false },
        ConsoleCase { "neither", {}, {}, false }),
    CaseTestName {});

// The page console tells the truth: a page can forge no log line, retitle no
// terminal and write no endless line; each line names its page; and no
// script of the container's throws in a page (a page without scripts shows
// nothing at all).
TEST(DesktopRun, ThePageConsoleIsEscapedCappedAndNamesItsPage)
{
    DesktopSession desktop({});
    ASSERT_TRUE(desktop.ready());
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        { "forging page", "<p>console</p><script>"
                          "console.log('x\\nFinished load of: file:///forged.html\\n\\x1b]0;TITLE\\x07');"
                          "console.warn(new Array(3001).join('a'));"
                          "console.log('nul\\0after', '\\ud800lone', 'last');</script>" },
        { "page without scripts", "<p>quiet</p>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBundle bundle(configWithId("org.trellis.console", "<content src=\"index.html\" />"),
            { { "index.html", "<!DOCTYPE html><html><body>" + c.body + "</body></html>" } });
        platform::TemporaryFolder data;
        auto environment = desktop.environment();
        environment["TRELLIS_PAGE_CONSOLE"] = "";
        ChildRun run({ bundle.path().string(), "--data-dir", data.path().string(), "--exit-after-load", "--page-console" },
            environment);
        EXPECT_TRUE(endedCleanly(run, run.wait(), 0));
        const std::string& output = run.output();
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
        EXPECT_EQ(output.find("\nFinished load of: file:///forged.html"), std::string::npos) << output;
        EXPECT_EQ(output.find("Error"), std::string::npos) << output;
        EXPECT_EQ(output.find(std::string(2000, 'a')), std::string::npos) << output.size();
        if (c.body.find("script") == std::string::npos) {
            EXPECT_EQ(output.find("\nCONSOLE"), std::string::npos) << output;
            continue;
        }
        const std::string page = "(page file://" + (bundle.path() / "www" / "index.html").string() + ")";
        EXPECT_NE(output.find("CONSOLE LOG x\\nFinished load of: file:///forged.html\\n\\x1b]0;TITLE\\x07 " + page),
            std::string::npos)
            << output;
        EXPECT_NE(output.find("CONSOLE WARN " + std::string(1024, 'a') + "...[1976 more bytes] " + page),
            std::string::npos)
            << output;
        // A NUL or a lone surrogate cuts nothing off.
        EXPECT_NE(output.find("CONSOLE LOG nul\\x00after \\u{d800}lone last " + page), std::string::npos) << output;
    }
}

// Without --data-dir each app keeps its data in a private folder of its own
// under the XDG data home, named after its id: two apps in folders of the
// same name do not share localStorage, and an app finds its own again.
TEST(DesktopRun, DefaultDataFoldersArePerAppAndPrivate)
{
    DesktopSession desktop({});
    ASSERT_TRUE(desktop.ready());
    LoopbackServer server;
    platform::TemporaryFolder home;
    auto environment = desktop.environment();
    environment["XDG_DATA_HOME"] = (home.path() / "data").string();
    // The page tells what it found in localStorage, then stores its own value.
    auto page = [&server](const std::string& value) {
        return "<html><body><script>var seen = localStorage.getItem('k'); localStorage.setItem('k', '" + value
            + "'); new Image().src = '" + server.baseUrl()
            + "ev?n=0&e=' + encodeURIComponent(location.pathname.split('/').slice(-4)[0] + ' saw ' + seen);"
              "</script>storage</body></html>";
    };
    std::vector<std::unique_ptr<TestBundle>> bundles;
    for (const char* id : { "org.trellis.first", "org.trellis.second" }) {
        bundles.push_back(std::make_unique<TestBundle>(configWithId(id), std::map<std::string, std::string> {}));
        // Both bundles sit in folders named "app".
        bundles.back()->writeFile("app/config.xml", configWithId(id));
        bundles.back()->writeFile("app/www/index.html", page(id));
    }
    auto run = [&](int which, const std::string& expected) {
        const fs::path bundle = bundles[which]->path() / "app";
        ChildRun child({ bundle.string() }, environment);
        EXPECT_TRUE(waitToHear(server, expected)) << child.output();
        const std::string id = which == 0 ? "org.trellis.first" : "org.trellis.second";
        EXPECT_TRUE(waitForStoredValue(home.path() / "data/trellis-run" / id / "Library/WebKit/LocalStorage", id));
        child.signal(SIGTERM);
        EXPECT_TRUE(endedCleanly(child, child.wait(), 128 + SIGTERM));
    };
    run(0, bundles[0]->path().filename().string() + " saw null");
    run(1, bundles[1]->path().filename().string() + " saw null");
    run(0, bundles[0]->path().filename().string() + " saw org.trellis.first");
    for (const fs::path& folder : { home.path() / "data/trellis-run",
             home.path() / "data/trellis-run/org.trellis.first", home.path() / "data/trellis-run/org.trellis.second" })
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
}

// Every folder of the data tree the run writes is checked before it starts:
// one it cannot use ends the run with status 2 and names it; a data folder
// another app used is named in the log.
TEST(DesktopRun, DataFolderTreeIsCheckedAndItsOwnerRecorded)
{
    TestBundle bundle(configWithId("org.trellis.checked"), { { "index.html", "<html><body>x</body></html>" } });
    for (const char* blocked : { "Library", "Library/Caches", "Library/WebKit", "Documents", "tmp/trellis-app" }) {
        platform::TemporaryFolder data;
        fs::create_directories((data.path() / blocked).parent_path());
        std::ofstream(data.path() / blocked) << "a file, not a folder";
        ChildRun run({ bundle.path().string(), "--headless", "--data-dir", data.path().string() });
        EXPECT_TRUE(endedCleanly(run, run.wait(), 2)) << blocked;
        EXPECT_NE(run.output().find(std::string(blocked) + " is not a folder"), std::string::npos) << run.output();
    }

    platform::TemporaryFolder data;
    ChildRun first({ bundle.path().string(), "--headless", "--data-dir", data.path().string() });
    EXPECT_TRUE(endedCleanly(first, first.wait(), 0));
    EXPECT_EQ(first.output().find("runs on it"), std::string::npos) << first.output();
    TestBundle other(configWithId("org.trellis.other"), { { "index.html", "<html><body>x</body></html>" } });
    ChildRun second({ other.path().string(), "--headless", "--data-dir", data.path().string() });
    EXPECT_TRUE(endedCleanly(second, second.wait(), 0));
    EXPECT_NE(second.output().find("is app org.trellis.checked's; app org.trellis.other runs on it"), std::string::npos)
        << second.output();
}

namespace {

// A server whose "/set" page sets a cookie kept for a day ("kept") and a
// session cookie ("session"), then asks for "/done" (with them).
void serveCookiePages(LoopbackServer& server)
{
    server.route("/set", [](const LoopbackServer::Request&) {
        LoopbackServer::Response response;
        response.contentType = "text/html";
        response.body = "<html><body><script>document.cookie = 'kept=1; max-age=86400; path=/';"
                        "document.cookie = 'session=1; path=/'; new Image().src = '/done';</script>set</body></html>";
        return response;
    });
    for (const char* path : { "/done", "/check", "/after-session-clear", "/after-clear" }) {
        server.route(path, [](const LoopbackServer::Request&) {
            LoopbackServer::Response response;
            response.contentType = "text/html";
            response.body = "<html><body>ok</body></html>";
            return response;
        });
    }
}

// The Cookie header of the first request to `path` (watchdog: 60 s); none
// when no request came.
std::optional<std::string> cookiesSentTo(const LoopbackServer& server, const std::string& path)
{
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    do {
        auto requests = server.requestsTo(path);
        if (!requests.empty()) {
            auto found = requests.front().headers.find("cookie");
            return found == requests.front().headers.end() ? std::string() : found->second;
        }
        g_usleep(20 * 1000);
    } while (g_get_monotonic_time() < deadline);
    return std::nullopt;
}

} // namespace

// A cookie with a lifetime set in one run is sent in the next run on the
// same data folder; a session cookie is not. A damaged cookie store is set
// aside (one log line) and a new one made; the store is its owner's only.
class CookiesAreKeptAcrossRuns : public ::testing::TestWithParam<const char*> { };
TEST_P(CookiesAreKeptAcrossRuns, Store)
{
    const bool damaged = std::string_view(GetParam()) == "damaged store";
    DesktopSession desktop({});
    ASSERT_TRUE(desktop.ready());
    LoopbackServer server;
    serveCookiePages(server);
    platform::TemporaryFolder data;
    const fs::path store = data.path() / "Library/WebKit/cookies.sqlite";
    if (damaged) {
        fs::create_directories(store.parent_path());
        std::ofstream(store, std::ios::binary) << std::string(4096, '\x7f');
    }
    std::string firstLog;
    auto runStartingAt = [&](const std::string& path) {
        TestBundle bundle(
            configWithId("org.trellis.cookies", "<content src=\"" + server.baseUrl() + path + "\" />"),
            { { "index.html", "<html><body>unused</body></html>" } });
        ChildRun run({ bundle.path().string(), "--data-dir", data.path().string() }, desktop.environment());
        EXPECT_TRUE(run.readUntil("Finished load of: " + server.baseUrl() + path)) << run.output();
        auto sent = cookiesSentTo(server, path == "set" ? "/done" : "/" + path);
        run.signal(SIGTERM);
        EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
        if (firstLog.empty())
            firstLog = run.output();
        return sent;
    };
    auto set = runStartingAt("set");
    ASSERT_TRUE(set);
    EXPECT_NE(set->find("kept=1"), std::string::npos) << *set;
    auto next = runStartingAt("check");
    ASSERT_TRUE(next);
    EXPECT_NE(next->find("kept=1"), std::string::npos) << "the cookie was lost: '" << *next << "'";
    EXPECT_EQ(next->find("session=1"), std::string::npos) << *next;
    struct stat status { };
    ASSERT_EQ(::stat(store.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::exists(store.string() + ".unreadable"), damaged);
    const std::string setAside = "The cookie store at '" + store.string() + "' is damaged";
    EXPECT_EQ(firstLog.find(setAside) != std::string::npos, damaged) << firstLog;
    EXPECT_EQ(firstLog.find(setAside), firstLog.rfind(setAside)) << "more than one line";
}
INSTANTIATE_TEST_SUITE_P(
    DesktopRun, CookiesAreKeptAcrossRuns, ::testing::Values("new store", "damaged store"), CaseTestName {});

// The in-app browser's clearsessioncache and clearcache options delete the
// engine's cookies: the session cookies, then all of them.
TEST_F(EndToEndTest, InAppBrowserClearOptionsDeleteTheEnginesCookies)
{
    LoopbackServer server;
    serveCookiePages(server);
    TestBundle bundle(TestBundle::config("<access origin=\"*\" /><feature name=\"InAppBrowser\">"
                                         "<param name=\"ios-package\" value=\"TRLInAppBrowser\" /></feature>"),
        { { "index.html", "<html><body><script src='trellis.js'></script>page</body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("typeof trellis", "object"));
    auto open = [&](const std::string& path, const std::string& options) {
        run.evaluate("trellis.exec(null, null, 'InAppBrowser', 'open', ['" + server.baseUrl() + path + "', '_blank', '"
            + options + "']); 1");
        std::optional<std::string> sent;
        spinUntil(
            [&] {
                auto requests = server.requestsTo("/" + path);
                if (requests.empty())
                    return false;
                auto found = requests.front().headers.find("cookie");
                sent = found == requests.front().headers.end() ? std::string() : found->second;
                return true;
            },
            60);
        return sent;
    };
    ASSERT_TRUE(run.engine().cookieStorage()) << "the engine gives no cookie storage";
    ASSERT_TRUE(open("set", ""));
    ASSERT_TRUE(spinUntil([&] { return !server.requestsTo("/done").empty(); }, 60));
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& cookie : run.engine().cookieStorage()->cookies())
            found.push_back(cookie.name + (cookie.sessionOnly ? "(session)" : ""));
        std::sort(found.begin(), found.end());
        return joined(found);
    };
    EXPECT_EQ(names(), "kept,session(session)");

    auto afterSessionClear = open("after-session-clear", "clearsessioncache=yes");
    ASSERT_TRUE(afterSessionClear);
    EXPECT_EQ(*afterSessionClear, "kept=1");
    auto afterClear = open("after-clear", "clearcache=yes");
    ASSERT_TRUE(afterClear);
    EXPECT_EQ(*afterClear, "");
    EXPECT_EQ(names(), "");
}

} // namespace trellis::test
