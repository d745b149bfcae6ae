// SPDX-License-Identifier: MIT
// Opening and targets, the event channel, showing and closing, cookies and
// the user-agent lock of the in-app browser, on the scripted engine.
#include "BrowserFixture.h"
#include "TRLUserAgentUtil.h"
#include "TRLViewController.h"

#include <gtest/gtest.h>

namespace trellis::test {
namespace {

using platform::Url;

// Each case opens one URL with one target in a fresh fixture, then checks all four destinations:
// the main web view, the application's system opener, the open-URL notification and the browser
// window. Each check is compared with `c.where`, so the case passes only when the URL reached
// exactly the destination it names and none of the others.
TEST(TRLInAppBrowserTest, TargetsDecideWhereTheUrlOpens)
{
    enum class Where { MainView, System, OpenUrlNotification, Window };
    struct Case {
        const char* url;
        Value target;
        Where where;
        // An empty text stands for the file URL of www/other.html. That URL is only known once the
        // fixture exists, so it is filled in inside the loop.
        std::string opened; // the URL as it arrives there
    };
    const Case cases[] = {
        { "http://www.allowed.example/a", "_self", Where::MainView, "http://www.allowed.example/a" },
        // The access list refuses: the browser window instead.
        { "http://refused.example/a", "_self", Where::Window, "http://refused.example/a" },
        // Compared case-sensitively: any other text is a window target.
        { "http://www.allowed.example/a", "_SELF", Where::Window, "http://www.allowed.example/a" },
        { "http://www.allowed.example/a", "_blank", Where::Window, "http://www.allowed.example/a" },
        { "http://www.allowed.example/a", "someName", Where::Window, "http://www.allowed.example/a" },
        // No target, or one that is no text: "_self".
        { "http://www.allowed.example/a", Value(), Where::MainView, "http://www.allowed.example/a" },
        { "http://www.allowed.example/a", 7, Where::MainView, "http://www.allowed.example/a" },
        { "mailto:someone@example.org", "_system", Where::System, "mailto:someone@example.org" },
        // Nobody opens it: the open-URL notification instead.
        { "nothing-opens-this:x", "_system", Where::OpenUrlNotification, "nothing-opens-this:x" },
        // The store host always goes to the system.
        { "https://store.example/app/1", "_self", Where::System, "https://store.example/app/1" },
        { "https://store.example/app/1", "_blank", Where::System, "https://store.example/app/1" },
        // Relative to the page in the main web view.
        { "other.html", "_blank", Where::Window, "" },
    };
    for (const auto& c : cases) {
        // The preference makes store.example a system host, which the two store.example cases rely
        // on.
        BrowserFixture f(R"(<preference name="InAppBrowserSystemHost" value="store.example" />)");
        // Adds https to the schemes the application can open, for the store-host cases that go to
        // the system opener.
        f.host.env.application.openableSchemes.insert("https");
        std::vector<std::string> notified;
        // Records every URL posted with the open-URL notification. The subscription lasts as long
        // as `observation`, which is one loop iteration.
        auto observation = f.host.env.notifications.observe(
            TRLPluginHandleOpenURLNotification, nullptr, [&](const platform::Notification& n) {
                notified.push_back(std::any_cast<Url>(n.object).absoluteString());
            });
        // A relative URL resolves against the main page, so "other.html" is expected as the bundle
        // file URL of www/other.html.
        const std::string expected = c.opened.empty() ? f.host.fileUrl("www/other.html") : c.opened;
        Value arguments = Value::array({ c.url });
        // A null target is left out of the arguments entirely. Those cases therefore test an
        // argument list of one element, not an explicit null.
        if (!c.target.is_null())
            arguments.push_back(c.target);
        f.open(arguments);
        // Runs the queued work, so loads and openings done on later turns are visible to the
        // checks below.
        f.host.settle();

        // Only the last main-view load is compared with the expected URL. An empty load list
        // counts as not opened in the main view.
        const auto& mainLoads = f.host.webView()->loads();
        EXPECT_EQ(!mainLoads.empty() && mainLoads.back().request->url.absoluteString() == expected,
            c.where == Where::MainView)
            << c.url << " " << c.target;
        // The system opener must have received this one URL and nothing else.
        EXPECT_EQ(f.host.env.application.openedUrls == std::vector<std::string> { expected }, c.where == Where::System)
            << c.url << " " << c.target;
        EXPECT_EQ(notified == std::vector<std::string> { expected }, c.where == Where::OpenUrlNotification)
            << c.url << " " << c.target;
        // "_self" in the main view: the reset of the new page closes nothing, there is no window.
        auto browser = f.browserView();
        // The window's first load must be the URL itself. A missing browser view counts as not
        // opened in a window.
        EXPECT_EQ(browser && !browser->loads().empty() && browser->loads()[0].request->url.absoluteString() == expected,
            c.where == Where::Window)
            << c.url << " " << c.target;
        // Every opening answers OK with keepCallback.
        auto results = f.results();
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results[0].status, TRLPluginResultStatusOK);
        EXPECT_TRUE(results[0].keepCallback);
    }
}

// Each case first opens a window on channel InAppBrowser1, then sends a bad open on InAppBrowser2.
// The error answers InAppBrowser2, and the existing window keeps its single load. Its later exit
// event also arrives on InAppBrowser2.
TEST(TRLInAppBrowserTest, OpenWithoutAUsableUrlAnswersAnErrorAndOpensNothing)
{
    struct Case {
        Value arguments;
        const char* message;
    };
    const Case cases[] = {
        { Value::array(), "incorrect number of arguments" },
        { Value::array({ nullptr, "_blank" }), "incorrect number of arguments" },
        { Value::array({ 12, "_blank" }), "incorrect number of arguments" },
        { Value::array({ "http://bad host/", "_blank" }), "invalid url" },
    };
    for (const auto& c : cases) {
        BrowserFixture f;
        // An open window's events move to the failing command's channel.
        f.open(Value::array({ "http://a.allowed.example/", "_blank" }), "InAppBrowser1");
        // Drains the first opening's answer and events, so the next read holds only the failing
        // command's results.
        f.results();
        f.open(c.arguments, "InAppBrowser2");
        auto results = f.results();
        // Only the error comes back; no load events follow, because nothing new opens.
        ASSERT_EQ(results.size(), 1u) << c.arguments;
        EXPECT_EQ(results[0].callbackId, "InAppBrowser2");
        EXPECT_EQ(results[0].status, TRLPluginResultStatusError);
        EXPECT_EQ(results[0].message, c.message);
        EXPECT_TRUE(results[0].keepCallback);
        // The window from the first opening is untouched and still has exactly one load.
        EXPECT_EQ(f.browserView()->loads().size(), 1u);
        EXPECT_EQ(f.plugin->callbackId(), "InAppBrowser2");
        // Closing now shows the channel switch: the exit event goes to InAppBrowser2, not
        // InAppBrowser1.
        f.plugin->close(BrowserFixture::command("close", Value::array()));
        EXPECT_EQ(f.eventTypes(f.results(), "InAppBrowser2"), std::vector<std::string> { "exit" });
    }
}

TEST(TRLInAppBrowserTest, AnOverLongUrlIsRefusedAtOnceWithALoadError)
{
    BrowserFixture f;
    const std::string huge = "http://a.allowed.example/?" + std::string(TRLInAppBrowser::kMaxUrlLength, 'q');
    f.open(Value::array({ huge, "_blank" }), "InAppBrowser2");
    auto results = f.results();
    // Two results: the OK answer to open, then the loaderror event with code -1000.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].status, TRLPluginResultStatusOK);
    EXPECT_EQ(results[1].status, TRLPluginResultStatusError);
    EXPECT_EQ(results[1].message,
        (Value { { "type", "loaderror" }, { "url", "" }, { "code", -1000 }, { "message", "The URL is too long." } }));
    EXPECT_TRUE(results[1].keepCallback);
    // No window exists, so the refusal happens before any window is created.
    EXPECT_FALSE(f.window());
    EXPECT_TRUE(f.host.env.log.containsSubstring("IAB.open() refused a URL of "));

    // One byte shorter opens.
    f.open(Value::array({ huge.substr(0, TRLInAppBrowser::kMaxUrlLength), "_blank" }), "InAppBrowser3");
    // The accepted URL loads normally on its own channel.
    EXPECT_EQ(f.eventTypes(f.results(), "InAppBrowser3"), (std::vector<std::string> { "loadstart", "loadstop" }));
}

TEST(TRLInAppBrowserTest, EventStreamOfOneWindow)
{
    BrowserFixture f;
    f.open(Value::array({ "http://a.allowed.example/", "_blank" }));
    auto results = f.results();
    EXPECT_EQ(f.eventTypes(results, "InAppBrowser1"), (std::vector<std::string> { "loadstart", "loadstop" }));
    // Three results: the OK answer to open, then loadstart, then loadstop.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1].message, (Value { { "type", "loadstart" }, { "url", "http://a.allowed.example/" } }));
    EXPECT_EQ(results[2].message, (Value { { "type", "loadstop" }, { "url", "http://a.allowed.example/" } }));
    EXPECT_TRUE(results[1].keepCallback && results[2].keepCallback);
    EXPECT_EQ(f.window()->addressLabel()->text(), "http://a.allowed.example/");

    // A frame's navigation is no page: no event.
    auto browser = f.browserView();
    // A request built by frameRequest is for a subframe; the plugin emits no event for it.
    browser->postNavigation(
        browser->frameRequest(*Url::parse("http://a.allowed.example/frame")), platform::NavigationType::Other);
    EXPECT_TRUE(f.results().empty());

    // A failure: "loaderror" with the code and text, status 9; the window stays.
    browser->setAutoLoad(false);
    browser->postNavigation(
        platform::UrlRequest(*Url::parse("http://b.allowed.example/")), platform::NavigationType::LinkClicked);
    browser->postStart();
    browser->postFail({ platform::kUrlErrorDomain, -1004, "Could not connect" });
    results = f.results();
    // Two results: loadstart, then the loaderror carrying the engine's code -1004 and its text.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].status, TRLPluginResultStatusError);
    EXPECT_EQ(results[1].message,
        (Value { { "type", "loaderror" }, { "url", "http://b.allowed.example/" }, { "code", -1004 },
            { "message", "Could not connect" } }));
    EXPECT_TRUE(f.host.env.log.contains("webView:didFailLoadWithError - -1004: Could not connect"));
    EXPECT_EQ(f.window()->addressLabel()->text(), "Load Error");
    EXPECT_FALSE(f.window()->spinner()->isAnimating());
    // The window shows the error over the blank page, until the next load.
    auto error = f.window()->errorLabel();
    EXPECT_FALSE(error->isHidden());
    // The error label covers the whole web view.
    EXPECT_EQ(error->frame(), f.window()->webView()->bounds());
    // The label text is the title, a blank line, the error text, then the failed URL.
    EXPECT_EQ(error->text(), "Load Error\n\nCould not connect\nhttp://b.allowed.example/");
    browser->postNavigation(
        platform::UrlRequest(*Url::parse("http://c.allowed.example/")), platform::NavigationType::LinkClicked);
    browser->postStart();
    f.results();
    // The next loadstart hides the error label again.
    EXPECT_TRUE(error->isHidden());
    // A load cancelled for the next one shows nothing.
    browser->postFail({ platform::kUrlErrorDomain, platform::kUrlErrorCancelled, "cancelled" });
    f.results();
    EXPECT_TRUE(error->isHidden());

    // "exit" once, without keepCallback; the channel is emptied after it.
    f.plugin->close(BrowserFixture::command("close", Value::array()));
    results = f.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, (Value { { "type", "exit" } }));
    // Without keepCallback the page's callback ends, and the plugin then holds no callback id.
    EXPECT_FALSE(results[0].keepCallback);
    EXPECT_FALSE(f.plugin->callbackId());
    // A second close produces no result, only the log line below.
    f.plugin->close(BrowserFixture::command("close", Value::array()));
    EXPECT_TRUE(f.results().empty());
    EXPECT_TRUE(f.host.env.log.contains("IAB.close() called but it was already closed."));
    // A navigation of the closed window's page is refused.
    EXPECT_FALSE(f.plugin->inAppBrowserViewController());
}

