// SPDX-License-Identifier: MIT
#include "platform/scripted/ScriptedWebView.h"

#include "support/TestPlatform.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Dereferences without a check, so only literal URLs that parse are passed.
Url url(const char* text)
{
    return *Url::parse(text);
}

// Records what the web view asks and tells, in order.
class RecordingDelegate final : public WebViewDelegate {
public:
    // Each delegate call appends a short text. An "ask" entry carries the URL and the navigation
    // type as an integer.
    std::vector<std::string> events;
    // Stores the addresses of the requests asked about. They are compared only by identity, in the
    // reload test.
    std::vector<const UrlRequest*> askedRequests;
    // The answer given to every shouldStartLoadWithRequest question.
    bool allow { true };
    // Runs inside webViewDidStartLoad, so a test can begin a new load while another one is
    // starting.
    std::function<void(WebView&)> onStart;

    bool shouldStartLoadWithRequest(WebView&, const UrlRequest& request, NavigationType type) override
    {
        askedRequests.push_back(&request);
        events.push_back("ask " + request.url.absoluteString() + " " + std::to_string(int(type)));
        return allow;
    }
    void webViewDidStartLoad(WebView& webView) override
    {
        events.push_back("start");
        if (onStart)
            onStart(webView);
    }
    void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
    void didFailLoadWithError(WebView&, const Error& error) override
    {
        events.push_back("fail " + std::to_string(error.code));
    }
};

struct ScriptedFixture : ::testing::Test {
    TestPlatform test;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<ScriptedWebView> view;

    void SetUp() override
    {
        // createWebView returns the base type. The cast holds because this engine makes
        // ScriptedWebView instances.
        view = std::static_pointer_cast<ScriptedWebView>(test.webEngine.createWebView(makeRect(0, 0, 320, 480)));
        view->setDelegate(delegate);
    }
    using Events = std::vector<std::string>;
};

} // namespace

// loadRequest only queues work. No event fires and request() stays empty until the main loop runs.
// Then the delegate sees the question with type 5, then start, then finish, and the request
// becomes current.
TEST_F(ScriptedFixture, AutoLoadDeliversQuestionStartFinishOnlyOnTheLoop)
{
    view->loadRequest(UrlRequest(url("file:///app/www/index.html")));
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_FALSE(view->request());
    test.runUntilIdle();
    EXPECT_EQ(delegate->events, (Events { "ask file:///app/www/index.html 5", "start", "finish" }));
    ASSERT_TRUE(view->request());
    EXPECT_EQ(view->request()->url, url("file:///app/www/index.html"));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("location.href"), "file:///app/www/index.html");
    ASSERT_EQ(view->loads().size(), 1u);
    EXPECT_EQ(view->loads()[0].kind, ScriptedWebView::Load::Kind::Request);
}

// A refused question ends the load: there is no start, no finish and no current request.
TEST_F(ScriptedFixture, RefusedLoadNeverStarts)
{
    delegate->allow = false;
    view->loadRequest(UrlRequest(url("https://example.com/")));
    test.runUntilIdle();
    EXPECT_EQ(delegate->events, (Events { "ask https://example.com/ 5" }));
    EXPECT_FALSE(view->request());
}

// Before any load, navigator.userAgent is the engine default. Each load takes the user agent at
// its loadRequest call. Load a, made before any registration, uses the stored value. Load b uses
// UA-1, even though UA-2 is registered before the loop runs.
TEST_F(ScriptedFixture, UserAgentIsTheRegisteredOneWhenTheLoadBegins)
{
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), test.webEngine.defaultUserAgent);
    test.defaults.set("UserAgent", "stored"); // not registered: used only without a registered one
    view->loadRequest(UrlRequest(url("https://a.example/")));
    test.defaults.registerDefault("UserAgent", "UA-1 (42)");
    view->loadRequest(UrlRequest(url("https://b.example/")));
    test.defaults.registerDefault("UserAgent", "UA-2");
    test.runUntilIdle();
    ASSERT_EQ(view->loads().size(), 2u);
    EXPECT_EQ(view->loads()[0].userAgent, "stored");
    EXPECT_EQ(view->loads()[1].userAgent, "UA-1 (42)");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "UA-1 (42)");
    EXPECT_EQ(view->request()->header("user-agent"), "UA-1 (42)");
}

