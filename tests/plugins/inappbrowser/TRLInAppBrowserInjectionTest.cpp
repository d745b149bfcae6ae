// SPDX-License-Identifier: MIT
// Script and style injection into the browser page and the "qav-iab"
// result URLs, on the scripted engine.
#include "BrowserFixture.h"

#include <gtest/gtest.h>

namespace trellis::test {
namespace {

using platform::Url;

// The hidden iframe the injections report through, made before the first
// injection into each page.
constexpr const char* kIframeBridge
    = "(function(d){var e = _trlIframeBridge = d.createElement('iframe');e.style.display='none';"
      "(d.body||d.documentElement).appendChild(e);})(document)";

struct InjectionTest : ::testing::Test {
    InjectionTest()
    {
        f.open(Value::array({ "http://a.allowed.example/", "_blank" }), "InAppBrowser1");
        f.results();
        f.browserView()->clearRecords();
    }

    // The scripts the browser page evaluated since the last call.
    std::vector<std::string> evaluated()
    {
        auto scripts = f.browserView()->evaluatedScripts();
        f.browserView()->clearRecords();
        return scripts;
    }

    // Asks the window about a "qav-iab" (or any) URL of the page's iframe.
    bool navigateFrame(const std::string& url)
    {
        bool allowed = false;
        auto view = f.browserView();
        view->postNavigation(view->frameRequest(*Url::parse(url)), platform::NavigationType::Other,
            [&](bool answer) { allowed = answer; });
        f.host.settle();
        return allowed;
    }

    BrowserFixture f;
};

TEST_F(InjectionTest, OnlyTheBrowserViewHasItsFrameReportsCaught)
{
    // Each result URL set on the browser page's frame is asked about, also
    // one set right after another; the application's own view is left as it
    // was.
    EXPECT_EQ(f.browserView()->frameReportScheme(), TRLInAppBrowser::kResultScheme);
    EXPECT_EQ(f.host.webView()->frameReportScheme(), "");
}

TEST_F(InjectionTest, ScriptsReachThePageAsOneStringLiteral)
{
    const std::string source = "var s = 'it\\'s'; \"q\" + s\n+ '\\\\' // %@ %%@";
    const std::string literal = R"("var s = 'it\\'s'; \"q\" + s\n+ '\\\\' // %@ %%@")";
    struct Case {
        void (TRLInAppBrowser::*action)(const TRLInvokedUrlCommand&);
        std::optional<std::string> callbackId;
        std::string script;
    };
    const Case cases[] = {
        { &TRLInAppBrowser::injectScriptCode, "InAppBrowser7",
            "_trlIframeBridge.src='qav-iab://InAppBrowser7/'+encodeURIComponent(JSON.stringify([eval(" + literal
                + ")]));" },
        { &TRLInAppBrowser::injectScriptFile, "InAppBrowser7",
            "(function(d) { var c = d.createElement('script'); c.src = " + literal
                + "; c.onload = function() { _trlIframeBridge.src='qav-iab://InAppBrowser7'; }; "
                  "(d.body||d.documentElement).appendChild(c); "
                  "})(document)" },
        { &TRLInAppBrowser::injectStyleCode, "InAppBrowser7",
            "(function(d) { var c = d.createElement('style'); c.innerHTML = " + literal
                + "; c.onload = function() { _trlIframeBridge.src='qav-iab://InAppBrowser7'; }; "
                  "(d.body||d.documentElement).appendChild(c); "
                  "})(document)" },
        { &TRLInAppBrowser::injectStyleFile, "InAppBrowser7",
            "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; c.href = " + literal
                + "; c.onload = function() { _trlIframeBridge.src='qav-iab://InAppBrowser7'; }; "
                  "(d.body||d.documentElement).appendChild(c); "
                  "})(document)" },
        // "INVALID", no id, or an id a result URL cannot name: the plain forms.
        { &TRLInAppBrowser::injectScriptCode, "INVALID", source },
        { &TRLInAppBrowser::injectScriptCode, std::nullopt, source },
        { &TRLInAppBrowser::injectScriptCode, "x');alert(1);//", source },
        { &TRLInAppBrowser::injectScriptFile, "INVALID",
            "(function(d) { var c = d.createElement('script'); c.src = " + literal
                + "; (d.body||d.documentElement).appendChild(c); })(document)" },
        { &TRLInAppBrowser::injectStyleCode, "InAppBrowser12345678901",
            "(function(d) { var c = d.createElement('style'); c.innerHTML = " + literal
                + "; (d.body||d.documentElement).appendChild(c); })(document)" },
        { &TRLInAppBrowser::injectStyleFile, std::nullopt,
            "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; c.href = " + literal
                + "; (d.body||d.documentElement).appendChild(c); })(document)" },
    };
    bool first = true;
    for (const auto& c : cases) {
        ((*f.plugin).*c.action)(BrowserFixture::command("inject", Value::array({ source }), c.callbackId));
        auto scripts = evaluated();
        // The iframe is made once per page, before the first injection.
        std::vector<std::string> expected;
        if (first)
            expected.push_back(kIframeBridge);
        expected.push_back(c.script);
        EXPECT_EQ(scripts, expected) << c.callbackId.value_or("(none)");
        first = false;
    }
    // The action itself never answers.
    EXPECT_TRUE(f.results().empty());
}

TEST_F(InjectionTest, TheIframeIsMadeAgainInEachNewPage)
{
    f.plugin->injectScriptCode(BrowserFixture::command("injectScriptCode", Value::array({ "1" }), "InAppBrowser2"));
    f.plugin->injectScriptCode(BrowserFixture::command("injectScriptCode", Value::array({ "2" }), "InAppBrowser3"));
    EXPECT_EQ(evaluated().size(), 3u);
    f.open(Value::array({ "http://b.allowed.example/", "_blank" }), "InAppBrowser4");
    f.host.settle();
    evaluated();
    f.plugin->injectScriptCode(BrowserFixture::command("injectScriptCode", Value::array({ "3" }), "InAppBrowser5"));
    auto scripts = evaluated();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], kIframeBridge);
}