TEST(TRLInAppBrowserTest, ShowingClosingAndTheStatusBarStyle)
{
    BrowserFixture f;
    // Style 1 is the application's style before any window shows. The window's own style while
    // shown is 0.
    f.host.env.application.statusBar().setStyle(1);
    f.open(Value::array({ "http://a.allowed.example/", "_blank", "hidden=yes" }));
    f.host.settle();
    // Hidden: it loads, but is not on screen, and the style is not saved.
    EXPECT_EQ(f.eventTypes(f.results(), "InAppBrowser1"), (std::vector<std::string> { "loadstart", "loadstop" }));
    EXPECT_EQ(f.presenter.presentCount, 0);
    // -1 means no style was saved: a hidden window never changed the status bar.
    EXPECT_EQ(f.plugin->previousStatusBarStyle(), -1);

    f.plugin->show(BrowserFixture::command("show", Value::array()));
    // show only schedules the presentation; settle runs it.
    EXPECT_EQ(f.presenter.presentCount, 0) << "presented on a later turn";
    f.host.settle();
    ASSERT_EQ(f.presenter.presentCount, 1);
    EXPECT_EQ(f.plugin->previousStatusBarStyle(), 1);
    EXPECT_EQ(f.host.env.application.statusBar().applicationStyle(), 0) << "the window's own style while shown";
    // Showing an already shown window only logs a warning.
    f.plugin->show(BrowserFixture::command("show", Value::array()));
    EXPECT_TRUE(f.host.env.log.contains("Tried to show IAB while already shown"));

    // The same window is reused by the next opening.
    auto first = f.window();
    // A second opening while a window exists reuses that window and applies the new options. Here
    // location=no hides its address label.
    f.open(Value::array({ "http://b.allowed.example/", "_blank", "location=no" }), "InAppBrowser2");
    f.host.settle();
    EXPECT_EQ(f.window(), first);
    EXPECT_TRUE(f.window()->addressLabel()->isHidden());
    EXPECT_EQ(f.eventTypes(f.results(), "InAppBrowser2"), (std::vector<std::string> { "loadstart", "loadstop" }));

    f.plugin->close(BrowserFixture::command("close", Value::array()));
    // Close restores the saved style at once, while the dismissal waits for a later turn.
    EXPECT_EQ(f.host.env.application.statusBar().applicationStyle(), 1) << "restored";
    EXPECT_EQ(f.presenter.dismissCount, 0) << "dismissed on a later turn";
    f.host.settle();
    EXPECT_EQ(f.presenter.dismissCount, 1);
    EXPECT_TRUE(f.presenter.presented.empty());

    // After close there is no window to present, so show only logs.
    f.plugin->show(BrowserFixture::command("show", Value::array()));
    EXPECT_TRUE(f.host.env.log.contains("Tried to show IAB after it was closed."));
}

