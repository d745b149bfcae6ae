// SPDX-License-Identifier: MIT
// The example page's Facebook section in WebKitGTK against a loopback
// server that plays the service: the login dialog in its own window, the
// status and the token's user, a Graph call, log out.
#include "AppRun.h"
#include "ShownPicture.h"
#include "platform/webkitgtk/WebKitWebView.h"
#include "plugins/facebook/FacebookConnectPlugin.h"
#include "sdk/social/DesktopSocialSdk.h"
#include "sdk/social/webkitgtk/WebDialogWindow.h"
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

        social::DesktopSettings settings;
        settings.appId = "1234";
        settings.redirectUrl = redirect;
        settings.dialogBaseUrl = base + "v1/";
        settings.graphBaseUrl = base + "graph/";
        settings.http.allowLoopbackHttp = true;
        run = std::make_unique<AppRun>(exampleBundle());
        auto& platform = run->runtime().platform();
        settings.tokenCacheFile = platform.folders.library() / "SocialSession.json";
        dialogs = std::make_shared<social::WebDialogWindow>(platform.mainLoop, "Facebook");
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
        server.reset();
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
    ShownPicture(gtk_widget_get_toplevel(GTK_WIDGET(dialogs->webView()))).keep("facebook-login");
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
    ShownPicture(run->windowWidget()).keep("facebook-page");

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
    ASSERT_TRUE(spinUntil([&] {
        return run->log().containsSubstring("a login dialog is already showing")
            || run->evaluate("String(hello.facebook.error)") != "null";
    }));
    EXPECT_EQ(run->evaluate("String(hello.facebook.error)"), "null");
    EXPECT_EQ(dialogs->webView(), dialog);
    EXPECT_EQ(server->requestsTo("/v1/dialog/oauth").size(), 1u);

    // The user finishes the one dialog: the page is logged in.
    webkit_web_view_evaluate_javascript(dialog, "document.getElementById('continue').click()", -1, nullptr, nullptr,
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(run->waitForScript("hello.facebook.userID", "4242"));
    EXPECT_EQ(run->evaluate("hello.facebook.status"), "connected");
    EXPECT_EQ(run->evaluate("String(hello.facebook.error)"), "null");
    ASSERT_TRUE(run->waitForScript("hello.facebook.token", "E2ETOKEN"));
    click("fb-graph");
    ASSERT_TRUE(run->waitForScript("hello.facebook.graph && hello.facebook.graph.name", "Ada Lovelace"));
}

} // namespace

} // namespace trellis::test