TEST_F(InjectionTest, WithoutAWindowOrASourceNothingRuns)
{
    f.plugin->injectScriptCode(BrowserFixture::command("injectScriptCode", Value::array(), "InAppBrowser2"));
    EXPECT_TRUE(evaluated().empty());
    auto results = f.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, TRLPluginResultStatusError);

    auto view = f.browserView();
    f.plugin->close(BrowserFixture::command("close", Value::array()));
    f.results();
    f.plugin->injectScriptCode(BrowserFixture::command("injectScriptCode", Value::array({ "1" }), "InAppBrowser3"));
    EXPECT_TRUE(view->evaluatedScripts().empty());
    // Nothing runs, and the call hears why.
    results = f.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].callbackId, "InAppBrowser3");
    EXPECT_EQ(results[0].status, TRLPluginResultStatusError);
    EXPECT_EQ(results[0].message, "no browser window is open");
}

TEST_F(InjectionTest, ResultUrlsAnswerTheNamedCallback)
{
    struct Case {
        const char* url;
        bool answered; // answered, or refused without a word
        int status;
        Value message;
    };
    const Case cases[] = {
        { "qav-iab://InAppBrowser5/%5B42%5D", true, 1, Value::array({ 42 }) },
        { "qav-iab://InAppBrowser5/%5Bnull%5D", true, 1, Value::array({ nullptr }) },
        { "qav-iab://InAppBrowser5/%5B%22a%22%2C%7B%22b%22%3A1%7D%5D", true, 1,
            Value::array({ "a", Value { { "b", 1 } } }) },
        { "qav-iab://InAppBrowser5", true, 1, Value::array() },
        { "qav-iab://InAppBrowser5/", true, 1, Value::array() },
        { "qav-iab://InAppBrowser1234567890/", true, 1, Value::array() },
        // Not JSON, not an array, or a path that does not decode: status 8.
        { "qav-iab://InAppBrowser5/%7B%22a%22%3A1%7D", true, 8, Value() },
        { "qav-iab://InAppBrowser5/nope", true, 8, Value() },
        { "qav-iab://InAppBrowser5/%5B%22%FF%22%5D", true, 8, Value() },
        // Hosts that are no accepted callback id.
        { "qav-iab://InAppBrowser12345678901/%5B1%5D", false, 0, Value() },
        { "qav-iab://XInAppBrowser5/%5B1%5D", false, 0, Value() },
        { "qav-iab://InAppBrowser/%5B1%5D", false, 0, Value() },
        { "qav-iab:/%5B1%5D", false, 0, Value() },
    };
    for (const auto& c : cases) {
        if (!c.answered) {
            // Not loaded (no engine loads the scheme) and nothing sent, in a
            // frame or at the top.
            auto view = f.browserView();
            EXPECT_FALSE(f.plugin->shouldStartLoadWithRequest(
                *view, view->frameRequest(*Url::parse(c.url)), platform::NavigationType::Other))
                << c.url;
            EXPECT_FALSE(f.plugin->shouldStartLoadWithRequest(
                *view, platform::UrlRequest(*Url::parse(c.url)), platform::NavigationType::Other))
                << c.url;
            EXPECT_FALSE(navigateFrame(c.url));
            EXPECT_TRUE(f.results().empty()) << c.url;
            continue;
        }
        const std::string id = platform::Url::parse(c.url)->host().value();
        f.plugin->injectScriptCode(BrowserFixture::command("injectScriptCode", Value::array({ "x" }), id));
        EXPECT_FALSE(navigateFrame(c.url)) << c.url;
        auto results = f.results();
        ASSERT_EQ(results.size(), 1u) << c.url;
        EXPECT_EQ(results[0].callbackId, platform::Url::parse(c.url)->host().value());
        EXPECT_EQ(results[0].status, c.status) << c.url;
        EXPECT_EQ(results[0].message, c.message) << c.url;
        EXPECT_FALSE(results[0].keepCallback);
    }
    // The scheme is compared exactly: another spelling is an ordinary URL.
    auto view = f.browserView();
    EXPECT_TRUE(f.plugin->shouldStartLoadWithRequest(
        *view, view->frameRequest(*Url::parse("QAV-IAB://InAppBrowser5/%5B1%5D")), platform::NavigationType::Other));
    EXPECT_TRUE(f.results().empty());
}