// When two loads are queued back to back, only b is asked about and a leaves no events. In the
// second part, a load begun inside webViewDidStartLoad cancels d, which is reported as fail -999.
// Then c gets its own question, start and finish.
TEST_F(ScriptedFixture, ANewLoadSupersedesAnUnstartedOneSilentlyAndCancelsAStartedOne)
{
    view->loadRequest(UrlRequest(url("https://a.example/")));
    view->loadRequest(UrlRequest(url("https://b.example/")));
    test.runUntilIdle();
    EXPECT_EQ(delegate->events, (Events { "ask https://b.example/ 5", "start", "finish" }));

    delegate->events.clear();
    delegate->onStart = [&](WebView& webView) {
        delegate->onStart = nullptr;
        webView.loadRequest(UrlRequest(url("https://c.example/")));
    };
    view->loadRequest(UrlRequest(url("https://d.example/")));
    test.runUntilIdle();
    EXPECT_EQ(delegate->events,
        (Events { "ask https://d.example/ 5", "start", "fail -999", "ask https://c.example/ 5", "start", "finish" }));
    EXPECT_EQ(view->request()->url, url("https://c.example/"));
}

TEST_F(ScriptedFixture, StopLoadingCancelsAPendingLoad)
{
    view->loadRequest(UrlRequest(url("https://a.example/")));
    // Only the question runs here, so stopLoading lands between the question and the start.
    test.mainLoop.runOne(); // the question
    view->stopLoading();
    test.runUntilIdle();
    EXPECT_EQ(delegate->events, (Events { "ask https://a.example/ 5", "fail -999" }));
    EXPECT_FALSE(view->request());

    delegate->events.clear();
    view->stopLoading(); // nothing loading: nothing told
    test.runUntilIdle();
    EXPECT_TRUE(delegate->events.empty());
}

// Without a base URL, the page's request is about:blank. With a base, the base becomes the request
// URL, and the load is recorded as kind Html with its string and base.
TEST_F(ScriptedFixture, HtmlLoadsUseTheBaseUrlOrAboutBlank)
{
    view->loadHtmlString("<p>hi</p>", std::nullopt);
    test.runUntilIdle();
    EXPECT_EQ(view->request()->url, url("about:blank"));
    view->loadHtmlString("<p>err</p>", url("file:///app/www/"));
    test.runUntilIdle();
    EXPECT_EQ(view->request()->url, url("file:///app/www/"));
    ASSERT_EQ(view->loads().size(), 2u);
    EXPECT_EQ(view->loads()[1].kind, ScriptedWebView::Load::Kind::Html);
    EXPECT_EQ(view->loads()[1].html, "<p>err</p>");
    EXPECT_EQ(view->loads()[1].baseUrl, url("file:///app/www/"));
}

// postReloadQuestion asks about the current request object itself, which is compared by address
// and reported with type 3. An allowed reload runs start and finish, keeps that same object
// current and adds no history entry.
TEST_F(ScriptedFixture, ReloadQuestionPassesTheCurrentRequestObject)
{
    view->loadRequest(UrlRequest(url("https://a.example/")));
    test.runUntilIdle();
    auto current = view->request();
    delegate->events.clear();
    delegate->askedRequests.clear();
    std::optional<bool> answer;
    view->postReloadQuestion([&](bool allowed) { answer = allowed; });
    EXPECT_TRUE(delegate->events.empty());
    test.runUntilIdle();
    ASSERT_EQ(delegate->askedRequests.size(), 1u);
    EXPECT_EQ(delegate->askedRequests[0], current.get());
    EXPECT_EQ(answer, true);
    EXPECT_EQ(delegate->events, (Events { "ask https://a.example/ 3", "start", "finish" }));
    EXPECT_EQ(view->request(), current); // the same object stays current
    EXPECT_FALSE(view->canGoBack()); // a reload adds no history
}

