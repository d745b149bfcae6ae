// SPDX-License-Identifier: MIT
// The Facebook plugin over the SDK's test double: login flows, the login
// status, error messages, app events, dialogs and Graph requests.
#include "plugins/facebook/FacebookConnectPlugin.h"

#include "sdk/social/FakeSocialSdk.h"
#include "support/BridgeHost.h"

#include <gtest/gtest.h>
#include <thread>

using namespace trellis;
using social::ErrorCategory;
using social::FakeSocialSdk;
using social::SessionState;
using trellis::test::BridgeHost;
using trellis::test::PageBridge;

namespace {

class FacebookTest : public ::testing::Test {
protected:
    // The plugin class is registered with this fixture's sdk, so each test drives the same SDK
    // object that the plugin uses.
    FacebookTest() { FacebookConnectPlugin::registerClass(bridge.runtime.pluginClasses(), sdk); }

    // The plugin, made (and so initialised) on first use.
    FacebookConnectPlugin& plugin()
    {
        // Creating the plugin runs its initialisation, which includes a cache open, so tests call
        // plugin() at the point where they want that to happen.
        if (!m_plugin)
            m_plugin = std::static_pointer_cast<FacebookConnectPlugin>(bridge.host->getCommandInstance("Facebook"));
        return *m_plugin;
    }

    // Runs a page action; answers its callback id.
    std::string call(const std::string& action, Value arguments = Value::array())
    {
        // Each call gets a fresh id ("Facebook1", "Facebook2", ...) so its answers can be picked
        // out from the others.
        const std::string id = "Facebook" + std::to_string(++m_calls);
        TRLInvokedUrlCommand command(std::move(arguments), id, "Facebook", action);
        auto* run = plugin().actions().find(action);
        // An unknown action fails the test and is not run; its id is still returned, so the checks
        // that follow find no answers.
        EXPECT_NE(run, nullptr) << action;
        if (run)
            (*run)(plugin(), command);
        return id;
    }

    // Every answer so far, once background and main-loop work has settled.
    const std::vector<PageBridge::Callback>& answers()
    {
        // Answers can come from background tasks and from the main loop, so both are settled
        // before the callbacks are read.
        bridge.test.settle();
        return bridge.page.callbacks();
    }
    // A call can be answered more than once, as a login is when its token is extended, so every
    // match is kept.
    std::vector<PageBridge::Callback> answersTo(const std::string& id)
    {
        std::vector<PageBridge::Callback> found;
        for (const auto& answer : answers()) {
            if (answer.callbackId == id)
                found.push_back(answer);
        }
        return found;
    }
    // The one answer to `id`, as "status message" (message compact JSON).
    std::string answerTo(const std::string& id)
    {
        auto found = answersTo(id);
        // A wrong count is returned as text, so the comparison in the test shows how many answers
        // came.
        if (found.size() != 1)
            return "answers: " + std::to_string(found.size());
        // For example, a successful getAccessToken reads "1 \"TOKEN\"", and an error reads "9
        // \"Invalid arguments\"".
        return std::to_string(found[0].status) + " " + found[0].message.dump();
    }

    // An open session with a user id, as after a first login.
    void openSession(std::vector<std::string> granted = { "public_profile" })
    {
        // The plugin is created first, so its cache open happens before the session is forced open
        // here.
        plugin();
        sdk->session->currentState = SessionState::Open;
        sdk->session->token = "TOKEN";
        sdk->session->granted = std::move(granted);
    }

