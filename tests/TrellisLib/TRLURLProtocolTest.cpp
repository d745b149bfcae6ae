// SPDX-License-Identifier: MIT
#include "TRLURLProtocol.h"

#include "TRLCommandQueue.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "TRLViewController.h"
#include "TRLWhitelist.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <thread>

using namespace trellis;
using platform::TestPlatform;
using platform::UrlLoadResult;
using platform::UrlRequest;

namespace {

// The script the controller evaluates in its web view to pull queued messages. fetches() counts
// its evaluations to tell how many pokes reached the command queue.
constexpr const char* kFetchScript = "trellis.require('trellis/exec').nativeFetchMessages()";

// Records the arguments of each "record" call and whether it ran on the main
// thread.
class Recorder final : public TRLPlugin {
public:
    using TRLPlugin::TRLPlugin;

    // A function-local static, built once on first call and shared by every Recorder. It maps the
    // "record" action to record().
    const TRLPluginActionTable& actions() const override
    {
        static const auto table = TRLPluginActionTable::of<Recorder>({ { "record", &Recorder::record } });
        return table;
    }
    void record(const TRLInvokedUrlCommand& command)
    {
        // Arguments are kept as dumped JSON, for example ["a"], so tests compare plain strings.
        calls.push_back(command.arguments().dump());
        // Stays true only while every call runs on the main thread. A single call from another
        // thread makes it false for good.
        allOnMainThread = allOnMainThread && runtime().platform().mainLoop.isMainThread();
    }

    std::vector<std::string> calls;
    bool allOnMainThread { true };
};

struct Host {
    std::shared_ptr<TRLViewController> controller;
    std::shared_ptr<platform::ScriptedWebView> view;
    std::shared_ptr<Recorder> recorder;

    std::size_t fetches() const
    {
        // Counts exact matches only, so any other script the web view evaluates is ignored.
        return std::count(view->evaluatedScripts().begin(), view->evaluatedScripts().end(), kFetchScript);
    }
};

class TRLURLProtocolTest : public ::testing::Test {
protected:
    Host makeHost(std::optional<std::vector<std::string>> accessEntries)
    {
        Host host;
        host.controller = TRLViewController::create(runtime);
        std::shared_ptr<const TRLWhitelist> whitelist;
        if (accessEntries)
            whitelist = std::make_shared<TRLWhitelist>(*accessEntries, test.log);
        host.controller->configure({ { "Recorder", "Recorder" } }, nullptr, whitelist);
        // The cast relies on the test web engine creating scripted web views.
        host.view = std::static_pointer_cast<platform::ScriptedWebView>(test.webEngine.createWebView({}));
        host.controller->setWebView(host.view);
        host.recorder = std::make_shared<Recorder>(runtime, host.view);
        host.controller->registerPlugin(host.recorder, "Recorder");
        return host;
    }

    static std::vector<std::string> accessList()
    {
        // The list used by most tests: three local schemes plus the host allowed.example. So
        // evil.example is rejected while allowed.example passes.
        return { "file:///*", "content:///*", "data:///*", "allowed.example" };
    }

    static UrlRequest request(const std::string& url, std::map<std::string, std::string> headers = {})
    {
        UrlRequest request(*platform::Url::parse(url));
        for (auto& [name, value] : headers)
            request.headers[name] = value;
        return request;
    }
    // The controller id as decimal text, the form the vc header and the user agent's last group
    // carry.
    static std::string vc(const Host& host) { return std::to_string(host.controller->controllerId()); }
    // The request as the page of the host's web view sends it (its main
    // frame, origin "file://").
    static UrlRequest from(const Host& host, UrlRequest request)
    {
        // pageSender(true) makes the sender the host view's main frame. The refused-sender test
        // shows that a sender which is not the main frame is turned away even with this origin.
        request.sender = host.view->pageSender(true);
        request.sender->origin = "file://";
        return request;
    }

    // Loads the request: runs the loading queue only (the answer is complete
    // there), leaving posted main-thread work unrun.
    UrlLoadResult load(UrlRequest request)
    {
        std::optional<UrlLoadResult> result;
        // The fetch runs on the loading queue, and drainBackground runs only that queue. Work
        // posted to the main loop stays pending, so tests can check the answer before runUntilIdle
        // runs the handed-over part.
        test.urlLoading.fetch(std::move(request), [&](UrlLoadResult r) { result = std::move(r); });
        test.drainBackground();
        // A fetch that never answered fails the test and yields an empty result, so later checks
        // fail rather than crash.
        EXPECT_TRUE(result);
        return result.value_or(UrlLoadResult {});
    }

