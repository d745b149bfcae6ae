// SPDX-License-Identifier: MIT
// The desktop social SDK against a loopback server that plays the service's
// OAuth dialog, Graph API and activities endpoints.
#include "sdk/social/DesktopSocialSdk.h"

#include "platform/loop/ManualMainLoop.h"
#include "support/TestPlatform.h"
#include "support/loopback/LoopbackServer.h"
#include "support/CapturingLog.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace social;
using trellis::test::LoopbackServer;

namespace {

// Plays the user in front of a dialog: follows the page's redirects until
// the app's redirect URL, or closes the dialog.
class PlayingPresenter final : public WebDialogPresenter {
public:
    // The presenter has its own HttpClient built from the same limits as the SDK, so the dialog's
    // hops obey the same loopback-http rule.
    PlayingPresenter(platform::MainLoop& loop, HttpLimits limits)
        : m_loop(loop)
        , m_http(limits)
    {
    }

    // Follows at most five redirects by hand and stops at the first Location that isRedirect
    // accepts. The outcome is always delivered on a later loop turn, never inside present.
    bool present(const platform::Url& start, RedirectTest isRedirect, Completion done) override
    {
        // One dialog at a time, as a window system shows them.
        if (showing)
            return false;
        showing = true;
        // shown keeps every start URL, so tests can count the dialogs opened or prove that none
        // was.
        shown.push_back(start.absoluteString());
        Outcome outcome;
        if (closeInstead) {
            outcome.kind = Outcome::Kind::Closed;
        } else {
            // Failed is the default. It stands if five hops pass, a request fails, or an answer
            // carries no Location.
            outcome.kind = Outcome::Kind::Failed;
            outcome.message = "the dialog never redirected";
            std::string next = start.absoluteString();
            for (int hop = 0; hop < 5; ++hop) {
                HttpRequest request;
                request.url = next;
                // Hops are taken one at a time so each Location is checked by isRedirect before it
                // is fetched. A Location that isRedirect accepts is never requested.
                request.followRedirects = false;
                auto result = m_http.perform(request);
                if (result.failure != HttpFailure::None || result.location.empty())
                    break;
                auto url = platform::Url::parse(result.location);
                if (url && isRedirect(*url)) {
                    outcome = { Outcome::Kind::Redirected, url, {} };
                    break;
                }
                next = result.location;
            }
        }
        // showing is cleared on the loop turn just before done runs, so a login started from
        // inside done can open a new dialog. The task captures this, so the presenter must outlive
        // it.
        m_loop.post([this, done, outcome] {
            showing = false;
            done(outcome);
        });
        return true;
    }

    bool closeInstead { false };
    bool showing { false };
    std::vector<std::string> shown;

private:
    platform::MainLoop& m_loop;
    HttpClient m_http;
};

// Reads the whole file as text through its stream buffer.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class DesktopSdkTest : public ::testing::Test {
protected:
    // Every service URL points at the loopback server over plain http, which is why
    // allowLoopbackHttp is on. The token cache lives in a temporary folder, so each test starts
    // without one.
    DesktopSdkTest()
    {
        settings.appId = "1234";
        settings.redirectUrl = server.baseUrl() + "connect/login_success.html";
        settings.dialogBaseUrl = server.baseUrl() + "v1/";
        settings.graphBaseUrl = server.baseUrl() + "graph/";
        settings.tokenCacheFile = folder.path() / "Library" / "SocialSession.json";
        settings.http.allowLoopbackHttp = true;
        // The service grants what it was asked for.
        server.route("/v1/dialog/oauth", [this](const LoopbackServer::Request& request) {
            auto fields = DesktopSocialSdk::parseForm(request.query);
            std::string scope;
            for (const auto& [name, value] : fields) {
                if (name == "scope")
                    scope = value;
            }
            LoopbackServer::Response response;
            response.status = 302;
            response.location = loginAnswer.empty()
                ? settings.redirectUrl + "#access_token=USERTOKEN&expires_in=3600&granted_scopes=" + scope
                : settings.redirectUrl + loginAnswer;
            return response;
        });
        // Only the bearer header "Bearer USERTOKEN" gets the user. Any other request gets a 400
        // with an error body that the error tests classify.
        server.route("/graph/me", [](const LoopbackServer::Request& request) {
            LoopbackServer::Response response;
            if (request.headers.count("authorization") && request.headers.at("authorization") == "Bearer USERTOKEN") {
                response.body = R"({"id":"42","name":"Ada"})";
            } else {
                response.status = 400;
                response.body = R"({"error":{"message":"Error validating access token: Session has expired",)"
                                R"("type":"OAuthException","code":190,"error_subcode":463}})";
            }
            return response;
        });
    }

    // A new presenter is made on each call and stored in the fixture, so checks on presenter
    // concern the latest SDK. Settings changed before a call take effect for the SDK it builds.
    std::unique_ptr<DesktopSocialSdk> makeSdk()
    {
        presenter = std::make_shared<PlayingPresenter>(loop, settings.http);
        return std::make_unique<DesktopSocialSdk>(loop, clock, log, settings, presenter);
    }