    std::shared_ptr<FakeSocialSdk> sdk = std::make_shared<FakeSocialSdk>();
    BridgeHost bridge { { { "Facebook", "FacebookConnectPlugin" } } };

private:
    std::shared_ptr<FacebookConnectPlugin> m_plugin;
    int m_calls { 0 };
};

// A page action's argument list.
template <typename... T> Value args(T&&... items)
{
    Value list = Value::array();
    (list.push_back(Value(std::forward<T>(items))), ...);
    return list;
}

Value status(const Value& answer)
{
    // Only an object answer has a status; anything else gives a null Value, which matches no
    // status string.
    return answer.is_object() ? answer.value("status", Value()) : Value();
}

// Names are matched exactly and with case: "Publish_actions" and "rsvp_events" are not publish
// permissions, while "manage" on its own is. An empty list counts as all read.
TEST(FacebookPermissionsTest, PublishPermissionsAreTellByName)
{
    const std::pair<const char*, bool> cases[] = {
        { "publish_actions", true },
        { "publish_stream", true },
        { "manage_pages", true },
        { "manage", true },
        { "ads_management", true },
        { "create_event", true },
        { "rsvp_event", true },
        { "Publish_actions", false },
        { "user_events", false },
        { "ads_read", false },
        { "email", false },
        { "rsvp_events", false },
        { "", false },
    };
    for (const auto& [name, publish] : cases)
        EXPECT_EQ(FacebookConnectPlugin::isPublishPermission(name), publish) << name;
    EXPECT_TRUE(FacebookConnectPlugin::areAllPermissionsReadPermissions({}));
    EXPECT_TRUE(FacebookConnectPlugin::areAllPermissionsReadPermissions({ "email", "user_likes" }));
    EXPECT_FALSE(FacebookConnectPlugin::areAllPermissionsReadPermissions({ "email", "publish_actions" }));
}

TEST_F(FacebookTest, CreationOpensFromTheCacheOnlyAndAnswersNoOne)
{
    // With a cached token, creation opens the session once, with no permissions and no login UI.
    sdk->cachedToken = "CACHED";
    plugin();
    EXPECT_TRUE(bridge.test.log.contains("Init FacebookConnect Session"));
    ASSERT_EQ(sdk->opens.size(), 1u);
    EXPECT_TRUE(sdk->opens[0].permissions.empty());
    EXPECT_FALSE(sdk->opens[0].allowLoginUI);
    // The cached opening asks who the user is, and tells nobody.
    ASSERT_EQ(sdk->meRequests.size(), 1u);
    sdk->answerMe(Value { { "id", "1001" } });
    // No login is pending, so learning the user id answers no one.
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(plugin().userid(), "1001");
    const auto id = call("getLoginStatus");
    EXPECT_EQ(answersTo(id).at(0).message["authResponse"]["userID"], "1001");
    // Creation itself does not count as an activation.
    EXPECT_EQ(sdk->activations(), 0);
}

// Inline handlers, and handlers from another thread: the plugin's fields
// are only touched on the main thread either way.
class FacebookHandlerThreadTest : public FacebookTest, public ::testing::WithParamInterface<bool> { };

TEST_P(FacebookHandlerThreadTest, FirstLoginAnswersOnlyAfterTheCurrentUser)
{
    // The parameter decides whether the SDK calls its handlers inline or from another thread.
    sdk->callFromOtherThread = GetParam();
    const auto id = call("login", args("email"));
    // The first open comes from creation and the second from this login.
    ASSERT_EQ(sdk->opens.size(), 2u);
    EXPECT_EQ(sdk->opens[1].permissions, std::vector<std::string> { "email" });
    EXPECT_TRUE(sdk->opens[1].allowLoginUI);

    sdk->reportState(SessionState::Open, std::nullopt, "TOKEN");
    // The Open state alone answers nothing; the answer waits for the current user.
    EXPECT_TRUE(answersTo(id).empty());
    ASSERT_EQ(sdk->meRequests.size(), 1u);
    sdk->answerMe(Value { { "id", "42" }, { "name", "Ada" } });
    auto found = answersTo(id);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].status, 1);
    // keepCallback is false, yet a later state change for the same login is still answered, as
    // shown below.
    EXPECT_FALSE(found[0].keepCallback);
    EXPECT_EQ(status(found[0].message), "connected");
    EXPECT_EQ(found[0].message["authResponse"]["userID"], "42");
    EXPECT_EQ(found[0].message["authResponse"]["accessToken"], "TOKEN");
    EXPECT_EQ(plugin().userid(), "42");

    // Then the token is extended: the same login id hears it.
    sdk->reportState(SessionState::OpenTokenExtended);
    EXPECT_EQ(answersTo(id).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Delivery, FacebookHandlerThreadTest, ::testing::Bool());

