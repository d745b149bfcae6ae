// SPDX-License-Identifier: MIT
// The example page's Facebook section in WebKitGTK against a loopback
// server that plays the service: the login dialog in its own window, the
// status and the token's user, a Graph call, log out.
#include "AppRun.h"
#include "platform/webkitgtk/WebKitWebView.h"
#include "plugins/facebook/FacebookConnectPlugin.h"
#include "sdk/social/DesktopSocialSdk.h"
#include "sdk/social/webkitgtk/WebDialogWindow.h"
#include "support/display/ShownWindow.h"
#include "support/loopback/LoopbackServer.h"

#include <cstdlib>
#include <webkit2/webkit2.h>

namespace trellis::test {

namespace {

class FacebookEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        if (IsSkipped())
            return;
        server = std::make_unique<LoopbackServer>();
        const std::string base = server->baseUrl();
        const std::string redirect = base + "connect/login_success.html";
        // The login dialog asks the user, who presses Continue.
        server->route("/v1/dialog/oauth", [redirect](const LoopbackServer::Request&) {
            LoopbackServer::Response response;
            response.contentType = "text/html";
            response.body = "<!DOCTYPE html><html><head><title>Log in</title></head>"
                            "<body style=\"font-family: sans-serif; padding: 24px\">"
                            "<h2>Log in to Hello</h2><p>Hello will receive your public profile and email address.</p>"
                            "<button id=\"continue\" onclick=\"location.href='"
                + redirect
                + "#access_token=E2ETOKEN&expires_in=3600&granted_scopes=public_profile,email'\">"
                  "Continue as Ada</button></body></html>";
            return response;
        });
        server->route("/graph/me", [](const LoopbackServer::Request& request) {
            LoopbackServer::Response response;
            auto auth = request.headers.find("authorization");
            if (auth != request.headers.end() && auth->second == "Bearer E2ETOKEN") {
                response.body = R"({"id":"4242","name":"Ada Lovelace"})";
            } else {
                response.status = 400;
                response.body = R"({"error":{"code":190,"message":"Invalid OAuth access token."}})";
            }
            return response;
        });

        settings.appId = "1234";
        settings.redirectUrl = redirect;
        settings.dialogBaseUrl = base + "v1/";
        settings.graphBaseUrl = base + "graph/";
        settings.http.allowLoopbackHttp = true;
        startRun();
    }

    // A new run of the example app whose SDK uses `settings`.
    void startRun()
    {
        TearDown();
        run = std::make_unique<AppRun>(exampleBundle());
        auto& platform = run->runtime().platform();
        settings.tokenCacheFile = platform.folders.library() / "SocialSession.json";
        dialogs = std::make_shared<social::WebDialogWindow>(platform.mainLoop, "Facebook", showWhileLoadingAfterMs);
        sdk = std::make_shared<social::DesktopSocialSdk>(
            platform.mainLoop, platform.clock, platform.log, settings, dialogs);
        FacebookConnectPlugin::registerClass(run->runtime().pluginClasses(), sdk);
    }

    void TearDown() override
    {
        // The run's plugin classes hold the SDK too: it goes with the run's
        // runtime, while the run's main loop is still there.
        sdk.reset();
        dialogs.reset();
        run.reset();
    }

    void click(const std::string& id) { run->evaluate("document.getElementById('" + id + "').click(); 1"); }
    // Waits until the login dialog's window shows the service's login page.
    bool loginDialogShown()
    {
        return spinUntil([&] {
            auto* view = dialogs->webView();
            return view && !webkit_web_view_is_loading(view) && webkit_web_view_get_title(view)
                && std::string(webkit_web_view_get_title(view)) == "Log in";
        });
    }

    std::unique_ptr<LoopbackServer> server;
    social::DesktopSettings settings;
    unsigned showWhileLoadingAfterMs { 2000 };
    std::unique_ptr<AppRun> run;
    std::shared_ptr<social::WebDialogWindow> dialogs;
    std::shared_ptr<social::DesktopSocialSdk> sdk;
};