// frameRequest stamps the current page's URL as mainDocumentUrl. The frame's question, start and
// finish are delivered, but the page's request stays the same.
TEST_F(ScriptedFixture, FramesBelongToTheCurrentPageAndDoNotChangeIt)
{
    view->loadRequest(UrlRequest(url("https://a.example/")));
    test.runUntilIdle();
    auto frame = view->frameRequest(url("https://ads.example/frame"));
    EXPECT_EQ(frame.mainDocumentUrl, url("https://a.example/"));
    delegate->events.clear();
    std::optional<bool> answer;
    view->postNavigation(frame, NavigationType::Other, [&](bool allowed) { answer = allowed; });
    view->postStart();
    view->postFinish();
    test.runUntilIdle();
    EXPECT_EQ(answer, true);
    EXPECT_EQ(delegate->events, (Events { "ask https://ads.example/frame 5", "start", "finish" }));
    EXPECT_EQ(view->request()->url, url("https://a.example/"));
}

// With auto load off, the view only asks. Start, fail and cancel happen only when posted, and they
// are delivered in the order posted. The posted start is what turns the pending request into the
// current one.
TEST_F(ScriptedFixture, DrivenEventsWithoutAutoLoad)
{
    view->setAutoLoad(false);
    view->loadRequest(UrlRequest(url("https://a.example/")));
    test.runUntilIdle();
    EXPECT_EQ(delegate->events, (Events { "ask https://a.example/ 5" }));
    EXPECT_FALSE(view->request()); // pending until its start
    view->postStart();
    view->postFail(Error { "Other", 7, "broken" });
    view->postCancel();
    test.runUntilIdle();
    EXPECT_EQ(delegate->events, (Events { "ask https://a.example/ 5", "start", "fail 7", "fail -999" }));
    EXPECT_EQ(view->request()->url, url("https://a.example/"));

    // A main-frame navigation the page makes becomes pending, then current.
    UrlRequest link(url("https://a.example/next"));
    view->postNavigation(link, NavigationType::LinkClicked);
    view->postStart();
    test.runUntilIdle();
    EXPECT_EQ(view->request()->url, url("https://a.example/next"));
}

TEST_F(ScriptedFixture, ScriptsAreRecordedAndAnswered)
{
    view->answer("1+1", "2");
    view->setEvaluator([](const std::string& script) -> std::optional<std::string> {
        if (script.starts_with("echo:"))
            return script.substr(5);
        return std::nullopt;
    });
    view->setCurrentUrl(url("https://a.example/#x"));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("1+1"), "2");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("echo:hi"), "hi");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("location.href"), "https://a.example/#x");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("unknown()"), "");
    EXPECT_EQ(view->evaluatedScripts(), (std::vector<std::string> { "1+1", "echo:hi", "location.href", "unknown()" }));
    view->clearRecords();
    EXPECT_TRUE(view->evaluatedScripts().empty());
}

// Each load adds a history entry, and going back is asked about with type 2. Loading page 4 while
// on page 2 drops page 3 as a forward entry, so the history becomes 1, 2, 4 and going back lands
// on 2.
TEST_F(ScriptedFixture, HistoryBackAndForward)
{
    for (const char* page : { "https://a.example/1", "https://a.example/2", "https://a.example/3" }) {
        view->loadRequest(UrlRequest(url(page)));
        test.runUntilIdle();
    }
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());
    delegate->events.clear();
    view->goBack();
    test.runUntilIdle();
    EXPECT_EQ(delegate->events, (Events { "ask https://a.example/2 2", "start", "finish" }));
    EXPECT_EQ(view->request()->url, url("https://a.example/2"));
    EXPECT_TRUE(view->canGoForward());
    view->goForward();
    test.runUntilIdle();
    EXPECT_EQ(view->request()->url, url("https://a.example/3"));
    view->goBack();
    test.runUntilIdle();
    view->loadRequest(UrlRequest(url("https://a.example/4"))); // drops the forward entries
    test.runUntilIdle();
    EXPECT_FALSE(view->canGoForward());
    view->goBack();
    test.runUntilIdle();
    EXPECT_EQ(view->request()->url, url("https://a.example/2"));
}