TEST_F(FacebookTest, LoginArgumentsAndPermissionKinds)
{
    // No permissions: answered at once, the stored login id stays.
    const auto first = call("login", args("email"));
    // A call with no permissions is answered with error 9 at once and does not replace the stored
    // login id.
    const auto empty = call("login");
    EXPECT_EQ(answerTo(empty), "9 \"No permissions specified at login\"");
    EXPECT_EQ(plugin().loginCallbackId(), first);
    // A non-text permission is refused with "Invalid arguments".
    const auto notText = call("login", args("email", 7));
    EXPECT_EQ(answerTo(notText), "9 \"Invalid arguments\"");
    EXPECT_EQ(plugin().loginCallbackId(), first);

    // Not open: read permissions only.
    for (const auto& permissions : { args("email", "publish_actions"), args("publish_actions") }) {
        const auto id = call("login", permissions);
        EXPECT_EQ(answerTo(id), "9 \"You can only ask for read permissions initially\"");
    }
    EXPECT_EQ(sdk->opens.size(), 2u); // creation and the first login

    // Open: one kind at a time, asked of the session.
    openSession();
    // Mixing read and write is refused whichever order they come in.
    for (const auto& permissions : { args("email", "publish_actions"), args("publish_actions", "email") }) {
        const auto id = call("login", permissions);
        EXPECT_EQ(answerTo(id), "9 \"Your app can't ask for both read and write permissions.\"");
    }
    // Each of these starts a permission request on the session; a publish request is made for the
    // Friends audience.
    const auto publish = call("login", args("publish_actions"));
    const auto read = call("login", args("user_events", "email"));
    ASSERT_EQ(sdk->session->permissionRequests.size(), 2u);
    EXPECT_TRUE(sdk->session->permissionRequests[0].publish);
    EXPECT_EQ(sdk->session->permissionRequests[0].audience, social::DefaultAudience::Friends);
    EXPECT_FALSE(sdk->session->permissionRequests[1].publish);
    EXPECT_EQ(sdk->session->permissionRequests[1].permissions, (std::vector<std::string> { "user_events", "email" }));
    EXPECT_TRUE(answersTo(publish).empty());

    // The extended token answers the last login.
    sdk->finishPermissionRequest(std::nullopt, { "user_events", "email" });
    EXPECT_TRUE(answersTo(publish).empty());
    auto found = answersTo(read);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(status(found[0].message), "connected");
}

TEST_F(FacebookTest, SessionErrorsBecomeMessages)
{
    // This builds a reopen-session error, with an optional parsed response from which the subcode
    // is read.
    auto reopen = [](std::optional<Value> response) {
        auto error = FakeSocialSdk::error(ErrorCategory::AuthenticationReopenSession);
        error.parsedJSONResponse = std::move(response);
        return error;
    };
    // This builds a server error that asks for the user to be notified, carrying the given text.
    auto notify = [](std::string message) {
        auto error = FakeSocialSdk::error(ErrorCategory::Server);
        error.shouldNotifyUser = true;
        error.userMessage = std::move(message);
        return error;
    };
    // Subcode 458, whether a number or a string, gives the removed-app message. Any other subcode,
    // an error that is not an object, or no response at all gives the general session message.
    const std::pair<social::Error, const char*> cases[] = {
        { reopen(Value { { "body", { { "error", { { "error_subcode", 458 } } } } } }),
            "The app was removed. Please log in again." },
        { reopen(Value { { "body", { { "error", { { "error_subcode", "458" } } } } } }),
            "The app was removed. Please log in again." },
        { reopen(Value { { "body", { { "error", { { "error_subcode", 463 } } } } } }),
            "Your current session is no longer valid. Please log in again." },
        { reopen(Value { { "body", { { "error", "gone" } } } }),
            "Your current session is no longer valid. Please log in again." },
        { reopen(std::nullopt), "Your current session is no longer valid. Please log in again." },
        { FakeSocialSdk::error(ErrorCategory::UserCancelled), "Permission denied." },
        { FakeSocialSdk::error(ErrorCategory::Throttling), "Error. Please try again later." },
        { notify("Your account is locked."), "Your account is locked." },
        // Asks to notify but says nothing: still answered.
        { notify(""), "Error. Please try again later." },
    };
    for (const auto& [error, message] : cases) {
        const auto id = call("login", args("email"));
        sdk->reportState(SessionState::ClosedLoginFailed, error);
        EXPECT_EQ(answerTo(id), std::string("9 \"") + message + "\"") << message;
    }
    // An error that asks to notify but carries no text has no message of its own, so the login
    // answer falls back to the generic text.
    EXPECT_FALSE(FacebookConnectPlugin::errorMessage(notify("")));
    // An error in an open state starts no current-user request, and is answered.
    const auto id = call("login", args("email"));
    // An error raised in an open state is answered as an error and starts no current-user request.
    sdk->reportState(SessionState::Open, FakeSocialSdk::error(ErrorCategory::Server));
    EXPECT_EQ(answerTo(id), "9 \"Error. Please try again later.\"");
    EXPECT_TRUE(sdk->meRequests.empty());
}