TEST(TRLInAppBrowserTest, ShowPresentsOnlyTheWindowItWasAskedFor)
{
    BrowserFixture f;
    f.open(Value::array({ "http://a.allowed.example/", "_blank" }));
    auto first = f.window();
    // Closed and opened again before the presentation's turn: only the new
    // window comes on screen.
    f.plugin->close(BrowserFixture::command("close", Value::array()));
    f.open(Value::array({ "http://b.allowed.example/", "_blank" }), "InAppBrowser2");
    auto second = f.window();
    ASSERT_NE(first, second);
    f.host.settle();
    ASSERT_EQ(f.presenter.presented.size(), 1u);
    // The presented container's topmost subview is the second window's view.
    EXPECT_EQ(f.presenter.presented[0].view->subviews().back(), second->view());
    // The closed window lived through its own close and dismissal, then went.
    std::weak_ptr<TRLInAppBrowserViewController> weakFirst = first;
    first.reset();
    // Once the test drops its own reference, nothing else still holds the first window.
    EXPECT_TRUE(weakFirst.expired());
}

TEST(TRLInAppBrowserTest, ClosingAWindowThatWasNeverShownLeavesTheStyle)
{
    BrowserFixture f;
    f.host.env.application.statusBar().setStyle(1);
    f.open(Value::array({ "http://a.allowed.example/", "_blank", "hidden=yes" }));
    // The hidden window was never shown and saved no style, so closing it must leave style 1 in
    // place.
    f.plugin->close(BrowserFixture::command("close", Value::array()));
    EXPECT_EQ(f.eventTypes(f.results(), "InAppBrowser1"), (std::vector<std::string> { "exit" }));
    EXPECT_EQ(f.host.env.application.statusBar().applicationStyle(), 1);
}