    // Taken by the interceptor: every answer of it carries "no-store".
    static bool taken(const UrlLoadResult& result)
    {
        // The no-store header marks an answer as made by the interceptor, whatever its status
        // code.
        return result.response && result.response->header("Cache-Control") == "no-store";
    }
    static bool notTaken(const UrlLoadResult& result)
    {
        // Requests the interceptor passes on get the unsupported-URL error from the test loader.
        return result.error && result.error->code == platform::kUrlErrorUnsupportedUrl;
    }

    TestPlatform test;
    // Declared after test, so the platform it borrows is built first and destroyed last.
    TRLRuntime runtime { test.platform() };
};

TEST_F(TRLURLProtocolTest, BridgePokeIsAnsweredHereAndHandedToTheQueueOnTheMainThread)
{
    auto host = makeHost(accessList());
    // Only registered controllers can be reached by bridge requests.
    TRLURLProtocol::registerViewController(*host.controller);

    // A poke is a request to the !qav_exec path with vc and rc headers and no batch.
    auto result = load(from(host, request("http://localhost/!qav_exec", { { "vc", vc(host) }, { "rc", "1" } })));
    ASSERT_TRUE(taken(result));
    EXPECT_EQ(result.response->statusCode, 200);
    EXPECT_EQ(result.response->httpVersion, "HTTP/1.1");
    EXPECT_EQ(result.response->header("Content-Type"), "text/plain");
    EXPECT_EQ(result.cacheStoragePolicy, platform::CacheStoragePolicy::NotAllowed);
    EXPECT_EQ(result.data, "");
    // Nothing of the queue ran on the loading thread: the poke waits on the
    // main loop.
    EXPECT_EQ(host.fetches(), 0u);
    // The counter is recorded only when the posted work runs on the main loop. It then becomes the
    // rc value 1, and one fetch is evaluated.
    EXPECT_EQ(host.controller->commandQueue()->lastRequestId(), 0);
    test.runUntilIdle();
    EXPECT_EQ(host.controller->commandQueue()->lastRequestId(), 1);
    EXPECT_EQ(host.fetches(), 1u);

    // An empty cmds header still counts as a poke. The counter jumps to 5 and a second fetch
    // follows.
    load(from(host, request("http://localhost/!qav_exec", { { "vc", vc(host) }, { "rc", "5" }, { "cmds", "" } })));
    test.runUntilIdle();
    EXPECT_EQ(host.controller->commandQueue()->lastRequestId(), 5);
    EXPECT_EQ(host.fetches(), 2u);
}

TEST_F(TRLURLProtocolTest, BridgeBatchGoesToTheQueueAndIsAnsweredLocally)
{
    auto host = makeHost(accessList());
    TRLURLProtocol::registerViewController(*host.controller);

    // A batch aimed at a remote host is answered with the same empty 200 and never sent on.
    auto result = load(from(host,
        request("https://remote.example/!qav_exec",
            { { "vc", vc(host) }, { "rc", "7" }, { "cmds", R"([["cb1","Recorder","record",["a"]]])" } })));
    // Not passed on to the network: the same answer as a poke.
    ASSERT_TRUE(taken(result));
    EXPECT_EQ(result.response->statusCode, 200);
    EXPECT_EQ(result.data, "");
    // The batch runs only when the main loop runs, and there it reaches Recorder::record with its
    // argument array.
    EXPECT_TRUE(host.recorder->calls.empty());
    test.runUntilIdle();
    EXPECT_EQ(host.recorder->calls, std::vector<std::string> { R"(["a"])" });
    EXPECT_TRUE(host.recorder->allOnMainThread);
    // The counter gate is not applied to a batch, and nothing is fetched.
    EXPECT_EQ(host.controller->commandQueue()->lastRequestId(), 0);
    EXPECT_EQ(host.fetches(), 0u);

    // A numbered batch sent again (its request failed in the page) is
    // answered alike and runs once.
    for (const char* text : { "b", "b again" }) {
        // Same rc and same bn both times. Both sends are answered 200, but the second batch never
        // runs, so calls gains "b" only.
        auto again = load(from(host,
            request("https://remote.example/!qav_exec",
                { { "vc", vc(host) }, { "rc", "7" }, { "bn", "1" },
                    { "cmds", std::string(R"([["cb2","Recorder","record",[")") + text + R"("]]])" } })));
        ASSERT_TRUE(taken(again));
        EXPECT_EQ(again.response->statusCode, 200);
    }
    test.runUntilIdle();
    EXPECT_EQ(host.recorder->calls, (std::vector<std::string> { R"(["a"])", R"(["b"])" }));
}

TEST_F(TRLURLProtocolTest, RequestsThatAreNotTaken)
{
    auto host = makeHost(accessList());
    TRLURLProtocol::registerViewController(*host.controller);
    // An agent whose last parenthesised group is the host's controller id. On its own this would
    // name the host.
    const std::string ua = "Mozilla/5.0 (X11; Linux x86_64) Scripted (" + vc(host) + ")";

    struct Case {
        const char* what;
        UrlRequest request;
    };
    // Each case fails one condition: an unknown id, no id at all, a vc header that overrides a
    // valid agent, a URL the list allows, a scheme the list does not govern, a rejected URL with
    // no controller to answer it, or the bridge path below the root.
    const Case cases[] = {
        { "unregistered controller", request("http://localhost/!qav_exec", { { "vc", "12345" }, { "rc", "1" } }) },
        { "no controller id", request("http://localhost/!qav_exec", { { "User-Agent", "Plain/1.0" }, { "rc", "1" } }) },
        { "vc header wins over the user agent",
            request("http://localhost/!qav_exec", { { "vc", "12345" }, { "User-Agent", ua }, { "rc", "1" } }) },
        { "allowed URL", request("http://allowed.example/page", { { "User-Agent", ua } }) },
        { "ungoverned scheme", request("mailto:someone@example.com", { { "User-Agent", ua } }) },
        { "rejected URL without a controller", request("http://evil.example/x", { { "User-Agent", "Plain/1.0" } }) },
        { "bridge path elsewhere",
            request("http://allowed.example/x/!qav_exec", { { "User-Agent", ua }, { "rc", "1" } }) },
    };
    for (const auto& c : cases) {
        auto result = load(c.request);
        EXPECT_TRUE(notTaken(result)) << c.what;
    }
    EXPECT_EQ(test.mainLoop.pendingCount(), 0u) << "nothing may be handed over";
    // None of these logs the missing-rc line, although the allowed-URL and mailto cases carry no
    // rc header.
    EXPECT_FALSE(test.log.containsSubstring("!trellis request missing rc header"));
}

TEST_F(TRLURLProtocolTest, BridgeRequestsOfUntrustedSendersAreRefused)
{
    auto host = makeHost(accessList());
    auto other = makeHost(accessList());
    TRLURLProtocol::registerViewController(*host.controller);
    TRLURLProtocol::registerViewController(*other.controller);
    const std::string batch = R"([["c","Recorder","record",[1]]])";
    // Builds a bridge request under the trellis-bridge scheme with whatever sender a case needs,
    // including none.
    auto withSender = [&](std::map<std::string, std::string> headers, std::optional<platform::RequestSender> sender) {
        auto r = request("trellis-bridge://localhost/!qav_exec", std::move(headers));
        r.sender = std::move(sender);
        return r;
    };
    auto pageSender = [&](std::optional<std::string> origin) {
        // pageSender(false) is a sender from the host's web view that is not its main frame. The
        // origin is replaced per case; nullopt means unknown.
        auto sender = host.view->pageSender(false);
        sender.origin = std::move(origin);
        return sender;
    };
    // A web view from the engine that no controller uses.
    auto browser = test.webEngine.createWebView({}); // serves no bridge

    struct Case {
        const char* what;
        UrlRequest request;
    };
    // A poke with the largest counter a page can send would silence the
    // page's own pokes if it were taken.
    const Case cases[] = {
        { "no sender", withSender({ { "vc", vc(host) }, { "rc", "1" } }, std::nullopt) },
        { "a web view without the bridge",
            withSender({ { "vc", vc(host) }, { "rc", "1" }, { "cmds", batch } },
                platform::RequestSender { browser, false, std::nullopt, "file://" }) },
        { "opaque origin, batch",
            withSender({ { "vc", vc(host) }, { "rc", "1" }, { "cmds", batch } }, pageSender("null")) },
        { "opaque origin, poke", withSender({ { "vc", vc(host) }, { "rc", "9007199254740991" } }, pageSender("null")) },
        { "unknown origin, poke", withSender({ { "vc", vc(host) }, { "rc", "1" } }, pageSender(std::nullopt)) },
        { "origin the access list rejects",
            withSender({ { "vc", vc(host) }, { "rc", "1" }, { "cmds", batch } }, pageSender("http://evil.example")) },
        { "a frame of the app's own origin",
            withSender({ { "vc", vc(host) }, { "rc", "1" }, { "cmds", batch } }, pageSender("file://")) },
    };
    // Cleared so that only lines from these seven cases are counted below.
    test.log.clear();
    for (const auto& c : cases)
        EXPECT_TRUE(notTaken(load(c.request))) << c.what;
    // One line per sender and page: the two of the opaque page share one
    // (its repeats are counted).
    std::size_t refused = 0;
    for (const auto& line : test.log.lines())
        refused += line.starts_with("Bridge request refused from an untrusted sender");
    EXPECT_EQ(refused, 6u) << ::testing::PrintToString(test.log.lines());
    // Refused requests post no work, so no command queue sees them.
    EXPECT_EQ(test.mainLoop.pendingCount(), 0u) << "nothing may be handed over";

    // A trusted page that names another host's controller reaches nothing.
    EXPECT_TRUE(taken(load(
        from(host, request("http://localhost/!qav_exec", { { "vc", vc(other) }, { "rc", "1" }, { "cmds", batch } })))));
    // The batch named another controller's id from the host's page, so even after the main loop
    // runs, neither Recorder is called.
    test.runUntilIdle();
    EXPECT_TRUE(other.recorder->calls.empty());
    EXPECT_TRUE(host.recorder->calls.empty());

    // The page's own poke still counts from 1.
    EXPECT_TRUE(taken(load(from(host, request("http://localhost/!qav_exec", { { "vc", vc(host) }, { "rc", "1" } })))));
    test.runUntilIdle();
    // The refused poke with the huge counter left no trace, so the page's rc 1 is recorded as 1.
    EXPECT_EQ(host.controller->commandQueue()->lastRequestId(), 1);
}

TEST_F(TRLURLProtocolTest, BridgeRequestWithoutCounterIsLoggedAndNotTaken)
{
    auto host = makeHost(accessList());
    TRLURLProtocol::registerViewController(*host.controller);

    // rc is required even when a batch is present. Without it the request is logged and passed on.
    auto result = load(from(host, request("http://localhost/!qav_exec", { { "vc", vc(host) }, { "cmds", "[]" } })));
    EXPECT_TRUE(notTaken(result));
    EXPECT_TRUE(test.log.contains("!trellis request missing rc header"));
    EXPECT_EQ(test.mainLoop.pendingCount(), 0u);
}

TEST_F(TRLURLProtocolTest, ControllerIdComesFromTheLastParenthesisedGroupOfTheUserAgent)
{
    auto host = makeHost(accessList());
    TRLURLProtocol::registerViewController(*host.controller);

    // The id is taken from the agent's last parenthesised group when no vc header is present.
    auto result = load(from(host,
        request("http://localhost/!qav_exec",
            { { "User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Scripted (" + vc(host) + ")" }, { "rc", "1" } })));
    EXPECT_TRUE(taken(result));
    test.runUntilIdle();
    EXPECT_EQ(host.fetches(), 1u);

    struct Case {
        std::map<std::string, std::string> headers;
        std::optional<std::int64_t> id;
    };
    // A present vc header always yields a number. Leading space is skipped, digits are read up to
    // the first other character, a sign is kept, text with no digits gives 0, and overflow clamps
    // to INT64_MAX. From the agent, the last group wins; an unclosed last group gives 0; no group
    // or no headers gives nullopt.
    const Case cases[] = {
        { { { "vc", " 42abc" } }, 42 },
        { { { "vc", "-7" } }, -7 },
        { { { "vc", "x" } }, 0 },
        { { { "vc", "99999999999999999999" } }, INT64_MAX },
        { { { "User-Agent", "A (1) B (2)" } }, 2 },
        { { { "User-Agent", "A (1) B (" } }, 0 },
        { { { "User-Agent", "no group" } }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const auto& c : cases) {
        auto r = request("http://x/");
        for (auto& [name, value] : c.headers)
            r.headers[name] = value;
        EXPECT_EQ(TRLURLProtocol::controllerIdForRequest(r), c.id);
    }
}

// While the in-app browser's window is open its agent is the registered one,
// and a page of the host's web view that loads meanwhile carries it: an agent
// that names no controller.
TEST_F(TRLURLProtocolTest, BridgeRequestsWhoseAgentNamesNoControllerFindTheControllerOfTheirWebView)
{
    auto host = makeHost(accessList());
    auto other = makeHost(accessList());
    TRLURLProtocol::registerViewController(*host.controller);
    TRLURLProtocol::registerViewController(*other.controller);
    const std::string browserAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
    // No vc header, and the agent's groups name no registered controller. The controller must
    // therefore be found through the sender's web view.
    auto bridge = [&](std::map<std::string, std::string> headers) {
        headers["User-Agent"] = browserAgent;
        return request("trellis-bridge://localhost/!qav_exec", std::move(headers));
    };

    EXPECT_TRUE(taken(load(from(host, bridge({ { "rc", "1" } })))));
    // A batch with rc 0 runs but does not move the counter, which stays at the poke's 1.
    EXPECT_TRUE(taken(load(from(host, bridge({ { "rc", "0" }, { "cmds", R"([["c","Recorder","record",[1]]])" } })))));
    test.runUntilIdle();
    EXPECT_EQ(host.controller->commandQueue()->lastRequestId(), 1);
    EXPECT_EQ(host.fetches(), 1u);
    EXPECT_EQ(host.recorder->calls, std::vector<std::string> { "[1]" });
    // The second registered host is untouched, so the lookup went by the sender's web view and not
    // by order of registration.
    EXPECT_TRUE(other.recorder->calls.empty());
    EXPECT_EQ(other.fetches(), 0u);

    // A web view of no controller finds none, and the request is logged.
    auto stray = makeHost(accessList()); // never registered
    test.log.clear();
    // The stray host's controller was never registered, so its web view leads nowhere. The request
    // is passed on, logged, and nothing is posted.
    EXPECT_TRUE(notTaken(load(from(stray, bridge({ { "rc", "1" } })))));
    EXPECT_TRUE(test.log.containsSubstring("Bridge request dropped: neither its headers nor its sender name a "
                                           "registered controller"));
    EXPECT_EQ(test.mainLoop.pendingCount(), 0u);

    // A controller given another web view is found through the new one.
    auto replacement = std::static_pointer_cast<platform::ScriptedWebView>(test.webEngine.createWebView({}));
    // host.view must follow the controller's new web view, because from() takes the sender from
    // host.view.
    host.controller->setWebView(replacement);
    host.view = replacement;
    EXPECT_TRUE(taken(load(from(host, bridge({ { "rc", "2" } })))));
    test.runUntilIdle();
    EXPECT_EQ(host.controller->commandQueue()->lastRequestId(), 2);
}

TEST_F(TRLURLProtocolTest, RejectedUrlsGet401WithTheRejectionText)
{
    auto first = makeHost(accessList());
    TRLURLProtocol::registerViewController(*first.controller);
    // A later host's unlimited list is never taken.
    auto second = makeHost(std::vector<std::string> { "*" });
    TRLURLProtocol::registerViewController(*second.controller);

    for (const char* url : { "http://evil.example/x?q=1", "HTTP://evil.example/caps" }) {
        test.log.clear();
        // The vc header names the second host, yet the rejection follows the first registered
        // host's list, which rejects evil.example.
        auto result = load(request(url, { { "vc", vc(second) } }));
        ASSERT_TRUE(taken(result)) << url;
        EXPECT_EQ(result.response->statusCode, 401);
        EXPECT_EQ(result.response->header("Content-Type"), "text/plain");
        // The URL appears in the body and the log exactly as requested, upper-case scheme
        // included.
        const std::string expected = std::string("ERROR whitelist rejection: url='") + url + "'";
        EXPECT_EQ(result.data, expected);
        EXPECT_TRUE(test.log.contains(expected)) << url;
    }
}

TEST_F(TRLURLProtocolTest, FirstControllerWithoutAccessListIsWarnedAndNothingIsRejected)
{
    auto host = makeHost(std::nullopt);
    TRLURLProtocol::registerViewController(*host.controller);
    // Registering the first controller with no access list logs this warning.
    EXPECT_TRUE(test.log.contains("WARNING: NO whitelist has been set in TRLURLProtocol."));
    auto later = makeHost(accessList());
    TRLURLProtocol::registerViewController(*later.controller);

    // A list given by a later controller is not applied, so the rejected URL is passed on instead
    // of being answered 401.
    EXPECT_TRUE(notTaken(load(request("http://evil.example/x", { { "vc", vc(later) } }))));
}

TEST_F(TRLURLProtocolTest, AssetsAreServedWithoutAController)
{
    auto host = makeHost(accessList());
    TRLURLProtocol::registerViewController(*host.controller);
    const std::string asset = "assets-library://asset/asset.PNG?id=1&ext=PNG";
    // The explicit length keeps the embedded zero byte in the asset data.
    test.photoLibrary.addAsset(asset, { std::string("\x89PNG\0", 5), "image/png" });

    // Asset URLs are served straight from the photo library, with no controller id or sender.
    auto served = load(request(asset));
    ASSERT_TRUE(taken(served));
    EXPECT_EQ(served.response->statusCode, 200);
    EXPECT_EQ(served.response->header("Content-Type"), "image/png");
    EXPECT_EQ(served.data, std::string("\x89PNG\0", 5));

    // An id the library does not hold is still taken, with a 404 and an empty body.
    auto missing = load(request("assets-library://asset/asset.PNG?id=2&ext=PNG"));
    ASSERT_TRUE(taken(missing));
    EXPECT_EQ(missing.response->statusCode, 404);
    EXPECT_EQ(missing.data, "");

    test.photoLibrary.setFailure(
        platform::Error { platform::kPhotoLibraryErrorDomain, platform::kPhotoLibraryAccessDenied, "denied" });
    // When the library reports an access failure, the request is answered 401 with an empty body.
    auto refused = load(request(asset, { { "User-Agent", "Plain/1.0" } }));
    ASSERT_TRUE(taken(refused));
    EXPECT_EQ(refused.response->statusCode, 401);
    EXPECT_EQ(refused.data, "");
}

TEST_F(TRLURLProtocolTest, HostThatWentAwayBeforeThePostedWorkRunsGetsNothing)
{
    auto gone = makeHost(accessList());
    auto unregistered = makeHost(accessList());
    TRLURLProtocol::registerViewController(*gone.controller);
    TRLURLProtocol::registerViewController(*unregistered.controller);

    // Both requests are taken and leave work posted to the main loop, which is checked by the
    // assertion below.
    EXPECT_TRUE(taken(load(from(gone, request("http://localhost/!qav_exec", { { "vc", vc(gone) }, { "rc", "1" } })))));
    EXPECT_TRUE(taken(load(from(unregistered,
        request("http://localhost/!qav_exec",
            { { "vc", vc(unregistered) }, { "rc", "2" }, { "cmds", R"([["c","Recorder","record",[1]]])" } })))));
    ASSERT_GT(test.mainLoop.pendingCount(), 0u);

    auto goneView = gone.view;
    std::weak_ptr<TRLViewController> goneController = gone.controller;
    gone.controller.reset();
    // The expired weak pointer confirms nothing else keeps the controller alive, so its posted
    // poke has no controller to run against.
    ASSERT_TRUE(goneController.expired());
    // This controller stays alive but is unregistered before its posted batch runs.
    TRLURLProtocol::unregisterViewController(*unregistered.controller);
    // Both posted tasks run now and must find nothing to act on: no fetch for the destroyed host
    // and no record for the unregistered one.
    test.runUntilIdle();

    EXPECT_EQ(gone.fetches(), 0u);
    EXPECT_TRUE(unregistered.recorder->calls.empty());
    // An unregistered host's requests are no longer taken.
    EXPECT_TRUE(notTaken(load(
        from(unregistered, request("http://localhost/!qav_exec", { { "vc", vc(unregistered) }, { "rc", "3" } })))));
}

} // namespace