TEST_F(FacebookTest, CancelledLoginClosesAndClears)
{
    openSession();
    plugin().setUserid("42");
    const auto id = call("login", args("user_photos"));
    // A cancelled login clears the user id and the token, and closes the session.
    sdk->reportState(SessionState::ClosedLoginFailed, FakeSocialSdk::error(ErrorCategory::UserCancelled));
    EXPECT_EQ(answerTo(id), "9 \"Permission denied.\"");
    EXPECT_EQ(plugin().userid(), "");
    EXPECT_EQ(sdk->session->token, "");
    EXPECT_GE(sdk->session->closeCount, 1);
}

TEST_F(FacebookTest, ChangesWithoutAPendingLoginAnswerNobody)
{
    plugin();
    // Without a pending login, neither a closing error nor a token extension is answered.
    sdk->reportState(SessionState::Closed, FakeSocialSdk::error(ErrorCategory::Server));
    sdk->reportState(SessionState::OpenTokenExtended);
    EXPECT_TRUE(answers().empty());
}

TEST_F(FacebookTest, FailedCurrentUserRequestAnswersTheLogin)
{
    const auto id = call("login", args("email"));
    sdk->reportState(SessionState::Open);
    // If reading the current user fails, the login is answered with the generic text, and the log
    // records the underlying cause.
    sdk->answerMe(Value(), FakeSocialSdk::error(ErrorCategory::Server, "no network"));
    EXPECT_EQ(answerTo(id), "9 \"Error. Please try again later.\"");
    EXPECT_EQ(plugin().userid(), "");
    EXPECT_TRUE(bridge.test.log.contains(
        "FacebookConnect: the login failed: the user could not be read: FakeError 1: no network"));
}

TEST_F(FacebookTest, FailingLoginsAndGraphCallsLogTheirCause)
{
    // The page gets the short text; the log names the cause.
    const auto id = call("login", args("email"));
    // The page gets the generic login text, while the log carries the error's description.
    sdk->reportState(
        SessionState::ClosedLoginFailed, FakeSocialSdk::error(ErrorCategory::Other, "the dialog base URL is not https"));
    EXPECT_EQ(answerTo(id), "9 \"Error. Please try again later.\"");
    EXPECT_TRUE(
        bridge.test.log.contains("FacebookConnect: the login failed: FakeError 1: the dialog base URL is not https"));

    openSession({ "public_profile" });
    const auto graph = call("graphApi", args("me", Value::array()));
    // Unlike a login, a failed Graph request gives the page the error's own text.
    sdk->answerGraph(Value(), FakeSocialSdk::error(ErrorCategory::Other, "the Graph base URL is not https"));
    EXPECT_EQ(answerTo(graph), "9 \"the Graph base URL is not https\"");
    EXPECT_TRUE(bridge.test.log.contains(
        "FacebookConnect: the Graph request failed: FakeError 1: the Graph base URL is not https"));

    const auto dialog = call("showDialog", args(Value { { "method", "feed" } }));
    sdk->finishWebDialog(social::WebDialogResult::NotCompleted, std::nullopt,
        FakeSocialSdk::error(ErrorCategory::Other, "the dialog base URL is not https"));
    // A failed dialog answers with a fixed text, and the log records the cause.
    EXPECT_EQ(answerTo(dialog), "9 \"Error completing dialog.\"");
    EXPECT_TRUE(
        bridge.test.log.contains("FacebookConnect: the dialog failed: FakeError 1: the dialog base URL is not https"));
}

TEST_F(FacebookTest, SecondLoginTakesOverTheAnswer)
{
    const auto first = call("login", args("email"));
    // The second login replaces the stored id, so the first login is never answered.
    const auto second = call("login", args("user_likes"));
    sdk->reportState(SessionState::Open);
    sdk->answerMe(Value { { "id", "7" } });
    EXPECT_TRUE(answersTo(first).empty());
    EXPECT_EQ(answersTo(second).size(), 1u);
}

