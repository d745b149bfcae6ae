// SPDX-License-Identifier: MIT
// The application in WebKitGTK: start page, bridge ways, chained batches,
// life-cycle events, error page, access list, frames, screenshot.
#include "AppRun.h"
#include "ChildRun.h"
#include "MainViewController.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Value.h"
#include "platform/webkitgtk/WebKitWebView.h"

#include <cmath>
#include <csignal>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <string>
#include <webkit2/webkit2.h>

namespace trellis::test {

namespace {

// The page's result of one device call, made through one bridge way; the
// answer (or "fail ...") lands in window.rt.
std::string deviceCallScript(const std::string& mode)
{
    return "window.rt = null; trellis.bridgeMode = '" + mode
        + "'; trellis.exec(function (m) { window.rt = JSON.stringify(m); },"
          " function (e) { window.rt = 'fail ' + e; }, 'Device', 'getDeviceInfo', []); 1";
}

// Each subresource that started, by URI: "" while it runs, then its failure
// as WebKit reports it ("domain code").
using ResourceFailures = std::map<std::string, std::string>;

void dropFailures(gpointer data, GClosure*)
{
    delete static_cast<std::shared_ptr<ResourceFailures>*>(data);
}

void onResourceFailed(WebKitWebResource* resource, GError* error, gpointer data)
{
    (**static_cast<std::shared_ptr<ResourceFailures>*>(data))[webkit_web_resource_get_uri(resource)]
        = std::string(g_quark_to_string(error->domain)) + " " + std::to_string(error->code);
}

void onResourceLoadStarted(::WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data)
{
    (**static_cast<std::shared_ptr<ResourceFailures>*>(data))[webkit_web_resource_get_uri(resource)];
    g_signal_connect_data(resource, "failed", G_CALLBACK(onResourceFailed),
        new std::shared_ptr<ResourceFailures>(*static_cast<std::shared_ptr<ResourceFailures>*>(data)), dropFailures,
        GConnectFlags(0));
}

} // namespace

TEST_F(EndToEndTest, StartPageLoadsAndPostsDidLoad)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    EXPECT_EQ(run.pageLoads(), 1);
    EXPECT_TRUE(run.log().containsSubstring("Finished load of: file://"));
    EXPECT_TRUE(run.log().containsSubstring("examples/hello/www/index.html"));
    EXPECT_EQ(run.evaluate("document.title"), "Hello");
    // The page's own start-up call (deviceready, XHR bridge) came back.
    ASSERT_TRUE(
        run.waitForScript("hello.answers >= 1 && hello.device.platform", platform::SystemDevice().systemName()));
    EXPECT_EQ(run.evaluate("hello.events.join()"), "deviceready");
}

TEST_F(EndToEndTest, EveryBridgeWayRoundTripsToTheDevicePlugin)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("hello.answers", "1"));
    const std::string platformName = platform::SystemDevice().systemName();
    // XHR poke (the native side fetches), XHR with the batch in "cmds", the
    // "qav://ready" iframe, the hash fetch ("%01") and the hash batch ("%02").
    for (const char* mode : { "xhr", "xhrcmds", "iframe", "hash", "hashcmds" }) {
        SCOPED_TRACE(mode);
        run.evaluate(deviceCallScript(mode));
        ASSERT_TRUE(run.waitForScript("window.rt !== null"));
        auto answer = platform::Value::parse(run.evaluate("window.rt"), nullptr, false);
        ASSERT_TRUE(answer.is_object()) << run.evaluate("window.rt");
        EXPECT_EQ(answer.value("platform", ""), platformName);
        EXPECT_EQ(answer.value("trellis", ""), "3.8.0");
    }
    // No bridge signal was taken for a page load.
    EXPECT_EQ(run.pageLoads(), 1);
    EXPECT_EQ(run.evaluate("location.href.indexOf('#') < 0"), "true");
}

TEST_F(EndToEndTest, BatchQueuedByACallbackRunsFromTheCallbacksAnswer)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("hello.answers", "1"));
    // The first answer's callback queues a second call and silences every
    // further XHR signal: the second call can only travel in the batch the
    // callback evaluation answers.
    run.evaluate("window.chain = []; window.signals = 0;"
                 "trellis.bridgeMode = 'xhr';"
                 "trellis.exec(function (m) {"
                 "  window.chain.push('first');"
                 "  XMLHttpRequest.prototype.send = function () { window.signals++; };"
                 "  trellis.exec(function () { window.chain.push('second'); }, null, 'Device', 'getDeviceInfo', []);"
                 "}, null, 'Device', 'getDeviceInfo', []); 1");
    ASSERT_TRUE(run.waitForScript("window.chain.join()", "first,second"));
    // The answer took the second call before the page's signal went out, so
    // none was sent.
    EXPECT_EQ(run.evaluate("window.signals"), "0");
}