TEST(TRLInAppBrowserTest, ANewMainPageClosesTheWindow)
{
    BrowserFixture f;
    f.open(Value::array({ "http://a.allowed.example/", "_blank" }));
    f.results();
    // A new page in the main web view sends exit on InAppBrowser1 and leaves no window.
    f.host.webView()->loadRequest(platform::UrlRequest(*Url::parse(f.host.fileUrl("www/index.html"))));
    EXPECT_EQ(f.eventTypes(f.results(), "InAppBrowser1"), std::vector<std::string> { "exit" });
    EXPECT_FALSE(f.window());
}

TEST(TRLInAppBrowserTest, ClearingCookiesKeepsTheFileCookies)
{
    using platform::Cookie;
    // In the cases below, clearcache drops a, b and e. clearsessioncache drops a and e, whose
    // fifth field is true, but keeps b. Both options keep c and d, whose domain is
    // ".^filecookies^"; e, without the leading dot, is not kept.
    const std::vector<Cookie> all {
        { "a", "1", ".example.org", "/", true },
        { "b", "2", ".example.org", "/", false },
        { "c", "3", ".^filecookies^", "/", true },
        { "d", "4", ".^filecookies^", "/", false },
        { "e", "5", "^filecookies^", "/", true },
    };
    struct Case {
        const char* options;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        { "", { "a", "b", "c", "d", "e" } },
        { "clearcache=yes", { "c", "d" } },
        { "clearsessioncache=yes", { "b", "c", "d" } },
        { "clearcache=yes,clearsessioncache=yes", { "c", "d" } },
    };
    for (const auto& c : cases) {
        BrowserFixture f;
        // The engine's stored cookie list is the input and is read back after open to see which
        // cookies survive.
        f.host.env.webEngine.cookies.stored = all;
        f.open(Value::array({ "http://a.allowed.example/", "_blank", c.options }));
        std::vector<std::string> kept;
        for (const auto& cookie : f.host.env.webEngine.cookies.stored)
            kept.push_back(cookie.name);
        EXPECT_EQ(kept, c.kept) << c.options;
    }
}