TEST_F(FacebookTest, LoginStatusAndAccessToken)
{
    // With no open session, the status is "unknown" and getAccessToken answers with an error.
    EXPECT_EQ(answerTo(call("getLoginStatus")), "1 {\"status\":\"unknown\"}");
    EXPECT_EQ(answerTo(call("getAccessToken")), "9 \"Session not open.\"");

    openSession();
    plugin().setUserid("42");
    const double now = bridge.test.clock.wallSeconds();
    // expiresIn is the remaining time in whole seconds, rounded to the nearest and floored at 0:
    // no expiry, a past expiry, or 0.4 s all give "0"; 3600.4 gives "3600" and 3600.6 gives
    // "3601".
    const std::pair<std::optional<double>, const char*> expiries[] = {
        { std::nullopt, "0" },
        { now - 10, "0" },
        { now + 0.4, "0" },
        { now + 3600.4, "3600" },
        { now + 3600.6, "3601" },
    };
    for (const auto& [expiration, expected] : expiries) {
        sdk->session->expiration = expiration;
        EXPECT_EQ(answerTo(call("getLoginStatus")),
            std::string("1 {\"status\":\"connected\",\"authResponse\":{\"accessToken\":\"TOKEN\",\"expiresIn\":\"")
                + expected + "\",\"secret\":\"...\",\"session_key\":true,\"sig\":\"...\",\"userID\":\"42\"}}");
    }
    // The clock moves on: the same token has less time left.
    sdk->session->expiration = now + 100;
    // Remaining time is read from the clock on each call: 100 - 60 = 40.
    bridge.test.clock.advance(60);
    EXPECT_EQ(plugin().responseObject()["authResponse"]["expiresIn"], "40");
    EXPECT_EQ(answerTo(call("getAccessToken")), "1 \"TOKEN\"");
}

TEST_F(FacebookTest, LogoutClosesAnOpenSessionAndAlwaysAnswers)
{
    // Logout with no open session still answers success and closes nothing.
    EXPECT_EQ(answerTo(call("logout")), "1 null");
    EXPECT_EQ(sdk->session->closeCount, 0);

    const auto login = call("login", args("email"));
    sdk->reportState(SessionState::Open);
    sdk->answerMe(Value { { "id", "42" } });
    EXPECT_EQ(answersTo(login).size(), 1u);
    // The closed state reaches the handler, but it answers no one, because the login id already
    // had its answer.
    EXPECT_EQ(answerTo(call("logout")), "1 null");
    // The SDK's closed state reached the handler: the user id is gone.
    EXPECT_EQ(plugin().userid(), "");
    EXPECT_EQ(sdk->session->token, "");
    EXPECT_EQ(answerTo(call("getLoginStatus")), "1 {\"status\":\"unknown\"}");
    EXPECT_EQ(answersTo(login).size(), 1u);
}

TEST_F(FacebookTest, OpenedUrlsFromOtherApplicationsOnly)
{
    plugin();
    auto url = *platform::Url::parse("fb123://authorize#access_token=x");
    auto& center = bridge.test.notifications;
    // Only URL objects posted with the application's sender reach the session; a null sender or a
    // payload that is not a URL is ignored.
    center.post(TRLPluginHandleOpenURLNotification, nullptr, url); // the page's own navigation
    center.post(TRLPluginHandleOpenURLNotification, TRLApplicationOpenURLSender(), std::string("not a URL"));
    EXPECT_TRUE(sdk->session->openedUrls.empty());
    center.post(TRLPluginHandleOpenURLNotification, TRLApplicationOpenURLSender(), url);
    EXPECT_EQ(sdk->session->openedUrls, std::vector<std::string> { url.absoluteString() });
}

TEST_F(FacebookTest, ActivationsAfterCreationAreLogged)
{
    plugin();
    EXPECT_EQ(sdk->activations(), 0);
    // Each activation notification after creation is passed on to the SDK.
    bridge.test.notifications.post(platform::kApplicationDidBecomeActiveNotification, nullptr, {});
    EXPECT_EQ(sdk->activations(), 1);
}

TEST_F(FacebookTest, LogEventWithZeroToThreeArguments)
{
    // The arguments are an event name, an optional parameters object, and an optional number to
    // sum; any other shape is refused.
    EXPECT_EQ(answerTo(call("logEvent")), "9 \"Invalid arguments\"");
    for (const auto& bad : { args(5), args("e", "params"), args("e", Value::object(), "ten") })
        EXPECT_EQ(answerTo(call("logEvent", bad)), "9 \"Invalid arguments\"") << bad.dump();

    const Value params { { "level", 3 } };
    const auto one = call("logEvent", args("started"));
    const auto two = call("logEvent", args("levelled", params));
    const auto three = call("logEvent", args("bought", params, 2.5));
    // Nothing is logged or answered until the background task ran.
    EXPECT_TRUE(sdk->loggedEvents().empty());
    // Four answers already exist, one from the empty call and three from the bad ones, while the
    // three valid calls wait for their background task.
    EXPECT_EQ(bridge.page.callbacks().size(), 4u);
    for (const auto& id : { one, two, three })
        EXPECT_EQ(answerTo(id), "1 null");
    auto events = sdk->loggedEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "started");
    EXPECT_FALSE(events[0].parameters);
    EXPECT_EQ(events[1].parameters, params);
    EXPECT_FALSE(events[1].valueToSum);
    EXPECT_EQ(events[2].valueToSum, 2.5);
    EXPECT_EQ(events[2].parameters, params);
    // Each event is logged away from the test's thread.
    for (const auto& event : events)
        EXPECT_NE(event.thread, std::this_thread::get_id());
}