TEST_F(EndToEndTest, PageRequestsOfAssetsLibraryUrlsAreAnsweredByTheInterceptor)
{
    AppRun run(exampleBundle());
    run.photoLibrary().addAsset("assets-library://asset/asset.PNG?id=A&ext=PNG", { "not really a png", "image/png" });
    ASSERT_TRUE(run.launchAndWaitForLoad());
    // Answer: status, content type and body, or the failure.
    run.evaluate("window.got = {};"
                 "['A', 'B'].forEach(function (id) {"
                 "  var xhr = new XMLHttpRequest();"
                 "  xhr.open('GET', 'assets-library://asset/asset.PNG?id=' + id + '&ext=PNG');"
                 "  xhr.onload = function () { window.got[id] = xhr.status + ' ' +"
                 "    xhr.getResponseHeader('Content-Type') + ' ' + xhr.responseText; };"
                 "  xhr.onerror = function () { window.got[id] = 'error'; };"
                 "  xhr.send(); }); 1");
    ASSERT_TRUE(run.waitForScript("Object.keys(window.got).length", "2"));
    EXPECT_EQ(run.evaluate("window.got.A"), "200 image/png not really a png");
    EXPECT_EQ(run.evaluate("window.got.B.split(' ')[0]"), "404");
}

TEST_F(EndToEndTest, MissingStartPageShowsTheErrorPageWithItsMessage)
{
    const std::string message = "ERROR: Start Page at 'www/missing.html' was not found.";
    struct Case {
        const char* name;
        std::string extraConfig;
    };
    const Case cases[] = {
        { "error page", "<content src=\"missing.html\" /><preference name=\"ErrorUrl\" value=\"error.html\" />" },
        { "inline page", "<content src=\"missing.html\" />" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TestBundle bundle(TestBundle::config(testCase.extraConfig),
            { { "error.html",
                "<html><body><p id='m'></p><script>"
                "document.getElementById('m').textContent = "
                "decodeURIComponent(location.search.replace(/^\\?error=/, '').replace(/\\+/g, ' '));"
                "</script></body></html>" } });
        AppRun run(bundle.path());
        ASSERT_TRUE(run.launchAndWaitForLoad());
        EXPECT_TRUE(run.log().contains(message));
        ASSERT_TRUE(run.waitForScript("(document.getElementById('m') || document.body).textContent.trim()", message));
    }
}

TEST_F(EndToEndTest, NavigationTheAccessListRejectsIsRefused)
{
    TestBundle bundle(TestBundle::config("<access origin=\"http://allowed.example\" />"),
        { { "index.html", "<html><body>start</body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    const std::string start = run.evaluate("location.href");
    run.evaluate("location.href = 'http://blocked.example/page.html'; 1");
    ASSERT_TRUE(spinUntil(
        [&] { return run.log().contains("ERROR whitelist rejection: url='http://blocked.example/page.html'"); }));
    // Nothing started: the page and the load count are as they were.
    EXPECT_EQ(run.evaluate("location.href"), start);
    EXPECT_EQ(run.evaluate("document.body.textContent"), "start");
    EXPECT_EQ(run.pageLoads(), 1);
    EXPECT_EQ(run.log().count("Resetting plugins due to page load."), 1u);
}

TEST_F(EndToEndTest, SubresourcesTheAccessListRejectsAreRefusedByTheEngine)
{
    // There is no network: a load WebKit lets through starts and fails in the
    // host-name lookup; a refused one never starts (WebKit's content filter
    // stops it in the web process) and its element reports an error at once.
    struct Case {
        const char* name;
        const char* access;
        bool deniedStarts;
    };
    const Case cases[] = {
        { "listed host only", "<access origin=\"http://allowed.example\" />", false },
        { "unlimited access", "<access origin=\"*\" />", true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TestBundle bundle(TestBundle::config(testCase.access), { { "index.html", "<html><body>start</body></html>" } });
        AppRun run(bundle.path());
        ASSERT_TRUE(run.launchAndWaitForLoad());
        auto view = std::dynamic_pointer_cast<platform::WebKitWebView>(run.webView());
        ASSERT_TRUE(view);
        auto resources = std::make_shared<ResourceFailures>();
        gulong handler
            = g_signal_connect_data(view->webKitView(), "resource-load-started", G_CALLBACK(onResourceLoadStarted),
                new std::shared_ptr<ResourceFailures>(resources), dropFailures, GConnectFlags(0));

        run.evaluate("window.imageErrors = [];"
                     "['denied', 'allowed'].forEach(function (name) {"
                     "  var img = document.createElement('img');"
                     "  img.onerror = function () { window.imageErrors.push(name); };"
                     "  img.src = 'http://' + name + '.example/x.png'; document.body.appendChild(img); }); 1");
        const std::string allowed = "http://allowed.example/x.png";
        const bool allowedFailed
            = spinUntil([&] { return resources->contains(allowed) && !resources->at(allowed).empty(); });
        EXPECT_TRUE(run.waitForScript("window.imageErrors.length", "2"));
        g_signal_handler_disconnect(view->webKitView(), handler);

        ASSERT_TRUE(allowedFailed);
        EXPECT_EQ(resources->at(allowed).rfind("g-resolver-error-quark ", 0), 0u) << resources->at(allowed);
        EXPECT_EQ(resources->contains("http://denied.example/x.png"), testCase.deniedStarts);
    }
}

TEST_F(EndToEndTest, FramesDoNotDisturbThePageLoadStateMachine)
{
    TestBundle bundle(TestBundle::config(""),
        { { "index.html",
              "<html><body><iframe src='frame.html'></iframe><script src='trellis.js'></script></body></html>" },
            { "frame.html", "<html><body>frame</body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    // A frame added later, then a bridge call: still one page load.
    run.evaluate("var f = document.createElement('iframe'); f.src = 'frame.html?late';"
                 "f.onload = function () { window.lateFrame = true; }; document.body.appendChild(f); 1");
    ASSERT_TRUE(run.waitForScript("window.lateFrame === true"));
    run.evaluate(deviceCallScript("iframe"));
    ASSERT_TRUE(run.waitForScript("window.rt !== null && window.rt.indexOf('platform') > 0"));
    EXPECT_EQ(run.pageLoads(), 1);
    EXPECT_EQ(run.log().count("Resetting plugins due to page load."), 1u);
    EXPECT_EQ(run.log().count("Finished load of: " + run.webView()->request()->url.absoluteString()), 1u);
}

// A load of the page shown with another fragment, started by the app (the
// in-app browser's "_self"), only scrolls: it changes no page-load state, so
// the next navigation loads as any other, without a failure.
TEST_F(EndToEndTest, AFragmentLoadStartedByTheAppChangesNoState)
{
    TestBundle bundle(TestBundle::config(R"(<feature name="InAppBrowser"><param name="ios-package" value="TRLInAppBrowser" /></feature>
<access origin="*" />)"),
        { { "index.html", "<html><body><p id='frag'>one</p><script src='trellis.js'></script></body></html>" },
            { "other.html", "<html><body>other</body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("typeof trellis", "object"));
    run.evaluate("trellis.exec(null, null, 'InAppBrowser', 'open', [location.href + '#frag', '_self']); 1");
    ASSERT_TRUE(run.waitForScript("location.hash", "#frag"));
    run.evaluate("location.href = 'other.html'; 1");
    ASSERT_TRUE(spinUntil([&] { return run.pageLoads() == 2; })) << run.pageLoads();
    EXPECT_FALSE(run.log().containsSubstring("Navigation started when state")) << run.log().lines().size();
    EXPECT_FALSE(run.log().containsSubstring("Failed to load webpage"));
}

TEST_F(EndToEndTest, ScreenshotOfTheExampleAppIsNotBlank)
{
    platform::TemporaryFolder folder;
    const auto shot = folder.path() / "shot.png";
    // The run ends itself when no load finished within its load timeout.
    ChildRun run({ exampleBundle().string(), "--data-dir", (folder.path() / "data").string(), "--screenshot",
        shot.string(), "--exit-after-load" });
    ASSERT_TRUE(endedCleanly(run, run.wait(), 0));

    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
    ASSERT_NE(pixbuf, nullptr);
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    double sum = 0, squares = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            sum += luma;
            squares += luma * luma;
        }
    }
    g_object_unref(pixbuf);
    const double count = double(width) * height;
    const double variance = squares / count - (sum / count) * (sum / count);
    EXPECT_GT(width, 100);
    EXPECT_GT(variance, 100.0) << "the screenshot is (nearly) one colour";
}

TEST_F(EndToEndTest, TerminationSignalEndsTheWindowedRunThroughTheAppDelegate)
{
    platform::TemporaryFolder folder;
    ChildRun run({ exampleBundle().string(), "--data-dir", (folder.path() / "data").string() });
    EXPECT_TRUE(run.readUntil("Finished load of: ")) << run.output();
    run.signal(SIGTERM);
    EXPECT_TRUE(run.readUntil("trellis-run: ending on signal 15.")) << run.output();
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
}

} // namespace trellis::test