    // Turns the main loop until `done` or the watchdog (real time: the
    // requests run on real sockets; the limit is for a busy machine).
    bool runUntil(const std::function<bool()>& done, double seconds = 60)
    {
        // The deadline uses the real steady clock, apart from the FakeClock that drives the SDK's
        // own timers. runUntilIdle runs posted completions, and the 2 ms sleep gives the requests
        // on real sockets time to progress.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            loop.runUntilIdle();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // One change reported to a session handler, with its error if there was one.
    struct Change {
        SessionState state;
        std::optional<Error> error;
    };
    // The handler appends every reported change in order. It captures this, so it must not outlive
    // the fixture.
    SessionStateHandler recorder()
    {
        return [this](std::shared_ptr<Session>, SessionState state, std::optional<Error> error) {
            changes.push_back({ state, std::move(error) });
        };
    }

    // A Graph answer: waits for it.
    std::pair<Value, std::optional<Error>> graph(DesktopSocialSdk& sdk, const std::string& path)
    {
        std::optional<std::pair<Value, std::optional<Error>>> answer;
        sdk.startForGraphPath(path, [&](Value value, std::optional<Error> error) { answer.emplace(value, error); });
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); })) << path;
        return answer.value_or(std::pair<Value, std::optional<Error>>());
    }

    platform::TemporaryFolder folder;
    platform::FakeClock clock;
    platform::ManualMainLoop loop { clock };
    platform::CapturingLog log;
    LoopbackServer server;
    DesktopSettings settings;
    std::string loginAnswer; // a fragment or query the dialog redirects with
    std::shared_ptr<PlayingPresenter> presenter;
    std::vector<Change> changes;
};