TEST(TRLInAppBrowserTest, TheWindowLoadsUnderTheLockWithTheEngineAgent)
{
    BrowserFixture f;
    auto& util = f.host.runtime.userAgentUtil();
    const std::string hostAgent = f.host.host->userAgent();
    const std::string engineAgent = util.originalUserAgent();
    // The two agents must differ, or the checks on which agent a load used would prove nothing.
    ASSERT_NE(hostAgent, engineAgent);

    // The host holds the lock (a page of its own loading): the window waits.
    std::int64_t hostToken = 0;
    // The host takes the free lock first, and its callback stores the token.
    util.acquireLock([&](std::int64_t token) { hostToken = token; });
    f.open(Value::array({ "http://a.allowed.example/", "_blank" }));
    f.host.settle();
    // While the host holds the lock, the window's load waits and nothing has loaded.
    EXPECT_TRUE(f.browserView()->loads().empty());
    // The host registers its agent under its own token, as a host page load would. It then
    // releases the lock, and the waiting window receives it.
    util.setUserAgent(hostAgent, hostToken);
    util.releaseLock(hostToken);
    f.host.settle();
    ASSERT_EQ(f.browserView()->loads().size(), 1u);
    EXPECT_EQ(f.browserView()->loads()[0].userAgent, engineAgent);
    // A nonzero token shows the window still holds the lock after its load.
    EXPECT_NE(f.window()->userAgentLockToken(), 0);

    // Later navigations load at once, under the same agent; the host waits.
    f.open(Value::array({ "http://b.allowed.example/", "_blank" }));
    bool hostGotLock = false;
    // The host asks for the lock while the window holds it, so this callback must not run yet.
    util.acquireLock([&](std::int64_t token) {
        hostGotLock = true;
        hostToken = token;
    });
    f.host.settle();
    ASSERT_EQ(f.browserView()->loads().size(), 2u);
    EXPECT_EQ(f.browserView()->loads()[1].userAgent, engineAgent);
    EXPECT_FALSE(hostGotLock);

    // Closing registers the host's agent again before handing the lock on.
    f.plugin->close(BrowserFixture::command("close", Value::array()));
    EXPECT_TRUE(hostGotLock);
    f.host.webView()->loadRequest(platform::UrlRequest(*Url::parse(f.host.fileUrl("www/index.html"))));
    f.host.settle();
    // The host's next page loads with the host's agent, registered again by the close.
    EXPECT_EQ(f.host.webView()->loads().back().userAgent, hostAgent);
    util.releaseLock(hostToken);
}