TEST_F(FacebookEndToEndTest, LogInReadTheUserCallGraphLogOut)
{
    ASSERT_TRUE(run->launchAndWaitForLoad());
    ASSERT_TRUE(run->waitForScript("hello.facebook.status", "unknown"));

    // The login dialog opens in its own window; the user continues there.
    click("fb-login");
    ASSERT_TRUE(loginDialogShown());
    auto oauth = server->requestsTo("/v1/dialog/oauth");
    ASSERT_EQ(oauth.size(), 1u);
    EXPECT_NE(oauth[0].query.find("scope=public_profile%2Cemail"), std::string::npos);
    platform::test::keepShownWindow(GTK_WIDGET(dialogs->webView()), "facebook-login");
    webkit_web_view_evaluate_javascript(dialogs->webView(), "document.getElementById('continue').click()", -1, nullptr,
        nullptr, nullptr, nullptr, nullptr);

    // Answered once the user is known: the status carries the user's id.
    ASSERT_TRUE(run->waitForScript("hello.facebook.userID", "4242"));
    EXPECT_EQ(run->evaluate("hello.facebook.status"), "connected");
    EXPECT_EQ(dialogs->webView(), nullptr); // the window went
    ASSERT_TRUE(run->waitForScript("hello.facebook.token", "E2ETOKEN"));

    click("fb-graph");
    ASSERT_TRUE(run->waitForScript("hello.facebook.graph && hello.facebook.graph.name", "Ada Lovelace"));
    EXPECT_EQ(run->evaluate("document.getElementById('fb-state').textContent"), "Logged in as user 4242");
    platform::test::keepShownWindow(run->windowWidget(), "facebook-page");

    click("fb-logout");
    ASSERT_TRUE(run->waitForScript("hello.facebook.status", "unknown"));
    EXPECT_EQ(run->evaluate("String(hello.facebook.error)"), "null");

    // The token went to the page and the service, never to the log.
    EXPECT_FALSE(run->log().containsSubstring("E2ETOKEN"));
    EXPECT_TRUE(run->log().contains("Graph Path = me"));
    for (const auto& request : server->requests())
        EXPECT_EQ(request.query.find("E2ETOKEN"), std::string::npos) << request.path;
}

TEST_F(FacebookEndToEndTest, TwoLoginsInARowEndLoggedIn)
{
    ASSERT_TRUE(run->launchAndWaitForLoad());
    ASSERT_TRUE(run->waitForScript("hello.facebook.status", "unknown"));

    // The user presses log in, and again while the dialog is up.
    click("fb-login");
    ASSERT_TRUE(loginDialogShown());
    auto* dialog = dialogs->webView();
    click("fb-login");
    // The second press reaches the SDK while the dialog is up: it waits for
    // that dialog (no error, no second dialog).
    // (An evaluation the busy page has no time for answers "": no answer yet.)
    std::string error;
    ASSERT_TRUE(spinUntil([&] {
        return run->log().containsSubstring("a login dialog is already showing")
            || ((error = run->evaluate("String(hello.facebook.error)")) != "null" && !error.empty());
    }));
    EXPECT_TRUE(run->waitForScript("String(hello.facebook.error)", "null"));
    EXPECT_EQ(dialogs->webView(), dialog);
    EXPECT_EQ(server->requestsTo("/v1/dialog/oauth").size(), 1u);

    // The user finishes the one dialog: the page is logged in.
    webkit_web_view_evaluate_javascript(dialog, "document.getElementById('continue').click()", -1, nullptr, nullptr,
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(run->waitForScript("hello.facebook.userID", "4242"));
    EXPECT_TRUE(run->waitForScript("hello.facebook.status", "connected"));
    EXPECT_TRUE(run->waitForScript("String(hello.facebook.error)", "null"));
    ASSERT_TRUE(run->waitForScript("hello.facebook.token", "E2ETOKEN"));
    click("fb-graph");
    ASSERT_TRUE(run->waitForScript("hello.facebook.graph && hello.facebook.graph.name", "Ada Lovelace"));
}

// Two Graph requests in flight, and a second dialog while the first is up:
// each call hears its own answer, once.
TEST_F(FacebookEndToEndTest, EachGraphRequestAndDialogAnswersItsOwnCall)
{
    server->route("/graph/slow", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, "application/json", R"({"which":"slow"})", "", 1.0 };
    });
    server->route("/graph/quick", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, "application/json", R"({"which":"quick"})", "", 0 };
    });
    const std::string redirect = settings.redirectUrl;
    server->route("/v1/dialog/feed", [redirect](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, "text/html",
            "<!DOCTYPE html><html><head><title>Post</title></head><body><button id=\"post\" onclick=\"location.href='"
                + redirect + "?post_id=1_2'\">Post</button></body></html>",
            "", 0 };
    });
    ASSERT_TRUE(run->launchAndWaitForLoad());
    ASSERT_TRUE(run->waitForScript("hello.facebook.status", "unknown"));
    run->evaluate("window.heard = {}; window.ask = function (name, action, args) {"
                  " var keep = function (kind) { return function (m) {"
                  "  (heard[name] = heard[name] || []).push(kind + ' ' + JSON.stringify(m)); }; };"
                  " trellis.exec(keep('ok'), keep('error'), 'Facebook', action, args); };"
                  "ask('slow', 'graphApi', ['slow', []]); ask('quick', 'graphApi', ['quick', []]); 1");
    ASSERT_TRUE(run->waitForScript("!!(heard.slow && heard.quick)"));
    EXPECT_EQ(run->evaluate("JSON.stringify(heard.slow)"), R"(["ok {\"which\":\"slow\"}"])");
    EXPECT_EQ(run->evaluate("JSON.stringify(heard.quick)"), R"(["ok {\"which\":\"quick\"}"])");

    run->evaluate("ask('first', 'showDialog', [{method: 'feed', link: 'https://example.org/'}]); 1");
    ASSERT_TRUE(spinUntil([&] {
        auto* view = dialogs->webView();
        return view && !webkit_web_view_is_loading(view) && webkit_web_view_get_title(view)
            && std::string(webkit_web_view_get_title(view)) == "Post";
    }));
    // One dialog window at a time: the second dialog fails at once.
    run->evaluate("ask('second', 'showDialog', [{method: 'apprequests', message: 'Come'}]); 1");
    ASSERT_TRUE(run->waitForScript("!!heard.second"));
    EXPECT_EQ(run->evaluate("JSON.stringify(heard.second)"), R"(["error \"Error completing dialog.\""])");
    EXPECT_EQ(run->evaluate("String(heard.first)"), "undefined");
    webkit_web_view_evaluate_javascript(dialogs->webView(), "document.getElementById('post').click()", -1, nullptr,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(run->waitForScript("!!heard.first"));
    EXPECT_EQ(run->evaluate("JSON.stringify(heard.first)"), R"(["ok {\"post_id\":\"1_2\"}"])");
    EXPECT_EQ(run->evaluate("JSON.stringify(heard.second)"), R"(["error \"Error completing dialog.\""])");
}