TEST_F(DesktopSdkTest, LoginThroughTheDialogThenTheCachedToken)
{
    {
        auto sdk = makeSdk();
        // With UI allowed and no cached token, openActiveSession returns false and the session
        // waits in CreatedOpening while the dialog runs. Open is reported later through the
        // handler.
        EXPECT_FALSE(sdk->openActiveSession({ "email", "user_likes" }, true, recorder()));
        EXPECT_EQ(sdk->activeSession()->state(), SessionState::CreatedOpening);
        ASSERT_TRUE(runUntil([&] { return !changes.empty(); }));
        EXPECT_EQ(changes[0].state, SessionState::Open);
        EXPECT_FALSE(changes[0].error);
        auto session = sdk->activeSession();
        EXPECT_EQ(session->accessToken(), "USERTOKEN");
        // The expiry is the fake clock's wall time plus the expires_in of 3600 from the redirect
        // fragment.
        EXPECT_EQ(session->expirationDate(), clock.wallSeconds() + 3600);
        // Permissions come from granted_scopes, which the route copied from the requested scope,
        // so they match the two asked for, in order.
        EXPECT_EQ(session->permissions(), (std::vector<std::string> { "email", "user_likes" }));

        // The dialog was asked for the app, the scopes and the token flow.
        auto dialog = server.requestsTo("/v1/dialog/oauth").at(0);
        auto fields = DesktopSocialSdk::parseForm(dialog.query);
        // client_id must be the first form field in the dialog query.
        EXPECT_EQ(fields.at(0), (std::pair<std::string, std::string>("client_id", "1234")));
        // The scopes are joined by a comma, percent-encoded as %2C.
        EXPECT_NE(dialog.query.find("scope=email%2Cuser_likes"), std::string::npos);
        EXPECT_NE(dialog.query.find("response_type=token%2Cgranted_scopes"), std::string::npos);

        // The user is asked with the token in a header, not in the URL.
        std::optional<Value> me;
        sdk->startForMe([&](Value user, std::optional<Error> error) {
            EXPECT_FALSE(error);
            me = user;
        });
        ASSERT_TRUE(runUntil([&] { return me.has_value(); }));
        EXPECT_EQ((*me)["id"], "42");
        // The query is exactly fields=id,name, so the token is not in the URL.
        EXPECT_EQ(server.requestsTo("/graph/me").at(0).query, "fields=id,name");

        // The cache: owner-only.
        struct stat info { };
        // stat on the cache path must succeed, and of the permission bits only owner read and
        // write may be set.
        ASSERT_EQ(::stat(settings.tokenCacheFile.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_NE(readFile(settings.tokenCacheFile).find("USERTOKEN"), std::string::npos);
    }
    {
        // A new run opens from the cache without the dialog.
        changes.clear();
        auto sdk = makeSdk();
        // With a cached token and no UI allowed, the call returns true at once, and the Open
        // change still arrives through the loop.
        EXPECT_TRUE(sdk->openActiveSession({}, false, recorder()));
        ASSERT_TRUE(runUntil([&] { return !changes.empty(); }));
        EXPECT_EQ(changes[0].state, SessionState::Open);
        EXPECT_EQ(sdk->activeSession()->accessToken(), "USERTOKEN");
        // presenter is the one made by this makeSdk, so an empty shown means this run opened no
        // dialog.
        EXPECT_TRUE(presenter->shown.empty());

        // Logging out forgets the cache and reports the closing.
        sdk->activeSession()->closeAndClearTokenInformation();
        // Closed arrives as a second change through the loop, and by then the cache file is gone.
        ASSERT_TRUE(runUntil([&] { return changes.size() == 2; }));
        EXPECT_EQ(changes[1].state, SessionState::Closed);
        EXPECT_FALSE(std::filesystem::exists(settings.tokenCacheFile));
    }
    // No log line from either run may contain the token text.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("USERTOKEN"), std::string::npos) << line;
}

TEST_F(DesktopSdkTest, ASecondLoginWhileTheDialogIsUpWaitsForIt)
{
    auto sdk = makeSdk();
    std::vector<std::string> heardBy;
    // handler(who) builds a session handler that tags each outcome with who, so heardBy shows
    // which handler heard the result.
    auto handler = [&](std::string who) {
        return [&heardBy, who](std::shared_ptr<Session>, SessionState state, std::optional<Error> error) {
            heardBy.push_back(who + (state == SessionState::Open && !error ? " open" : " failed"));
        };
    };
    EXPECT_FALSE(sdk->openActiveSession({ "email" }, true, handler("first")));
    auto first = sdk->activeSession();
    // The second call comes while the first dialog is still open.
    EXPECT_FALSE(sdk->openActiveSession({ "email" }, true, handler("second")));
    // No second dialog, no second session: the newest handler hears the end.
    EXPECT_EQ(sdk->activeSession(), first);
    ASSERT_TRUE(runUntil([&] { return !heardBy.empty(); }));
    // One more idle run lets any late callback to the first handler arrive before checking that
    // only "second open" was heard.
    loop.runUntilIdle();
    EXPECT_EQ(heardBy, std::vector<std::string> { "second open" });
    EXPECT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(sdk->activeSession()->accessToken(), "USERTOKEN");
    // Requests go with the token of the login that succeeded.
    std::optional<Value> me;
    sdk->startForMe([&](Value user, std::optional<Error>) { me = user; });
    ASSERT_TRUE(runUntil([&] { return me.has_value(); }));
    EXPECT_EQ((*me)["id"], "42");
}

// The first block logs in and writes a cache with a 3600 s token. Advancing the clock by 3601 s
// puts that token past its expiry.
TEST_F(DesktopSdkTest, AnExpiredCachedTokenDoesNotOpen)
{
    {
        auto sdk = makeSdk();
        sdk->openActiveSession({ "email" }, true, recorder());
        ASSERT_TRUE(runUntil([&] { return !changes.empty(); }));
    }
    clock.advance(3601);
    changes.clear();
    auto sdk = makeSdk();
    // The expired cached token does not open the session: the call returns false, the state stays
    // Created, and with no UI allowed no change is reported.
    EXPECT_FALSE(sdk->openActiveSession({}, false, recorder()));
    EXPECT_EQ(sdk->activeSession()->state(), SessionState::Created);
    loop.runUntilIdle();
    EXPECT_TRUE(changes.empty());

    // A token the service no longer takes: the reopen category, with the answer.
    auto [user, error] = graph(*sdk, "me");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->category, ErrorCategory::AuthenticationReopenSession);
    EXPECT_EQ(error->localizedDescription, "Error validating access token: Session has expired");
    // parsedJSONResponse holds the HTTP status under "code" and the parsed answer body under
    // "body".
    EXPECT_EQ((*error->parsedJSONResponse)["body"]["error"]["error_subcode"], 463);
    EXPECT_EQ((*error->parsedJSONResponse)["code"], 400);
}

// Every case must end in ClosedLoginFailed with an error of the listed category, no token, no open
// session and no cache file.
TEST_F(DesktopSdkTest, CancelledDeclinedAndFailedLogins)
{
    struct Case {
        const char* name;
        bool close;
        std::string answer;
        ErrorCategory category;
    };
    // With close set, the presenter reports the window closed. Otherwise the oauth route appends
    // answer to the redirect URL in place of the granted-token fragment.
    const Case cases[] = {
        { "closed window", true, "", ErrorCategory::UserCancelled },
        { "declined", false, "?error=access_denied&error_reason=user_denied&error_description=Permissions+error",
            ErrorCategory::UserCancelled },
        { "declined in the fragment", false, "#error=access_denied&error_reason=user_denied",
            ErrorCategory::UserCancelled },
        { "service error", false, "?error=server_error&error_code=2&error_description=Try%20later",
            ErrorCategory::Other },
        { "no token", false, "#state=x", ErrorCategory::Other },
        // A token that is no text once decoded is refused: no session from it.
        { "undecodable token", false, "#access_token=%FF%FE%FD&expires_in=3600", ErrorCategory::Other },
        { "token with a line break", false, "#access_token=AB%0ACD", ErrorCategory::Other },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        loginAnswer = c.answer;
        // Each case gets a fresh SDK and presenter, but shares the server. loginAnswer is set
        // before the dialog is requested, so the route reads the new answer.
        auto sdk = makeSdk();
        presenter->closeInstead = c.close;
        sdk->openActiveSession({ "email" }, true, recorder());
        ASSERT_TRUE(runUntil([&] { return !changes.empty(); }));
        EXPECT_EQ(changes[0].state, SessionState::ClosedLoginFailed);
        ASSERT_TRUE(changes[0].error);
        EXPECT_EQ(changes[0].error->category, c.category);
        EXPECT_EQ(sdk->activeSession()->accessToken(), "");
        EXPECT_FALSE(sdk->activeSession()->isOpen());
        EXPECT_FALSE(std::filesystem::exists(settings.tokenCacheFile));
    }
}

TEST_F(DesktopSdkTest, PlainHttpServiceAddressesAreRefusedNamingTheCause)
{
    // The loopback service over plain http, without leave to use it.
    settings.http.allowLoopbackHttp = false;
    // The oauth dialog is refused because the dialog base URL is plain http.
    auto sdk = makeSdk();
    sdk->openActiveSession({ "email" }, true, recorder());
    ASSERT_TRUE(runUntil([&] { return !changes.empty(); }));
    ASSERT_TRUE(changes[0].error);
    EXPECT_EQ(changes[0].error->localizedDescription, "The service address is not allowed.");
    // The login's page hears the cause too, not a plea to try again later.
    EXPECT_TRUE(changes[0].error->shouldNotifyUser);
    EXPECT_EQ(changes[0].error->userMessage, "The service address is not allowed.");
    EXPECT_NE(changes[0].error->description.find("the dialog base URL is not https"), std::string::npos);
    // No dialog was shown, so the refusal happens before presenting.
    EXPECT_TRUE(presenter->shown.empty());

    auto [user, error] = graph(*sdk, "me");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "The service address is not allowed.");
    EXPECT_NE(error->description.find("the Graph base URL is not https"), std::string::npos);
    EXPECT_NE(error->description.find("FacebookAllowLoopbackHTTP"), std::string::npos);
    // The Graph route saw no request, so the refusal happens before any connection is made.
    EXPECT_TRUE(server.requestsTo("/graph/me").empty());
    // While the switch is off, the message about plain http being allowed must not be logged.
    EXPECT_FALSE(log.containsSubstring("plain http is allowed"));
    // An app event is dropped before it goes out, and the log names the key.
    settings.clientToken = "CLIENT";
    sdk = makeSdk();
    sdk->appEvents().logEvent("started");
    EXPECT_TRUE(runUntil([&] {
        return log.contains("Social SDK: app event not recorded: The service address is not allowed. (the Graph "
                            "base URL is not https (plain http only to 127.0.0.1, ::1 or localhost, and only with the "
                            "Info.plist key FacebookAllowLoopbackHTTP true)) (logged once per run)");
    })) << log.lines().back();
    EXPECT_TRUE(server.requestsTo("/graph/1234/activities").empty());

    // The bundle's switch lets plain http go to the loopback only, and says so.
    platform::Value info { { "FacebookAppID", "1234" }, { "FacebookGraphBaseURL", settings.graphBaseUrl },
        { "FacebookAllowLoopbackHTTP", true } };
    // fromInfoDictionary takes only a boolean true: the string "YES" leaves loopback http off.
    EXPECT_FALSE(DesktopSettings::fromInfoDictionary({ { "FacebookAllowLoopbackHTTP", "YES" } }, folder.path())
                     .http.allowLoopbackHttp);
    settings = DesktopSettings::fromInfoDictionary(info, folder.path());
    EXPECT_TRUE(settings.http.allowLoopbackHttp);
    sdk = makeSdk();
    // Building an SDK with the switch on logs one line saying where plain http may go.
    EXPECT_TRUE(log.contains("Social SDK: plain http is allowed to 127.0.0.1, ::1 and localhost "
                             "(FacebookAllowLoopbackHTTP); every other address needs https."));
    auto [anonymous, refused] = graph(*sdk, "me");
    ASSERT_TRUE(refused); // reached the service, which wants a token
    // Exactly one request reached /graph/me, so the refusal seen above came from the service.
    EXPECT_EQ(server.requestsTo("/graph/me").size(), 1u);
    // Even with the switch on, plain http to any other host stays refused.
    HttpClient client(settings.http);
    EXPECT_FALSE(client.allows(*platform::Url::parse("http://example.org/")));
}