TEST_F(InjectionTest, OnlyAnInjectionThatStillWaitsIsAnswered)
{
    // The browser page can read the ids from its iframe and forge results:
    // for the event channel, for an id never issued, for an injection that
    // has answered, for one made into the page before. None is delivered,
    // none is loaded.
    f.plugin->injectScriptCode(BrowserFixture::command("injectScriptCode", Value::array({ "1+1" }), "InAppBrowser2"));
    evaluated();
    const char* forged[] = {
        "qav-iab://InAppBrowser1/%5B%22forged%22%5D", // the event channel of "open"
        "qav-iab://InAppBrowser99/%5B1%5D", // never issued
    };
    for (const char* url : forged) {
        EXPECT_FALSE(navigateFrame(url)) << url;
        EXPECT_TRUE(f.results().empty()) << url;
    }
    EXPECT_TRUE(f.host.env.log.contains("IAB: a result for InAppBrowser1, which no injection awaits, was ignored."));

    EXPECT_FALSE(navigateFrame("qav-iab://InAppBrowser2/%5B2%5D"));
    auto results = f.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, Value::array({ 2 }));
    // A second answer to the same injection.
    EXPECT_FALSE(navigateFrame("qav-iab://InAppBrowser2/%5B%22again%22%5D"));
    EXPECT_TRUE(f.results().empty());

    // An injection into a page that has gone cannot answer from the next
    // one: it hears that its page went away.
    f.plugin->injectScriptCode(BrowserFixture::command("injectScriptCode", Value::array({ "3" }), "InAppBrowser3"));
    f.open(Value::array({ "http://b.allowed.example/", "_blank" }), "InAppBrowser4");
    std::vector<Delivered> gone;
    for (const auto& result : f.results()) {
        if (result.callbackId == "InAppBrowser3")
            gone.push_back(result);
    }
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].status, TRLPluginResultStatusError);
    EXPECT_EQ(gone[0].message, "the browser page went away");
    EXPECT_FALSE(navigateFrame("qav-iab://InAppBrowser3/%5B3%5D"));
    // Still the channel of the second "open": its later events arrive.
    f.plugin->close(BrowserFixture::command("close", Value::array()));
    results = f.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].callbackId, "InAppBrowser4");
    EXPECT_EQ(f.eventTypes(results, "InAppBrowser4"), std::vector<std::string> { "exit" });
}

TEST_F(InjectionTest, ACodeThatIsNoTextIsEvaluatedAsItsJsonValue)
{
    for (const Value& code : { Value(123), Value::array({ 1 }), Value { { "code", "1" } }, Value(true) }) {
        SCOPED_TRACE(code.dump());
        f.plugin->injectScriptCode(
            BrowserFixture::command("injectScriptCode", Value::array({ code }), "InAppBrowser2"));
        const auto scripts = evaluated();
        ASSERT_FALSE(scripts.empty());
        EXPECT_NE(scripts.back().find("JSON.stringify([eval(" + code.dump() + ")])"), std::string::npos)
            << scripts.back();
        EXPECT_TRUE(f.results().empty());
    }
}

TEST(TRLInAppBrowserHelpersTest, FillingIsOneLiteralPass)
{
    // The id and the source are put in as they are, never read again.
    EXPECT_EQ(TRLInAppBrowser::fillWrapper("a%@b%%@c", "X%@Y"), "aX%@Yb%@c");
    EXPECT_EQ(TRLInAppBrowser::fillWrapper("%@", "$1 \\ %%"), "$1 \\ %%");
    EXPECT_EQ(TRLInAppBrowser::fillWrapper("100%", "x"), "100%");
    EXPECT_EQ(TRLInAppBrowser::jsonLiteral(Value("a\"b\\c\nd</script>")), R"("a\"b\\c\nd</script>")");
    EXPECT_EQ(TRLInAppBrowser::jsonLiteral(Value(5)), "5");
    EXPECT_FALSE(TRLInAppBrowser::jsonLiteral(Value("\xFF")));
}

} // namespace
} // namespace trellis::test