TEST_F(FacebookTest, LogPurchase)
{
    // The amount becomes valueToSum, and the currency becomes the "currency" parameter.
    EXPECT_EQ(answerTo(call("logPurchase", args(9.99, "EUR"))), "1 null");
    auto events = sdk->loggedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].valueToSum, 9.99);
    EXPECT_EQ(events[0].parameters, (Value { { "currency", "EUR" } }));
    for (const auto& bad :
        { Value::array(), args(9.99), args("9.99", "EUR"), args(true, "EUR"), args(1, 2), args(1, "") })
        EXPECT_EQ(answerTo(call("logPurchase", bad)), "9 \"Invalid arguments\"") << bad.dump();
    EXPECT_EQ(sdk->loggedEvents().size(), 1u);
}

TEST(FacebookParseTest, UrlParams)
{
    // Keys and values are percent-decoded, but '+' stays as it is. A key ending in a bracket group
    // gathers its values into an array under the part before that last group, so "a[b][c]" and
    // "a[b][d]" both go to "a[b]". A leading group such as "[x]" stays a plain key. For a repeated
    // plain key the last value wins, anything after a second '=' is dropped, and a bare key gets
    // "".
    const std::pair<const char*, Value> cases[] = {
        { "", Value::object() },
        { "post_id=10_20", Value { { "post_id", "10_20" } } },
        { "to%5B0%5D=x&to%5B1%5D=y", Value { { "to", { "x", "y" } } } },
        { "a[b][c]=1&a[b][d]=2", Value { { "a[b]", { "1", "2" } } } },
        { "%5Bx%5D=1", Value { { "[x]", "1" } } },
        { "v=a+b%20c", Value { { "v", "a+b c" } } },
        { "k=1&k=2", Value { { "k", "2" } } },
        { "k=1=2", Value { { "k", "1" } } },
        { "flag", Value { { "flag", "" } } },
        { "a[]=1&b=2&a[]=3", Value { { "a", { "1", "3" } }, { "b", "2" } } },
        { "name=%E2%82%AC", Value { { "name", "\xE2\x82\xAC" } } },
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(FacebookConnectPlugin::parseURLParams(query), expected) << query;
}

TEST_F(FacebookTest, WebDialogsGetTheConvertedOptions)
{
    const auto feed = call("showDialog",
        args(Value { { "method", "feed" }, { "link", "https://example.org/" }, { "to", { "1", "2" } },
            { "data", { { "a", 1 } } } }));
    ASSERT_EQ(sdk->dialogs.size(), 1u);
    EXPECT_EQ(sdk->dialogs[0].kind, "feed");
    // Text values are passed as they are, while arrays and objects are passed as compact JSON.
    EXPECT_EQ(sdk->dialogs[0].parameters,
        (social::DialogParameters {
            { "link", "https://example.org/" }, { "to", "[\"1\",\"2\"]" }, { "data", "{\"a\":1}" } }));
    sdk->finishWebDialog(social::WebDialogResult::Completed, platform::Url::parse("https://x.test/done?post_id=10_20"));
    // The answer to a completed dialog is the parsed query of its result URL.
    EXPECT_EQ(answerTo(feed), "1 {\"post_id\":\"10_20\"}");

    // A completed dialog with no query answers {}; NotCompleted means the user cancelled; and an
    // error outweighs Completed.
    const std::pair<social::WebDialogResult, std::optional<social::Error>> endings[] = {
        { social::WebDialogResult::Completed, std::nullopt },
        { social::WebDialogResult::NotCompleted, std::nullopt },
        { social::WebDialogResult::Completed, FakeSocialSdk::error(ErrorCategory::Server) },
    };
    const char* expected[] = { "1 {}", "9 \"User cancelled.\"", "9 \"Error completing dialog.\"" };
    for (std::size_t i = 0; i < std::size(endings); ++i) {
        const auto id = call("showDialog", args(Value { { "method", "apprequests" } }));
        sdk->finishWebDialog(endings[i].first, platform::Url::parse("https://x.test/done"), endings[i].second);
        EXPECT_EQ(answerTo(id), expected[i]);
    }

    // Values that are no JSON document, and options without a method.
    for (const auto& options : { Value { { "method", "feed" }, { "n", 1 } },
             Value { { "method", "feed" }, { "b", true } }, Value { { "method", "feed" }, { "z", nullptr } } }) {
        EXPECT_EQ(answerTo(call("showDialog", args(options))), "9 \"Error completing dialog.\"");
    }
    // The options must be an object with a text "method".
    for (const auto& arguments :
        { Value::array(), args("feed"), args(Value { { "link", "x" } }), args(Value { { "method", 3 } }) })
        EXPECT_EQ(answerTo(call("showDialog", arguments)), "9 \"Invalid arguments\"") << arguments.dump();
    // Finished dialogs have left the list, and none of the refused calls added one.
    EXPECT_TRUE(sdk->dialogs.empty());
}

TEST_F(FacebookTest, ShareAndSendDialogs)
{
    const Value share { { "method", "share" }, { "href", "https://example.org/a" }, { "name", "A" },
        { "picture", "https://example.org/p.png" } };
    // The share dialog cannot present: the web dialog "share" with every parameter.
    call("showDialog", args(share));
    ASSERT_EQ(sdk->dialogs.size(), 1u);
    EXPECT_EQ(sdk->dialogs[0].kind, "share");
    EXPECT_EQ(sdk->dialogs[0].parameters.size(), 3u);
    // Before choosing, the plugin asks whether the native dialog can present the link and picture.
    EXPECT_EQ(sdk->canPresentAsked.at(0).link->absoluteString(), "https://example.org/a");
    EXPECT_EQ(sdk->canPresentAsked.at(0).picture->absoluteString(), "https://example.org/p.png");
    sdk->dialogs.clear();

    // It can: the native dialog with the link alone, and its three endings.
    sdk->shareDialogAvailable = true;
    // A "cancel" gesture wins over the error that comes with it, and an error without a gesture is
    // answered as "Error: " plus its description.
    const std::pair<Value, std::optional<social::Error>> endings[] = {
        { Value { { "completionGesture", "post" }, { "postId", "1" } }, std::nullopt },
        { Value { { "completionGesture", "cancel" } }, FakeSocialSdk::error(ErrorCategory::Server) },
        { Value::object(), FakeSocialSdk::error(ErrorCategory::Server, "the network is down") },
    };
    const char* expected[] = { "1 {\"completionGesture\":\"post\",\"postId\":\"1\"}", "9 \"User cancelled.\"",
        "9 \"Error: FakeError 1: the network is down\"" };
    for (std::size_t i = 0; i < std::size(endings); ++i) {
        const auto id = call("showDialog", args(share));
        EXPECT_EQ(sdk->dialogs.at(0).kind, "share");
        EXPECT_EQ(sdk->dialogs.at(0).link->absoluteString(), "https://example.org/a");
        sdk->finishDialog(endings[i].first, endings[i].second);
        EXPECT_EQ(answerTo(id), expected[i]);
    }

    // "send": the message dialog or nothing.
    const Value send { { "method", "send" }, { "link", "https://example.org/m" } };
    // Without the message dialog, "send" is answered with an error at once.
    EXPECT_EQ(answerTo(call("showDialog", args(send))), "9 \"Messaging unavailable.\"");
    sdk->messageDialogAvailable = true;
    const auto sent = call("showDialog", args(send));
    ASSERT_EQ(sdk->dialogs.size(), 1u);
    EXPECT_EQ(sdk->dialogs[0].kind, "message");
    EXPECT_EQ(sdk->dialogs[0].link->absoluteString(), "https://example.org/m");
    sdk->finishDialog(Value { { "didComplete", true } });
    EXPECT_EQ(answerTo(sent), "1 {\"didComplete\":true}");
    const auto failed = call("showDialog", args(send));
    // The page gets the fixed text, and the log adds the error's user-facing text.
    sdk->finishDialog(Value::object(), FakeSocialSdk::error(ErrorCategory::Server, "no network"));
    EXPECT_EQ(answerTo(failed), "9 \"Error messaging link.\"");
    EXPECT_TRUE(bridge.test.log.contains("Error messaging link: no network"));
}

TEST_F(FacebookTest, GraphRequestsAskForMissingPermissionsFirst)
{
    openSession({ "public_profile", "email" });
    // All the wanted permissions are granted, so the request goes out at once; the log shows the
    // path without its query.
    const auto direct = call("graphApi", args("me/friends?access_token=SECRET&limit=5", args("email")));
    ASSERT_EQ(sdk->graphRequests.size(), 1u);
    EXPECT_EQ(sdk->graphRequests[0].path, "me/friends?access_token=SECRET&limit=5");
    EXPECT_TRUE(bridge.test.log.contains("Graph Path = me/friends"));
    sdk->answerGraph(Value { { "data", Value::array() } });
    EXPECT_EQ(answerTo(direct), "1 {\"data\":[]}");

    // Missing ones first, as read permissions, in their order.
    const auto asked = call("graphApi", args("me/photos", args("user_photos", "email", "publish_actions")));
    ASSERT_EQ(sdk->session->permissionRequests.size(), 1u);
    EXPECT_EQ(sdk->session->permissionRequests[0].permissions,
        (std::vector<std::string> { "user_photos", "publish_actions" }));
    EXPECT_FALSE(sdk->session->permissionRequests[0].publish);
    EXPECT_TRUE(sdk->graphRequests.empty());
    // After the request finishes, the log lists the session's granted permissions, and the Graph
    // request is made then.
    sdk->finishPermissionRequest(std::nullopt, { "user_photos" });
    EXPECT_TRUE(bridge.test.log.contains("new permissions (public_profile, email, user_photos)"));
    ASSERT_EQ(sdk->graphRequests.size(), 1u);
    sdk->answerGraph(Value(), FakeSocialSdk::error(ErrorCategory::Permissions, "Not allowed"));
    EXPECT_EQ(answerTo(asked), "9 \"Not allowed\"");

    // A declined permission request answers with its description.
    const auto declined = call("graphApi", args("me/likes", args("user_likes")));
    // A declined permission request is answered with its description, and no Graph request is
    // made.
    sdk->finishPermissionRequest(FakeSocialSdk::error(ErrorCategory::UserCancelled, "declined"));
    EXPECT_EQ(answerTo(declined), "9 \"FakeError 1: declined\"");
    EXPECT_TRUE(sdk->graphRequests.empty());

    // The first argument must be a non-empty path, and the optional second one a list of texts.
    for (const auto& bad :
        { Value::array(), args(nullptr), args(4), args(""), args("me", "email"), args("me", args(1)) })
        EXPECT_EQ(answerTo(call("graphApi", bad)), "9 \"Invalid arguments\"") << bad.dump();

    // The token itself is never written to the log.
    for (const auto& line : bridge.test.log.lines()) {
        EXPECT_EQ(line.find("TOKEN"), std::string::npos) << line;
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
}

// Requests and dialogs in flight together: each answer goes to the call that
// started it, in whatever order they end.
TEST_F(FacebookTest, OverlappingGraphRequestsAndDialogsAnswerTheirOwnCalls)
{
    openSession();
    // Here the answers come in the order the requests were made, the first answer going to the
    // first call.
    const auto first = call("graphApi", args("first"));
    const auto second = call("graphApi", args("second"));
    ASSERT_EQ(sdk->graphRequests.size(), 2u);
    sdk->answerGraph(Value { { "n", 1 } });
    sdk->answerGraph(Value(), FakeSocialSdk::error(ErrorCategory::Server, "down"));
    EXPECT_EQ(answerTo(first), "1 {\"n\":1}");
    EXPECT_EQ(answerTo(second), "9 \"down\"");

    const auto feed = call("showDialog", args(Value { { "method", "feed" } }));
    const auto requests = call("showDialog", args(Value { { "method", "apprequests" } }));
    ASSERT_EQ(sdk->dialogs.size(), 2u);
    sdk->finishWebDialog(social::WebDialogResult::Completed, platform::Url::parse("https://x.test/done?post_id=1"));
    sdk->finishWebDialog(social::WebDialogResult::NotCompleted, platform::Url::parse("https://x.test/done"));
    EXPECT_EQ(answerTo(feed), "1 {\"post_id\":\"1\"}");
    EXPECT_EQ(answerTo(requests), "9 \"User cancelled.\"");
}

} // namespace