TEST_F(DesktopSdkTest, NewPermissionsExtendTheToken)
{
    // The session is opened with "email" only, before more permissions are asked for.
    auto sdk = makeSdk();
    sdk->openActiveSession({ "email" }, true, recorder());
    ASSERT_TRUE(runUntil([&] { return !changes.empty(); }));
    // The outer optional shows that the callback ran, and the inner one holds its error, if any.
    std::optional<std::optional<Error>> done;
    sdk->activeSession()->requestNewReadPermissions(
        { "user_photos" }, [&](std::shared_ptr<Session>, std::optional<Error> error) { done = error; });
    ASSERT_TRUE(runUntil([&] { return done.has_value(); }));
    EXPECT_FALSE(*done);
    EXPECT_EQ(sdk->activeSession()->state(), SessionState::OpenTokenExtended);
    // at(1) is the second oauth request, the one made for the new permission. It asks again with
    // auth_type=rerequest.
    EXPECT_NE(server.requestsTo("/v1/dialog/oauth").at(1).query.find("auth_type=rerequest"), std::string::npos);
    // Only user_photos remains, because the route grants exactly the scope asked for in that
    // second dialog.
    EXPECT_EQ(sdk->activeSession()->permissions(), std::vector<std::string> { "user_photos" });

    // Declined: the session stays as it was.
    done.reset();
    // closeInstead makes the next dialog report Closed. The publish request then ends
    // UserCancelled, while the session stays open.
    presenter->closeInstead = true;
    sdk->activeSession()->requestNewPublishPermissions(
        { "publish_actions" }, DefaultAudience::Friends, [&](auto, std::optional<Error> error) { done = error; });
    ASSERT_TRUE(runUntil([&] { return done.has_value(); }));
    ASSERT_TRUE(*done);
    EXPECT_EQ((*done)->category, ErrorCategory::UserCancelled);
    EXPECT_TRUE(sdk->activeSession()->isOpen());
}