// A login whose dialog cannot be loaded fails without showing an empty
// window, and the log says why: the connection was refused, or TLS failed
// (a server that does not speak it).
TEST_F(FacebookEndToEndTest, ALoginWhoseDialogCannotLoadFailsUnshownAndLogsTheCause)
{
    GSocket* closed = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    ASSERT_TRUE(g_socket_bind(closed, any, TRUE, nullptr));
    GSocketAddress* bound = g_socket_get_local_address(closed, nullptr);
    const int closedPort = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    for (gpointer object : { gpointer(bound), gpointer(any), gpointer(loopback), gpointer(closed) })
        g_object_unref(object);
    // Every window the toolkit maps meanwhile.
    static int mapped = 0;
    const guint mapSignal = g_signal_lookup("map", GTK_TYPE_WIDGET);
    const gulong hook = g_signal_add_emission_hook(
        mapSignal, 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
            auto* object = g_value_get_object(&values[0]);
            if (GTK_IS_WINDOW(object) && gtk_window_get_title(GTK_WINDOW(object))
                && std::string(gtk_window_get_title(GTK_WINDOW(object))) == "Facebook") {
                ++mapped;
            }
            return TRUE;
        },
        nullptr, nullptr);

    // A server that answers whatever comes in plain text at once: a TLS
    // handshake with it fails.
    GSocketService* plain = g_socket_service_new();
    GSocketAddress* plainAddress = nullptr;
    {
        GInetAddress* local = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* wanted = g_inet_socket_address_new(local, 0);
        ASSERT_TRUE(g_socket_listener_add_address(G_SOCKET_LISTENER(plain), wanted, G_SOCKET_TYPE_STREAM,
            G_SOCKET_PROTOCOL_TCP, nullptr, &plainAddress, nullptr));
        g_object_unref(wanted);
        g_object_unref(local);
    }
    g_signal_connect(plain, "incoming", G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
        static const char answer[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
        g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), answer, sizeof answer - 1,
            nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        return FALSE;
    }),
        nullptr);
    const int plainPort = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(plainAddress));
    g_object_unref(plainAddress);
    struct Case {
        std::string dialogBase;
        const char* cause;
    } cases[] = {
        { "http://127.0.0.1:" + std::to_string(closedPort) + "/v1/", "connection refused" },
        { "https://127.0.0.1:" + std::to_string(plainPort) + "/v1/", "TLS" },
    };
    // However slow the machine, the dialog's window waits for its page.
    showWhileLoadingAfterMs = 600000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialogBase);
        settings.dialogBaseUrl = c.dialogBase;
        startRun();
        ASSERT_TRUE(run->launchAndWaitForLoad());
        ASSERT_TRUE(run->waitForScript("hello.facebook.status", "unknown"));
        mapped = 0;
        click("fb-login");
        ASSERT_TRUE(run->waitForScript("hello.facebook.error !== null"));
        EXPECT_EQ(mapped, 0);
        EXPECT_EQ(dialogs->webView(), nullptr);
        EXPECT_TRUE(run->log().containsSubstring(std::string("the login failed: The login page could not be loaded. (")
            + c.cause))
            << run->log().lines().back();
    }
    g_signal_remove_emission_hook(mapSignal, hook);
    g_socket_service_stop(plain);
    g_object_unref(plain);
}

} // namespace

} // namespace trellis::test