TEST_F(ScriptedFixture, PropertiesOnlyWhenTheEngineHasThem)
{
    // With PaginationMode removed, writes to it are ignored and reading it gives nothing. Only the
    // ScrollBounces write is counted.
    view->removeProperty(WebViewProperty::PaginationMode);
    EXPECT_FALSE(view->hasProperty(WebViewProperty::PaginationMode));
    view->setProperty(WebViewProperty::PaginationMode, 2);
    view->setProperty(WebViewProperty::ScrollBounces, false);
    EXPECT_FALSE(view->property(WebViewProperty::PaginationMode));
    EXPECT_EQ(view->property(WebViewProperty::ScrollBounces), Value(false));
    EXPECT_EQ(view->writtenProperties().size(), 1u);
    EXPECT_STREQ(
        webViewPropertyName(WebViewProperty::KeyboardDisplayRequiresUserAction), "keyboardDisplayRequiresUserAction");
}

// Resetting the test's pointer removes the view from the engine at once, and the events queued for
// it are dropped. createdCount still includes it.
TEST_F(ScriptedFixture, EventsForAViewThatIsGoneAreDropped)
{
    view->loadRequest(UrlRequest(url("https://a.example/")));
    view.reset();
    EXPECT_TRUE(test.webEngine.views().empty());
    test.runUntilIdle();
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(test.webEngine.createdCount(), 1u);
}

// configureNewView runs on each view the engine creates, so the second view answers "ready"
// straight away. views() then holds both views.
TEST_F(ScriptedFixture, EngineConfiguresNewViews)
{
    test.webEngine.configureNewView = [](ScriptedWebView& created) { created.answer("ready", "yes"); };
    auto second = test.webEngine.createWebView({});
    EXPECT_EQ(second->stringByEvaluatingJavaScriptFromString("ready"), "yes");
    EXPECT_EQ(test.webEngine.views().size(), 2u);
}

// TestPlatform creates a temporary root with default bundle files and deletes it on destruction,
// and Files replaces the default contents. settle() runs immediate work, including main-loop posts
// made from the background queue. Delayed work runs only when advance() reaches its time.
TEST(TestPlatformFixture, BundleFoldersAndHelpers)
{
    std::filesystem::path root;
    {
        TestPlatform test;
        root = test.temporaryRoot();
        EXPECT_TRUE(test.bundle.pathForResource("index", "html", "www"));
        EXPECT_TRUE(test.bundle.pathForResource("config", "xml"));
        EXPECT_EQ(test.bundle.objectForInfoDictionaryKey("CFBundleIdentifier"), Value("org.example.trellis"));
        EXPECT_TRUE(std::filesystem::is_directory(test.folders.documents()));

        int ran = 0;
        test.platform().mainLoop.postAfter(1.0, [&] { ++ran; });
        test.platform().backgroundQueue.submit([&] { test.platform().mainLoop.post([&] { ++ran; }); });
        test.settle();
        EXPECT_EQ(ran, 1);
        test.advance(1.0);
        EXPECT_EQ(ran, 2);
        test.platform().log.write("line");
        EXPECT_TRUE(test.log.contains("line"));
    }
    EXPECT_FALSE(std::filesystem::exists(root));

    TestPlatform custom(TestPlatform::Files { { "www/start.html", "x" } });
    EXPECT_TRUE(custom.bundle.pathForResource("start", "html", "www"));
    EXPECT_FALSE(custom.bundle.pathForResource("config", "xml"));
}

// A navigation that differs from the current page only in its fragment asks the delegate and moves
// location.href. It starts no load and keeps the same request object. Asking again for the very
// same URL is treated as a load, with start and finish.
TEST_F(ScriptedFixture, FragmentOnlyNavigationChangesTheLocationWithoutALoad)
{
    view->loadRequest(UrlRequest(url("https://a.example/page")));
    test.runUntilIdle();
    auto current = view->request();
    delegate->events.clear();
    view->postNavigation(UrlRequest(url("https://a.example/page#%01")), NavigationType::Other);
    test.runUntilIdle();
    EXPECT_EQ(delegate->events, (Events { "ask https://a.example/page#%01 5" }));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("location.href"), "https://a.example/page#%01");
    EXPECT_EQ(view->request(), current);

    // The same location again is a load.
    delegate->events.clear();
    view->postNavigation(UrlRequest(url("https://a.example/page#%01")), NavigationType::Other);
    test.runUntilIdle();
    EXPECT_EQ(delegate->events, (Events { "ask https://a.example/page#%01 5", "start", "finish" }));
}