TEST_F(DesktopSdkTest, GraphErrorsTimeOutsAndSizeCaps)
{
    // A Response lists status, content type, body, redirect location and a delay in seconds before
    // answering.
    server.route("/graph/broken", [](const auto&) {
        return LoopbackServer::Response { 500, "text/plain", "Internal error", "", 0 };
    });
    server.route("/graph/slow", [](const auto&) {
        return LoopbackServer::Response { 200, "application/json", "{}", "", 3 };
    });
    server.route("/graph/huge", [](const auto&) {
        // The body is 5004 bytes (5000 x plus the brackets and quotes), well over the 1000-byte
        // cap set below.
        return LoopbackServer::Response { 200, "application/json", "[\"" + std::string(5000, 'x') + "\"]", "", 0 };
    });
    server.route("/graph/list", [](const auto&) {
        return LoopbackServer::Response { 200, "application/json", "[1,2]", "", 0 };
    });
    // maxResponseBytes applies to the SDKs made after this line.
    settings.http.maxResponseBytes = 1000;
    {
        // The application's time limit: no answer here comes near it.
        auto sdk = makeSdk();
        auto [broken, brokenError] = graph(*sdk, "broken");
        ASSERT_TRUE(brokenError);
        EXPECT_EQ(brokenError->category, ErrorCategory::Server);
        // A plain-text 500 becomes a Server error whose message names the status.
        EXPECT_EQ(brokenError->localizedDescription, "The service answered with HTTP status 500.");

        auto [huge, hugeError] = graph(*sdk, "huge");
        ASSERT_TRUE(hugeError);
        EXPECT_EQ(hugeError->localizedDescription, "The answer was too large.");

        // A leading slash still reaches /graph/list, and a top-level JSON array is wrapped under
        // "data".
        auto [list, listError] = graph(*sdk, "/list");
        EXPECT_FALSE(listError);
        EXPECT_EQ(list, (Value { { "data", { 1, 2 } } }));
    }

    // A short limit only for the answer that takes 3 s.
    settings.http.timeoutSeconds = 0.5;
    auto sdk = makeSdk();
    auto [slow, slowError] = graph(*sdk, "slow");
    ASSERT_TRUE(slowError);
    EXPECT_EQ(slowError->localizedDescription, "The request timed out.");
    // A timeout is classified as Retry.
    EXPECT_EQ(slowError->category, ErrorCategory::Retry);
}

// Each row pairs an HTTP status and body with the category and shouldNotifyUser that
// errorFromAnswer must give. The last row shows a code written as a string still classifies, even
// under status 200.
TEST(DesktopSdkErrorTest, AnswersAreClassified)
{
    struct Case {
        long status;
        const char* body;
        ErrorCategory category;
        bool notify;
    };
    const Case cases[] = {
        { 400, R"({"error":{"code":190,"error_subcode":458,"message":"removed"}})",
            ErrorCategory::AuthenticationReopenSession, false },
        { 400, R"({"error":{"code":102,"message":"x"}})", ErrorCategory::AuthenticationReopenSession, false },
        { 403, R"({"error":{"code":200,"message":"x"}})", ErrorCategory::Permissions, false },
        { 400, R"({"error":{"code":4,"message":"x"}})", ErrorCategory::Throttling, false },
        { 500, R"({"error":{"code":2,"message":"x"}})", ErrorCategory::Retry, false },
        { 400, R"({"error":{"code":100,"message":"x","error_user_msg":"Pick a shorter name."}})",
            ErrorCategory::BadRequest, true },
        { 502, "<html>bad gateway</html>", ErrorCategory::Server, false },
        { 200, R"({"error":{"code":"190"}})", ErrorCategory::AuthenticationReopenSession, false },
    };
    for (const auto& c : cases) {
        auto error = DesktopSocialSdk::errorFromAnswer(c.status, c.body);
        ASSERT_TRUE(error) << c.body;
        EXPECT_EQ(error->category, c.category) << c.body;
        EXPECT_EQ(error->shouldNotifyUser, c.notify) << c.body;
        // Every error carries the HTTP status under "code" in parsedJSONResponse.
        EXPECT_EQ((*error->parsedJSONResponse)["code"], c.status);
    }
    EXPECT_EQ(
        (*DesktopSocialSdk::errorFromAnswer(400, cases[0].body)->parsedJSONResponse)["body"]["error"]["error_subcode"],
        458);
    // A 200 answer with no error object gives no error.
    EXPECT_FALSE(DesktopSocialSdk::errorFromAnswer(200, R"({"id":"1"})"));
}

