// SPDX-License-Identifier: MIT
#include "TRLHandleOpenURL.h"

#include "TRLRuntime.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace trellis;

namespace {

class HandleOpenURL : public ::testing::Test {
protected:
    // pluginInitialize runs before any test posts, so the plugin is already listening when open()
    // or pageLoaded() fire.
    void SetUp() override
    {
        plugin = std::make_shared<TRLHandleOpenURL>(runtime, webView);
        plugin->pluginInitialize();
    }

    // Parses the text and posts the open-URL notification with the parsed Url as payload. The
    // ASSERT ends the calling test if the text does not parse.
    void open(const std::string& text)
    {
        auto url = platform::Url::parse(text);
        ASSERT_TRUE(url) << text;
        test.notifications.post(TRLPluginHandleOpenURLNotification, nullptr, *url);
    }
    // Posts page-did-load for this fixture's web view, which is the event the plugin waits for
    // before delivering.
    void pageLoaded() { TRLPostWebViewNotification(test.notifications, TRLPageDidLoadNotification, webView); }

    // The URL texts handed to handleOpenURL so far, decoded from the scripts'
    // string literals (JSON decodes the same escapes).
    std::vector<std::string> delivered() const
    {
        std::vector<std::string> urls;
        const std::string before = "handleOpenURL(";
        const std::string after = "); } });";
        for (const std::string& script : webView->evaluatedScripts()) {
            EXPECT_TRUE(script.starts_with("document.addEventListener('deviceready', function () { if (typeof "
                                           "handleOpenURL === 'function') { handleOpenURL("))
                << script;
            // The first "handleOpenURL(" in the script is the call itself, because the earlier
            // mention in the typeof test is followed by a space. The JSON literal therefore runs
            // from here to the fixed tail.
            auto start = script.find(before) + before.size();
            EXPECT_TRUE(script.ends_with(after)) << script;
            urls.push_back(
                nlohmann::json::parse(script.substr(start, script.size() - after.size() - start)).get<std::string>());
        }
        return urls;
    }

    platform::TestPlatform test;
    TRLRuntime runtime { test.platform() };
    std::shared_ptr<platform::ScriptedWebView> webView
        = platform::ScriptedWebView::create(test.mainLoop, test.defaults, {}, "UA");
    // Set in SetUp, after runtime and webView are built, since members initialize in declaration
    // order.
    std::shared_ptr<TRLHandleOpenURL> plugin;
};

} // namespace

// Both URLs arrive before any page has loaded, and only the latest is kept. It is delivered once
// on the first load and then cleared, so a second load finds nothing to send.
TEST_F(HandleOpenURL, WaitsForTheFirstPageAndTheLatestWins)
{
    open("myapp://first");
    open("myapp://second");
    EXPECT_TRUE(delivered().empty());
    EXPECT_TRUE(plugin->url());
    pageLoaded();
    EXPECT_EQ(delivered(), std::vector<std::string> { "myapp://second" });
    EXPECT_FALSE(plugin->url());
    EXPECT_TRUE(plugin->pageLoaded());
    pageLoaded(); // nothing waits: nothing more
    EXPECT_EQ(delivered().size(), 1u);
}

TEST_F(HandleOpenURL, AfterTheFirstPageEachUrlGoesAtOnce)
{
    pageLoaded();
    EXPECT_TRUE(delivered().empty());
    open("myapp://a");
    open("myapp://b");
    EXPECT_EQ(delivered(), (std::vector<std::string> { "myapp://a", "myapp://b" }));
    // A payload that is not a Url object is ignored, and nothing new is delivered.
    test.notifications.post(TRLPluginHandleOpenURLNotification, nullptr, std::string("not a URL object"));
    EXPECT_EQ(delivered().size(), 2u);
}

// The URL parser only lets through URL characters (quotes, backslashes and
// separators arrive percent-escaped); the literal itself is tested with raw
// ones in TRLJavaScriptTest.
TEST_F(HandleOpenURL, UrlTextArrivesUnchanged)
{
    pageLoaded();
    // One text tries to break out of a quoted string; the other carries percent-escapes, quotes
    // and a fragment. Both must come back character for character.
    const std::vector<std::string> urls {
        "myapp://x?a=');alert(1);('",
        "myapp://x?q=%22%5C%E2%80%A8&b='c'#frag",
    };
    for (const std::string& text : urls)
        open(text);
    EXPECT_EQ(delivered(), urls);
}