TEST(TRLInAppBrowserTest, AWindowClosedWhileWaitingForTheLockLoadsNothing)
{
    BrowserFixture f;
    auto& util = f.host.runtime.userAgentUtil();
    std::int64_t hostToken = 0;
    util.acquireLock([&](std::int64_t token) { hostToken = token; });
    f.open(Value::array({ "http://a.allowed.example/", "_blank" }));
    auto browser = f.browserView();
    std::weak_ptr<TRLInAppBrowserViewController> window = f.window();
    f.plugin->close(BrowserFixture::command("close", Value::array()));
    f.host.settle();
    // Because the queued grant holds the window weakly, close plus settle is enough to destroy the
    // window.
    EXPECT_TRUE(window.expired()) << "the queued grant holds the window weakly";
    util.releaseLock(hostToken);
    f.host.settle();
    EXPECT_TRUE(browser->loads().empty());
    // A current token of 0 means nobody holds the lock: the grant found no window and was
    // released.
    EXPECT_EQ(util.currentToken(), 0) << "the grant was given straight back";
}

TEST(TRLInAppBrowserTest, APageWithoutBodyRegistersTheHostAgentAgain)
{
    BrowserFixture f;
    auto& util = f.host.runtime.userAgentUtil();
    f.open(Value::array({ "http://a.allowed.example/", "_blank" }));
    // Scripting "true" for the body check makes the window treat its first page as having no body.
    f.browserView()->answer("document.body==null", "true");
    f.host.settle();
    f.open(Value::array({ "http://b.allowed.example/", "_blank" }));
    f.host.settle();
    ASSERT_EQ(f.browserView()->loads().size(), 2u);
    // The second load then uses the host's agent, while a lock token is still held.
    EXPECT_EQ(f.browserView()->loads()[1].userAgent, f.host.host->userAgent());
    EXPECT_NE(util.currentToken(), 0);
}

TEST(TRLInAppBrowserTest, OrientationQuestionsGoToTheHost)
{
    BrowserFixture f;
    f.open(Value::array({ "http://a.allowed.example/", "_blank" }));
    auto window = f.window();
    // The host supports portrait only (Info.plist), asked through the window.
    EXPECT_EQ(window->supportedInterfaceOrientations(), f.host.host->supportedInterfaceOrientations());
    // A navigation controller is built here, first without an orientation delegate.
    TRLInAppBrowserNavigationController navigation(f.host.runtime, window);
    EXPECT_TRUE(navigation.shouldAutorotate());
    // Without a delegate it answers the fixed value 2.
    EXPECT_EQ(navigation.supportedInterfaceOrientations(), 2u) << "no delegate: portrait only";
    navigation.setOrientationDelegate(window);
    EXPECT_EQ(navigation.supportedInterfaceOrientations(), f.host.host->supportedInterfaceOrientations());
    // With its delegate cleared, the window also falls back to 2, yet it still agrees to rotate to
    // 3.
    window->setOrientationDelegate({});
    EXPECT_EQ(window->supportedInterfaceOrientations(), 2u);
    EXPECT_TRUE(window->shouldAutorotateToInterfaceOrientation(3));
}

} // namespace
} // namespace trellis::test