// Each dialog route redirects straight to the app's redirect URL. The presenter stops there, and
// the SDK builds the result from that URL.
TEST_F(DesktopSdkTest, DialogsEndOnTheRedirect)
{
    server.route("/v1/dialog/share", [this](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 302, "text/html", "", settings.redirectUrl + "?post_id=7_8", 0 };
    });
    server.route("/v1/dialog/apprequests", [this](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 302, "text/html", "",
            settings.redirectUrl + "?error_code=4201&error_message=Cancelled", 0 };
    });
    server.route("/v1/dialog/feed", [this](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 302, "text/html", "", settings.redirectUrl + "?post_id=1_2", 0 };
    });
    auto sdk = makeSdk();

    auto link = platform::Url::parse("https://example.org/a");
    // canPresentShareDialog accepts an https link and refuses a mailto one.
    EXPECT_TRUE(sdk->canPresentShareDialog({ link, "", "", std::nullopt, "" }));
    EXPECT_FALSE(sdk->canPresentShareDialog({ platform::Url::parse("mailto:a@b.c"), "", "", std::nullopt, "" }));
    std::optional<Value> shared;
    sdk->presentShareDialog(link, [&](Value results, std::optional<Error> error) {
        EXPECT_FALSE(error);
        shared = results;
    });
    ASSERT_TRUE(runUntil([&] { return shared.has_value(); }));
    // The result is built from the redirect: didComplete, completionGesture "post" and the route's
    // post_id.
    EXPECT_EQ(*shared, (Value { { "didComplete", true }, { "completionGesture", "post" }, { "post_id", "7_8" } }));
    EXPECT_NE(server.requestsTo("/v1/dialog/share").at(0).query.find("href=https%3A%2F%2Fexample.org%2Fa"),
        std::string::npos);

    struct Ending {
        const char* dialog;
        WebDialogResult result;
        bool error;
        bool url;
    };
    // A feed redirect with a post_id completes. An apprequests redirect carrying an error_code
    // ends NotCompleted without an error but with its URL. The dialog name "../oauth" must end
    // NotCompleted with an error and no URL.
    const Ending endings[] = {
        { "feed", WebDialogResult::Completed, false, true },
        { "apprequests", WebDialogResult::NotCompleted, false, true },
        { "../oauth", WebDialogResult::NotCompleted, true, false },
    };
    for (const auto& ending : endings) {
        std::optional<std::tuple<WebDialogResult, std::optional<platform::Url>, std::optional<Error>>> done;
        sdk->presentWebDialogModally(sdk->activeSession(), ending.dialog, { { "link", "https://example.org/" } },
            [&](WebDialogResult result, std::optional<platform::Url> url, std::optional<Error> error) {
                done.emplace(result, url, error);
            });
        ASSERT_TRUE(runUntil([&] { return done.has_value(); })) << ending.dialog;
        EXPECT_EQ(std::get<0>(*done), ending.result) << ending.dialog;
        EXPECT_EQ(std::get<1>(*done).has_value(), ending.url) << ending.dialog;
        EXPECT_EQ(std::get<2>(*done).has_value(), ending.error) << ending.dialog;
    }
    // The feed dialog received the parameter as a percent-encoded link field.
    EXPECT_NE(
        server.requestsTo("/v1/dialog/feed").at(0).query.find("link=https%3A%2F%2Fexample.org%2F"), std::string::npos);
}

// App events go out only with a token. With neither a session nor a client token, they are dropped
// and logged. With a client token, they are posted under "Bearer appId|clientToken".
TEST_F(DesktopSdkTest, AppEventsArePostedWithAToken)
{
    server.route("/graph/1234/activities", [](const auto&) {
        return LoopbackServer::Response { 200, "application/json", "{\"success\":true}", "", 0 };
    });
    auto sdk = makeSdk();
    // No user and no client token: nothing goes out.
    sdk->appEvents().logEvent("started");
    EXPECT_TRUE(log.contains("Social SDK: app event not recorded: no user and no client token. (logged once per run)"));

    settings.clientToken = "CLIENT";
    sdk = makeSdk();
    // logPurchase is called on another thread and joined before the next event. The two events
    // give two posts.
    std::thread other([&] { sdk->appEvents().logPurchase(9.99, "EUR"); });
    other.join();
    sdk->appEvents().logEvent("levelled", 3, Value { { "level", 2 } });
    ASSERT_TRUE(runUntil([&] { return server.requestsTo("/graph/1234/activities").size() == 2; }));
    auto posts = server.requestsTo("/graph/1234/activities");
    std::string bodies;
    // Each post is a form whose first field names the event kind and whose second holds the events
    // as JSON. The bodies are joined, so the checks need not know which post carried which event.
    for (const auto& post : posts) {
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.headers.at("authorization"), "Bearer 1234|CLIENT");
        auto fields = DesktopSocialSdk::parseForm(post.body);
        EXPECT_EQ(fields.at(0).second, "CUSTOM_APP_EVENTS");
        bodies += fields.at(1).second;
    }
    EXPECT_NE(bodies.find("\"_eventName\":\"fb_mobile_purchase\""), std::string::npos);
    EXPECT_NE(bodies.find("\"fb_currency\":\"EUR\""), std::string::npos);
    // The value 3 is written with a decimal point.
    EXPECT_NE(bodies.find("\"_valueToSum\":3.0"), std::string::npos);
    EXPECT_NE(bodies.find("\"level\":2"), std::string::npos);
}

// A failure that comes back at every event (no network, no token) is
// logged once per run, with its cause; another cause gets its own line.
TEST_F(DesktopSdkTest, RepeatedAppEventFailuresAreLoggedOncePerCause)
{
    // Counts the log lines that begin with start.
    auto countLines = [&](const std::string& start) {
        std::size_t count = 0;
        for (const auto& line : log.lines())
            count += line.starts_with(start) ? 1 : 0;
        return count;
    };
    {
        auto sdk = makeSdk();
        for (int i = 0; i < 3; ++i)
            sdk->appEvents().activateApp();
        // Three activations with no token leave only one log line.
        EXPECT_EQ(countLines("Social SDK: app event not recorded: no user and no client token."), 1u);
    }
    // The log is cleared so the second part counts only new lines.
    log.clear();

    // A port where nothing listens: the service cannot be reached.
    int closedPort = 0;
    {
        // Binding to port 0 lets the system pick a free loopback port, and getsockname reads it
        // back. The socket is closed without listening, so connections there are refused.
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        closedPort = ntohs(address.sin_port);
        ::close(probe);
    }
    // The reachable route now rejects every event with Graph error 100, a second and different
    // cause.
    server.route("/graph/1234/activities", [](const auto&) {
        return LoopbackServer::Response { 400, "application/json",
            R"({"error":{"code":100,"message":"Invalid parameter","type":"OAuthException"}})", "", 0 };
    });
    settings.clientToken = "CLIENT";
    const std::string reachable = settings.graphBaseUrl;
    // The closed port is used only for the next makeSdk and then restored, so the second SDK
    // reaches the server.
    settings.graphBaseUrl = "http://127.0.0.1:" + std::to_string(closedPort) + "/graph/";
    auto unreachable = makeSdk();
    settings.graphBaseUrl = reachable;
    auto refusing = makeSdk();
    for (int i = 0; i < 3; ++i) {
        unreachable->appEvents().activateApp();
        refusing->appEvents().logEvent("levelled");
    }
    const std::string notRecorded = "Social SDK: app event not recorded: ";
    // Waits until all three events have reached the refusing route and at least two not-recorded
    // lines exist.
    ASSERT_TRUE(runUntil([&] {
        return server.requestsTo("/graph/1234/activities").size() == 3 && countLines(notRecorded) >= 2;
    }));
    // A condition that never holds turns the loop for a full 0.3 s, giving late failures the
    // chance to log before counting.
    runUntil([] { return false; }, 0.3); // later failures have had their time
    EXPECT_EQ(countLines(notRecorded + "The service could not be reached."), 1u);
    EXPECT_EQ(countLines(notRecorded + "Graph error 100 (OAuthException): Invalid parameter (logged once per run)"), 1u);
    // One line per cause, two in all, across six failed events.
    EXPECT_EQ(countLines(notRecorded), 2u);
}

TEST(HttpClientTest, OnlyHttpsUnlessLoopbackHttpIsAllowed)
{
    HttpLimits strict;
    HttpLimits loopback;
    loopback.allowLoopbackHttp = true;
    const std::tuple<const char*, bool, bool> cases[] = {
        { "https://graph.example.org/me", true, true },
        { "http://127.0.0.1:8080/", false, true },
        { "http://localhost/", false, true },
        { "http://[::1]:80/", false, true },
        { "http://example.org/", false, false },
        { "http://127.0.0.2/", false, false },
        { "ftp://127.0.0.1/", false, false },
        { "file:///etc/passwd", false, false },
    };
    for (const auto& [text, strictAllows, loopbackAllows] : cases) {
        auto url = platform::Url::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(HttpClient(strict).allows(*url), strictAllows) << text;
        EXPECT_EQ(HttpClient(loopback).allows(*url), loopbackAllows) << text;
    }
}

TEST(HttpClientTest, RedirectsStayOnHttpsAndKeepCredentialsHome)
{
    LoopbackServer server;
    // The same server under the host name localhost: same port, different host, so a hop there
    // must not carry the credentials.
    const std::string other = "http://localhost:" + server.baseUrl().substr(server.baseUrl().rfind(':') + 1);
    server.route("/away", [](const auto&) {
        return LoopbackServer::Response { 302, "text/plain", "", "http://example.org/", 0 };
    });
    server.route("/file", [](const auto&) {
        return LoopbackServer::Response { 302, "text/plain", "", "file:///etc/passwd", 0 };
    });
    server.route("/hop", [other](const auto&) {
        return LoopbackServer::Response { 302, "text/plain", "", other + "echo", 0 };
    });
    server.route("/echo", [](const auto&) { return LoopbackServer::Response { 200, "text/plain", "here", "", 0 }; });
    server.route("/loop", [](const auto&) { return LoopbackServer::Response { 302, "text/plain", "", "/loop", 0 }; });
    HttpLimits limits;
    limits.allowLoopbackHttp = true;
    HttpClient client(limits);

    // A redirect to a URL the limits refuse fails as NotAllowed, whether it is plain http
    // elsewhere or a file URL.
    for (const char* path : { "away", "file" }) {
        auto result = client.perform({ "GET", server.baseUrl() + path, {}, {} });
        EXPECT_EQ(result.failure, HttpFailure::NotAllowed) << path;
    }
    // A route that redirects to itself ends in TooManyRedirects.
    EXPECT_EQ(client.perform({ "GET", server.baseUrl() + "loop", {}, {} }).failure, HttpFailure::TooManyRedirects);

    auto hopped = client.perform({ "GET", server.baseUrl() + "hop", { { "Authorization", "Bearer SECRET" } }, {} });
    EXPECT_EQ(hopped.failure, HttpFailure::None);
    EXPECT_EQ(hopped.body, "here");
    auto echoed = server.requestsTo("/echo");
    ASSERT_EQ(echoed.size(), 1u);
    // Header names are stored in lowercase. After the hop to another host, no authorization header
    // arrives, while the first request still carried it.
    EXPECT_EQ(echoed[0].headers.count("authorization"), 0u);
    EXPECT_EQ(server.requestsTo("/hop").at(0).headers.at("authorization"), "Bearer SECRET");
    // Each request names the client and accepts a compressed answer.
    EXPECT_EQ(echoed[0].headers["user-agent"], "Trellis");
    EXPECT_NE(echoed[0].headers["accept-encoding"].find("gzip"), std::string::npos);

    // Without loopback http even the first request is refused.
    EXPECT_EQ(HttpClient(HttpLimits {}).perform({ "GET", server.baseUrl() + "echo", {}, {} }).failure,
        HttpFailure::NotAllowed);
}

// A TCP socket on a free loopback port, and the port.
std::pair<int, int> loopbackSocket()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return { fd, 0 };
    return { fd, ntohs(address.sin_port) };
}

TEST(HttpClientTest, FailuresKeepTheirKind)
{
    LoopbackServer server;
    std::atomic<bool> cancelled { false };
    // The caller gives up while the service is still thinking.
    server.route("/cancel", [&cancelled](const auto&) {
        // The route sets the flag when the request arrives, then holds its answer for 30 s, so the
        // client must notice the flag while waiting.
        cancelled = true;
        return LoopbackServer::Response { 200, "text/plain", "late", "", 30 };
    });
    server.route("/slow", [](const auto&) { return LoopbackServer::Response { 200, "text/plain", "late", "", 1.5 }; });
    // Refuses connections: bound, never listening.
    const auto [refusing, refusingPort] = loopbackSocket();
    // Drops each connection at once, so a TLS handshake there fails.
    const auto [dropping, droppingPort] = loopbackSocket();
    // Both ports must be real. The dropping socket listens so the dropper thread can accept and
    // close each connection.
    ASSERT_TRUE(refusingPort && droppingPort && listen(dropping, 4) == 0);
    // The accept loop ends only when accept fails, which the shutdown below causes.
    std::thread dropper([dropping = dropping] {
        for (int peer; (peer = accept(dropping, nullptr, nullptr)) >= 0;)
            close(peer);
    });

    HttpLimits limits;
    limits.allowLoopbackHttp = true;
    // A connect limit no busy machine reaches: each failure comes at once.
    limits.connectTimeoutSeconds = 30;
    // client is built while the connect limit is 30 s, and quickToConnect after it drops to 1 s.
    HttpClient client(limits);
    limits.connectTimeoutSeconds = 1;
    HttpClient quickToConnect(limits);
    const struct {
        std::string url;
        const std::atomic<bool>* cancelled;
        HttpFailure failure;
        HttpClient& client;
    } cases[] = {
        { "http://127.0.0.1:" + std::to_string(refusingPort) + "/", nullptr, HttpFailure::Network, client },
        { "https://127.0.0.1:" + std::to_string(droppingPort) + "/", nullptr, HttpFailure::Network, client },
        { server.baseUrl() + "cancel", &cancelled, HttpFailure::Cancelled, client },
        // The connect time limits only connecting, not waiting for the answer.
        { server.baseUrl() + "slow", nullptr, HttpFailure::None, quickToConnect },
    };
    for (const auto& c : cases) {
        auto result = c.client.perform({ "GET", c.url, {}, {} }, c.cancelled);
        EXPECT_EQ(result.failure, c.failure) << c.url << ": " << result.message;
        // A message is given exactly when the request failed.
        EXPECT_EQ(result.message.empty(), c.failure == HttpFailure::None) << c.url;
    }
    // shutdown wakes the dropper's blocked accept so the join returns, and both sockets are closed
    // afterwards.
    shutdown(dropping, SHUT_RDWR);
    dropper.join();
    close(dropping);
    close(refusing);
}

} // namespace
