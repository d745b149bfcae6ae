// SPDX-License-Identifier: MIT
// The in-app browser in WebKitGTK: the example page opens its bundled page
// in the browser window, runs a script and adds a style there, closes it;
// a page in the browser window cannot reach the application's bridge.
#include "AppRun.h"
#include "MainViewController.h"
#include "platform/webkitgtk/WebKitWebView.h"
#include "plugins/inappbrowser/TRLInAppBrowser.h"
#include "support/display/ShownWindow.h"
#include "support/loopback/LoopbackServer.h"

#include <cstdlib>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <map>
#include <string>

namespace trellis::test {

using platform::test::waitUntilShown;

namespace {

std::shared_ptr<TRLInAppBrowser> browserPlugin(AppRun& run)
{
    auto host = run.app().viewController();
    return host ? std::dynamic_pointer_cast<TRLInAppBrowser>(host->getCommandInstance("InAppBrowser")) : nullptr;
}

// A bundle whose start page keeps every result the in-app browser hands it,
// as "id status message keep" lines in `window.got`, and whose `open(url)`
// and `inject(code)` answer the callback id they used.
TestBundle recordingBundle(std::map<std::string, std::string> pages)
{
    pages["index.html"]
        = "<!DOCTYPE html><html><body><script src=\"trellis.js\"></script><script>"
          "window.got = []; window.events = [];"
          "document.addEventListener('deviceready', function () {"
          " var exec = trellis.require('trellis/exec'); var original = exec.nativeCallback;"
          " exec.nativeCallback = function (id, status, message, keep) {"
          "  if (id.indexOf('InAppBrowser') === 0) {"
          "   window.got.push(id + ' ' + status + ' ' + JSON.stringify(message) + ' ' + !!keep);"
          "   if (message && message.type) window.events.push(message.type); }"
          "  return original.apply(this, arguments); };"
          " window.ready = true; }, false);"
          "function open(url) { return trellis.exec(null, null, 'InAppBrowser', 'open', [url, '_blank']); }"
          "function inject(code) { return injectAs('injectScriptCode', code); }"
          "function injectAs(action, source) { return trellis.exec(null, null, 'InAppBrowser', action, [source]); }"
          "</script></body></html>";
    return TestBundle(TestBundle::config(
                          R"(<feature name="InAppBrowser"><param name="ios-package" value="TRLInAppBrowser" /></feature>
<access origin="*" /><content src="index.html" />)"),
        pages);
}

// Lets the main loop run for a while (for deliveries that must not come).
void settleFor(unsigned milliseconds)
{
    bool waited = false;
    g_timeout_add(
        milliseconds,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &waited);
    spinUntil([&] { return waited; });
}

// A loopback port nobody listens on (taken and given back at once).
int closedLoopbackPort()
{
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    int port = 0;
    if (socket && g_socket_bind(socket, any, TRUE, nullptr)) {
        if (GSocketAddress* bound = g_socket_get_local_address(socket, nullptr)) {
            port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
    }
    g_object_unref(any);
    g_object_unref(loopback);
    if (socket)
        g_object_unref(socket);
    return port;
}

// How many pixels of a widget's area the display shows dark (text on white).
int shownDarkPixels(GtkWidget* widget)
{
    int x = 0, y = 0;
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
    const platform::test::ShownArea shown(
        toplevel, x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    if (!shown.valid())
        return -1;
    int dark = 0;
    for (int row = 0; row < shown.height(); ++row) {
        for (int column = 0; column < shown.width(); ++column) {
            const auto p = shown.at(column, row);
            dark += p.red + p.green + p.blue < 3 * 128;
        }
    }
    return dark;
}

} // namespace

// A page that cannot be loaded does not leave the browser window blank: the
// window shows the error the page's "loaderror" event carries.
TEST_F(EndToEndTest, ABrowserPageThatFailsToLoadShowsItsErrorInTheWindow)
{
    const int port = closedLoopbackPort();
    ASSERT_GT(port, 0);
    auto bundle = recordingBundle({});
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("window.channel = open('http://127.0.0.1:" + std::to_string(port) + "/'); 1");
    ASSERT_TRUE(run.waitForScript("window.events.join()", "loadstart,loaderror", 60));
    auto window = browserPlugin(run)->inAppBrowserViewController();
    ASSERT_TRUE(window);
    auto page = std::dynamic_pointer_cast<platform::WebKitWebView>(window->webView());
    ASSERT_TRUE(page);
    const auto message = run.evaluate("JSON.parse(window.got[window.got.length - 1]"
                                      ".replace(/^\\S+ \\S+ /, '').replace(/ \\S+$/, '')).message");
    EXPECT_FALSE(message.empty()) << run.evaluate("window.got.join('\\n')");
    EXPECT_NE(window->errorLabel()->text().find(message), std::string::npos) << window->errorLabel()->text();
    // Read from the display where the page would be: the error's text.
    int dark = 0;
    EXPECT_TRUE(spinUntil([&] { return (dark = shownDarkPixels(page->widget())) > 50; })) << dark;
}

TEST_F(EndToEndTest, ExamplePageOpensItsPageInTheBrowserWindowInjectsAndCloses)
{
    AppRun run(exampleBundle());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("hello.ready"));

    run.evaluate("window.callbackErrors = []; var shown = console.error; console.error = function (m) { "
                 "callbackErrors.push(String(m)); shown.apply(console, arguments); }; iab.openPage(); 1");
    // A new web process starts for the window: slow on a busy machine.
    ASSERT_TRUE(run.waitForScript("iab.events.join()", "loadstart,loadstop", 90));
    auto plugin = browserPlugin(run);
    ASSERT_TRUE(plugin);
    auto window = plugin->inAppBrowserViewController();
    ASSERT_TRUE(window);
    auto page = std::dynamic_pointer_cast<platform::WebKitWebView>(window->webView());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("document.title"), "A page in the browser window");
    EXPECT_TRUE(window->addressLabel()->text().ends_with("/www/browser-page.html")) << window->addressLabel()->text();

    // On screen: a window of its own, modal over the application's window.
    ASSERT_TRUE(spinUntil([&] { return window->parentViewController() != nullptr; }));
    auto navigationView = window->parentViewController()->view();
    platform::GtkViewWindow* browserWindow = run.presenter().windowFor(*navigationView);
    ASSERT_NE(browserWindow, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(browserWindow->window())));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(browserWindow->window())), GTK_WINDOW(run.window().window()));

    // The script runs in the browser page and its value comes back.
    run.evaluate("iab.injectScript(); 1");
    ASSERT_TRUE(run.waitForScript("iab.scriptResult", "42"));
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("document.getElementById('product').textContent"), "42");

    // The style changes what the window shows: white before, its green after,
    // with the black toolbar along the bottom.
    GtkWidget* shown = browserWindow->window();
    EXPECT_TRUE(waitUntilShown(shown, { { 5, 5, { 255, 255, 255 } } }, "iab-before-style"));
    run.evaluate("iab.injectStyle(); 1");
    ASSERT_TRUE(run.waitForScript("iab.styleInjected"));
    const int height = static_cast<int>(navigationView->frame().height());
    EXPECT_TRUE(
        waitUntilShown(shown, { { 5, 5, { 0x1f, 0x7a, 0x4d } }, { 300, height - 10, { 0, 0, 0 } } }, "iab-window"));

    // Closing: "exit", the window goes, the main page keeps its bridge.
    run.evaluate("iab.close(); 1");
    ASSERT_TRUE(run.waitForScript("iab.events.join()", "loadstart,loadstop,exit"));
    EXPECT_TRUE(spinUntil([&] { return run.presenter().windowFor(*navigationView) == nullptr; }));
    EXPECT_FALSE(plugin->inAppBrowserViewController());
    run.evaluate("hello.answers = 0; trellis.bridgeMode = 'xhr'; "
                 "trellis.exec(function () { hello.answers++; }, null, 'Device', 'getDeviceInfo', []); 1");
    EXPECT_TRUE(run.waitForScript("hello.answers", "1"));
    // No answer or event of the browser's made the example's callbacks throw.
    EXPECT_EQ(run.evaluate("window.callbackErrors.join('\\n')"), "");
}

TEST_F(EndToEndTest, APageInTheBrowserWindowGetsNothingFromTheBridge)
{
    // The browser page tries every bridge way with a device call of its own;
    // the main page records every callback it is handed.
    const std::string batch = R"([["Spy1","Device","getDeviceInfo",[]]])";
    TestBundle bundle(TestBundle::config(
                          R"(<feature name="InAppBrowser"><param name="ios-package" value="TRLInAppBrowser" /></feature>
<access origin="*" /><content src="index.html" />)"),
        {
            { "index.html",
                "<!DOCTYPE html><html><body><script src=\"trellis.js\"></script><script>"
                "window.handed = []; document.addEventListener('deviceready', function () {"
                " var exec = trellis.require('trellis/exec'); var original = exec.nativeCallback;"
                " exec.nativeCallback = function (id) { window.handed.push(id); return original.apply(this, "
                "arguments); };"
                " window.ready = true; }, false);</script></body></html>" },
            { "hostile.html",
                "<!DOCTYPE html><html><body><script>"
                "window.tries = [];"
                "function tryXhr(headers) { try { var x = new XMLHttpRequest(); x.open('HEAD', '/!qav_exec?' + "
                "Math.random(), false);"
                " for (var k in headers) x.setRequestHeader(k, headers[k]); x.send(); window.tries.push(x.status); }"
                " catch (e) { window.tries.push('refused'); } }"
                "tryXhr({ rc: '1' }); tryXhr({ rc: '2', cmds: '"
                    + batch
                    + "' });"
                      "tryXhr({ rc: '3', cmds: '"
                    + batch
                    + "', vc: window.hostId || '0' });"
                      "var f = document.createElement('iframe'); f.src = 'qav://ready'; document.body.appendChild(f);"
                      "location.hash = '%02' + encodeURIComponent('"
                    + batch
                    + "');"
                      "setTimeout(function () { location.hash = '%01'; window.done = true; }, 50);"
                      "</script></body></html>" },
        });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("trellis.exec(function (e) { (window.iabEvents = window.iabEvents || []).push(e.type); }, null,"
                 " 'InAppBrowser', 'open', ['hostile.html', '_blank']); 1");
    ASSERT_TRUE(run.waitForScript("(window.iabEvents || []).indexOf('loadstop') >= 0", "true", 90));
    auto window = browserPlugin(run)->inAppBrowserViewController();
    ASSERT_TRUE(window);
    auto page = window->webView();
    EXPECT_FALSE(page->servesBridge());
    ASSERT_TRUE(spinUntil([&] { return page->stringByEvaluatingJavaScriptFromString("window.done") == "true"; }));
    // No bridge script in the browser page, no answer to any way.
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("typeof trellis"), "undefined");
    for (const char* status : { "200", "204" })
        EXPECT_EQ(
            page->stringByEvaluatingJavaScriptFromString("window.tries.indexOf(" + std::string(status) + ")"), "-1");
    // Give any late delivery its chance, then: the Spy call was never run.
    bool waited = false;
    run.webView()->stringByEvaluatingJavaScriptFromString("1");
    g_timeout_add(
        300,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &waited);
    ASSERT_TRUE(spinUntil([&] { return waited; }));
    EXPECT_EQ(run.evaluate("window.handed.filter(function (id) { return id.indexOf('Spy') === 0; }).length"), "0");
    EXPECT_EQ(
        run.evaluate("window.handed.filter(function (id) { return id.indexOf('InAppBrowser') === 0; }).length > 0"),
        "true");
}

TEST_F(EndToEndTest, ABrowserPageThatForgesResultsGetsNothingDelivered)
{
    // The page reads the id of an injection from its iframe and makes result
    // URLs of its own: for the event channel, the same injection again, and
    // an id never issued.
    auto bundle = recordingBundle({ { "forger.html",
        "<!DOCTYPE html><html><body><p>forger</p><script>"
        "function forge(id, value) { var f = document.createElement('iframe');"
        " f.src = 'qav-iab://' + id + '/' + encodeURIComponent(JSON.stringify([value]));"
        " document.body.appendChild(f); }"
        "</script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    const std::string channel = run.evaluate("window.channel = open('forger.html')");
    ASSERT_TRUE(run.waitForScript("window.events.join()", "loadstart,loadstop", 90));
    auto window = browserPlugin(run)->inAppBrowserViewController();
    ASSERT_TRUE(window);
    auto page = window->webView();

    const std::string first = run.evaluate("inject('6*7')");
    ASSERT_TRUE(run.waitForScript("window.got.length", "4"));
    EXPECT_EQ(run.evaluate("window.got[3]"), first + " 1 [42] false");
    ASSERT_EQ(page->stringByEvaluatingJavaScriptFromString("_trlIframeBridge.src.split('/')[2]"), first);

    page->stringByEvaluatingJavaScriptFromString("forge('" + channel + "', 'forged'); forge('" + first
        + "', 'again'); forge('InAppBrowser987654', 'unissued'); 1");
    // A later injection answers after the forged URLs were asked about.
    const std::string second = run.evaluate("inject('1+1')");
    ASSERT_TRUE(run.waitForScript("window.got.length >= 5"));
    settleFor(300);
    ASSERT_EQ(run.evaluate("window.got.length"), "5") << run.evaluate("window.got.join('\\n')");
    EXPECT_EQ(run.evaluate("window.got[4]"), second + " 1 [2] false");

    // The event channel still works: "exit" reaches it.
    run.evaluate("trellis.exec(null, null, 'InAppBrowser', 'close', []); 1");
    ASSERT_TRUE(run.waitForScript("window.events.join()", "loadstart,loadstop,exit"));
}

// An injection asked for in the same task as the browser's opening runs in
// the page the browser opens, once it has loaded; no event names a page the
// browser never showed.
TEST_F(EndToEndTest, AnInjectionWaitsForThePageTheBrowserOpens)
{
    auto bundle = recordingBundle(
        { { "opened.html", "<!DOCTYPE html><html><head><title>opened</title></head><body>opened</body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    const std::string injection = run.evaluate("open('opened.html'); inject('document.title')");
    ASSERT_TRUE(run.waitForScript(
        "window.got.some(function (line) { return line.indexOf('" + injection + " ') === 0; })", "true", 90))
        << run.evaluate("window.got.join('\\n')");
    settleFor(300);
    EXPECT_EQ(run.evaluate("window.got.filter(function (line) { return line.indexOf('" + injection
                  + " ') === 0; }).join()"),
        injection + " 1 [\"opened\"] false");
    EXPECT_EQ(run.evaluate("window.events.join()"), "loadstart,loadstop");
    EXPECT_EQ(run.evaluate("window.got.join().indexOf('about:blank')"), "-1") << run.evaluate("window.got.join('\\n')");

    // The hidden frame the injection added is no page load: the next page
    // the browser goes to starts and stops once, and nothing failed.
    run.evaluate("inject(\"location.href = 'opened.html?next'; 1\"); 1");
    ASSERT_TRUE(run.waitForScript("window.events.indexOf('loadstop', 2) > 0", "true", 90))
        << run.evaluate("window.events.join()");
    settleFor(300);
    EXPECT_EQ(run.evaluate("window.events.join()"), "loadstart,loadstop,loadstart,loadstop");
}

// A browser page that floods the app with results nobody awaits: one line
// per page, then a count.
TEST_F(EndToEndTest, ABrowserPageFloodingResultsIsLoggedOnceThenCounted)
{
    auto bundle = recordingBundle({ { "forger.html",
        "<!DOCTYPE html><html><body><p>forger</p><script>"
        "function forge(id, times) { for (var i = 0; i < times; ++i) { var f = document.createElement('iframe');"
        " f.src = 'qav-iab://' + id + '/' + encodeURIComponent(JSON.stringify([i])); document.body.appendChild(f); } }"
        "</script></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("open('forger.html')");
    ASSERT_TRUE(run.waitForScript("window.events.join()", "loadstart,loadstop", 90));
    auto page = browserPlugin(run)->inAppBrowserViewController()->webView();
    const std::string ignored = "IAB: a result for InAppBrowser987654, which no injection awaits, was ignored.";

    page->stringByEvaluatingJavaScriptFromString("forge('InAppBrowser987654', 300); 1");
    settleFor(1000);
    EXPECT_EQ(run.log().count(ignored), 1u);
    // The next page's first one is logged, with the count of the last page's.
    page->stringByEvaluatingJavaScriptFromString("location.href = 'forger.html?again'; 1");
    ASSERT_TRUE(run.waitForScript("window.events.length", "4", 90));
    page->stringByEvaluatingJavaScriptFromString("forge('InAppBrowser987654', 1); 1");
    ASSERT_TRUE(spinUntil([&] { return run.log().count(ignored) == 2; }));
    EXPECT_TRUE(run.log().contains(ignored + " … 299 more like this")) << ::testing::PrintToString(run.log().lines());
}

// Injections every few milliseconds while the browser page goes on to new
// slow pages, some sent there by an injection itself: each injection is
// answered once, with its own value or with the error that its page went
// away first.
TEST_F(EndToEndTest, EveryInjectionIsAnsweredOnceWhileTheBrowserPageLoads)
{
    LoopbackServer server;
    server.route("/slow", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, "text/html",
            "<!DOCTYPE html><html><head><title>Slow</title></head><body><p>a slow page</p></body></html>", "", 0.15 };
    });
    auto bundle = recordingBundle({});
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("window.channel = open('" + server.baseUrl() + "slow?0'); 1");
    ASSERT_TRUE(run.waitForScript("window.events.join()", "loadstart,loadstop", 90));

    // Every 8th injection sends the page on to the next slow page, unless
    // the load the last such injection started has not ended yet: the old
    // document runs injections until the new one commits, so each would
    // stop the load before it and, where a load takes longer than eight
    // injections (a crowded machine), no page would ever finish loading.
    // The injections go on (at least 80 of them) until the page has gone on
    // to five new pages and twenty injections were answered with their value.
    run.evaluate("window.sent = {}; window.round = 0; window.done = false; window.movedAt = -1;"
                 " window.count = function (list, take) { return list.filter(take).length; };"
                 " window.mayMove = function () { var last = events[events.length - 1];"
                 "  return (last == 'loadstop' || last == 'loaderror') && events.length != movedAt; };"
                 " window.timer = setInterval(function () {"
                 " if (round >= 80 && count(events, function (e) { return e == 'loadstop'; }) >= 6"
                 "     && count(got, function (line) { var parts = line.split(' ');"
                 "         return parts[0] in sent && parts[1] == '1'; }) >= 20) {"
                 "  clearInterval(timer); done = true; return; }"
                 " var n = ++round, code = String(n);"
                 " if (n % 8 == 0 && mayMove()) { movedAt = events.length;"
                 "  code = \"location.href = '/slow?\" + n + \"'; \" + n; }"
                 " sent[inject(code)] = n; }, 25); 1");
    ASSERT_TRUE(run.waitForScript("window.done", "true", 120))
        << run.evaluate("round") << " injections, browser events " << run.evaluate("events.join()");
    const int injections = std::stoi(run.evaluate("round"));
    // Each injection's answers, as "status message" texts, by its number.
    const std::string answers = "(function () { var heard = {}; got.forEach(function (line) {"
                                " var parts = line.split(' '); if (!(parts[0] in sent)) return;"
                                " var n = sent[parts[0]];"
                                " (heard[n] = heard[n] || []).push(parts[1] + ' ' + parts.slice(2, -1).join(' '));"
                                " }); return heard; })()";
    EXPECT_TRUE(run.waitForScript("Object.keys(" + answers + ").length", std::to_string(injections), 30))
        << run.evaluate("JSON.stringify(" + answers + ")") << "\n" << ::testing::PrintToString(run.log().lines());
    settleFor(500); // a second answer would come meanwhile
    const Value heard = Value::parse(run.evaluate("JSON.stringify(" + answers + ")"), nullptr, false);
    ASSERT_TRUE(heard.is_object());
    int values = 0;
    for (int n = 1; n <= injections; ++n) {
        const std::string key = std::to_string(n);
        if (!heard.contains(key)) {
            ADD_FAILURE() << "injection " << n << " was never answered";
            continue;
        }
        ASSERT_EQ(heard[key].size(), 1u) << n << ": " << heard[key].dump();
        const std::string answer = heard[key][0].get<std::string>();
        if (answer == "1 [" + key + "]")
            ++values;
        else
            EXPECT_EQ(answer, "9 \"the browser page went away\"") << n;
    }
    EXPECT_GE(values, 20);
    EXPECT_GE(server.requestsTo("/slow").size(), 5u);
}

TEST_F(EndToEndTest, FileAndStyleInjectionsAreAnsweredBeforeThePageHasABody)
{
    // The browser page's parser waits for a held script in its head (held
    // long enough for a slow machine to see it wait): the document has no
    // body yet while the injections arrive.
    LoopbackServer server;
    server.route("/held.js", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, "text/javascript", "window.held = 1;", "", 30.0 };
    });
    server.route("/page", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, "text/html",
            "<!DOCTYPE html><html><head><title>Held</title><script src=\"/held.js\"></script></head>"
            "<body><p>held</p></body></html>" };
    });
    server.route("/extra.js", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, "text/javascript", "window.extra = 2;" };
    });
    server.route("/extra.css", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, "text/css", "p { color: red }" };
    });
    auto bundle = recordingBundle({});
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("window.channel = open('" + server.baseUrl() + "page'); 1");
    ASSERT_TRUE(spinUntil([&] {
        auto controller = browserPlugin(run)->inAppBrowserViewController();
        auto page = controller ? controller->webView() : nullptr;
        return page
            && page->stringByEvaluatingJavaScriptFromString(
                   "String(document.title == 'Held' && document.body === null)")
            == "true";
    }));

    // Each is answered by the document it ran in, before its body exists;
    // asked for in one task, they report in adjacent tasks of the page.
    run.evaluate("window.ids = [injectAs('injectScriptFile', '" + server.baseUrl()
        + "extra.js'), injectAs('injectStyleCode', 'p { margin: 0 }'), injectAs('injectStyleFile', '" + server.baseUrl()
        + "extra.css')]; 1");
    EXPECT_TRUE(run.waitForScript("ids.filter(function (id) { return got.some(function (line) {"
                                  " return line.indexOf(id + ' 1 ') === 0; }); }).length",
        "3", 30))
        << run.evaluate("got.join('\\n')");
    auto page = browserPlugin(run)->inAppBrowserViewController()->webView();
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("String(document.body === null)"), "true");
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("String(window.extra)"), "2");
}

// The page asks for several injections in one task: the browser page runs
// each in a task of its own, so their scripts report in adjacent tasks, and
// the style texts and script files report from load handlers that may run
// in adjacent tasks too. Round after round, each is answered once, with its
// own result.
TEST_F(EndToEndTest, InjectionsAskedForInOneTaskAreEachAnsweredOnce)
{
    LoopbackServer server;
    server.route("/page", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, "text/html",
            "<!DOCTYPE html><html><head><title>Page</title></head><body><p>page</p></body></html>" };
    });
    server.route("/extra.js", [](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, "text/javascript", "window.extra = (window.extra || 0) + 1;" };
    });
    auto bundle = recordingBundle({});
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("window.channel = open('" + server.baseUrl() + "page'); 1");
    ASSERT_TRUE(run.waitForScript("window.events.join()", "loadstart,loadstop", 90));

    // Each round's injections with the answer each awaits, by callback id.
    run.evaluate("window.expected = {}; window.round = function (r) {"
                 " for (var i = 0; i < 6; i++) { var n = r * 10 + i; expected[inject(String(n))] = '[' + n + ']'; }"
                 " expected[injectAs('injectStyleCode', 'p { margin: ' + r + 'px }')] = '[]';"
                 " expected[injectAs('injectStyleCode', 'p { padding: ' + r + 'px }')] = '[]';"
                 " expected[injectAs('injectScriptFile', '"
        + server.baseUrl()
        + "extra.js?' + r + 'a')] = '[]';"
          " expected[injectAs('injectScriptFile', '"
        + server.baseUrl() + "extra.js?' + r + 'b')] = '[]'; }; 1");
    // The answers each callback id got, as "status message keep" texts.
    const std::string answers = "(function () { var heard = {}; got.forEach(function (line) {"
                                " var parts = line.split(' '); if (!(parts[0] in expected)) return;"
                                " (heard[parts[0]] = heard[parts[0]] || []).push(parts.slice(1).join(' '));"
                                " }); return heard; })()";
    constexpr int kRounds = 8;
    constexpr int kPerRound = 10;
    for (int r = 1; r <= kRounds; ++r) {
        SCOPED_TRACE(r);
        run.evaluate("round(" + std::to_string(r) + "); 1");
        EXPECT_TRUE(run.waitForScript("Object.keys(" + answers + ").length", std::to_string(r * kPerRound), 30))
            << run.evaluate("JSON.stringify(" + answers + ")");
    }
    settleFor(500); // a second answer would come meanwhile
    const Value heard = Value::parse(run.evaluate("JSON.stringify(" + answers + ")"), nullptr, false);
    const Value expected = Value::parse(run.evaluate("JSON.stringify(expected)"), nullptr, false);
    ASSERT_TRUE(heard.is_object());
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kRounds * kPerRound));
    for (const auto& [id, result] : expected.items()) {
        if (!heard.contains(id)) {
            ADD_FAILURE() << id << " (awaiting " << result.get<std::string>() << ") was never answered";
            continue;
        }
        EXPECT_EQ(heard[id], Value::array({ "1 " + result.get<std::string>() + " false" })) << id;
    }
    auto page = browserPlugin(run)->inAppBrowserViewController()->webView();
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("String(window.extra)"), std::to_string(2 * kRounds));
    // Still the hidden frame's own page: no report navigated it.
    EXPECT_EQ(
        page->stringByEvaluatingJavaScriptFromString("_trlIframeBridge.contentWindow.location.href"), "about:blank");
}

// A second open that brings no new document (a fragment of the page
// shown, a URL the browser does not load, a mailto: link it hands to the
// desktop or fails to) keeps the page shown: an injection made with it runs
// there at once and is answered with its value, and so is the next one.
using AnInjectionAfterASecondOpenWithoutANewPageRunsInThePageShown = EndToEndCases<const char*>;
TEST_P(AnInjectionAfterASecondOpenWithoutANewPageRunsInThePageShown, Open)
{
    auto bundle = recordingBundle({ { "page2.html", "<!DOCTYPE html><html><head><title>two</title></head>"
                                                    "<body><p id=\"frag\">two</p></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("open('page2.html'); 1");
    ASSERT_TRUE(run.waitForScript("window.events.join()", "loadstart,loadstop", 90));
    const std::string first = run.evaluate(std::string("trellis.exec(null, null, 'InAppBrowser', 'open', ['")
        + GetParam() + "', '_blank']); inject('2 + 2')");
    EXPECT_TRUE(run.waitForScript("window.got.indexOf('" + first + " 1 [4] false') >= 0"))
        << run.evaluate("window.got.join('\\n')");
    // A later injection into the window does not wait either.
    const std::string later = run.evaluate("inject('document.title')");
    EXPECT_TRUE(run.waitForScript("window.got.indexOf('" + later + " 1 [\"two\"] false') >= 0"))
        << run.evaluate("window.got.join('\\n')");
    // Code that is no text runs as its JSON value.
    const std::string number = run.evaluate("injectAs('injectScriptCode', 42)");
    EXPECT_TRUE(run.waitForScript("window.got.indexOf('" + number + " 1 [42] false') >= 0"))
        << run.evaluate("window.got.join('\\n')");
    EXPECT_EQ(run.evaluate("window.got.join().indexOf('went away')"), "-1") << run.evaluate("window.got.join('\\n')");
}
INSTANTIATE_TEST_SUITE_P(EndToEndTest, AnInjectionAfterASecondOpenWithoutANewPageRunsInThePageShown,
    ::testing::Values("page2.html#frag", "qav-iab://InAppBrowser77/", "mailto:someone@example.org"), CaseTestName {});

// Re-opening the browser's page with a fragment only scrolls it, even when
// the page already shows that fragment: the next open loads its page as any
// other, with no "loaderror" before it.
TEST_F(EndToEndTest, AFragmentReopenOfTheBrowserPageLeavesTheNextOpenClean)
{
    auto bundle = recordingBundle({ { "page2.html", "<!DOCTYPE html><html><body><p id=\"frag\">two</p></body></html>" },
        { "page3.html", "<!DOCTYPE html><html><body><p>three</p></body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    // The page opened with a fragment, re-opened at that very URL, then at
    // another fragment: the engine only scrolls, nothing is loaded.
    run.evaluate("open('page2.html#frag'); 1");
    ASSERT_TRUE(run.waitForScript("window.events.join()", "loadstart,loadstop", 90));
    auto page = browserPlugin(run)->inAppBrowserViewController()->webView();
    for (const char* reopen : { "page2.html#frag", "page2.html#top", "page2.html#frag" }) {
        const std::string id = run.evaluate(std::string("open('") + reopen + "')");
        ASSERT_TRUE(run.waitForScript("window.got.indexOf('" + id + " 1 null true') >= 0"));
        settleFor(300); // the engine scrolls meanwhile
    }
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("location.hash"), "#frag");
    run.evaluate("open('page3.html'); 1");
    EXPECT_TRUE(run.waitForScript("window.events.filter(function (e) { return e === 'loadstop'; }).length", "2"))
        << run.evaluate("window.got.join('\\n')");
    settleFor(300); // a late event would come meanwhile
    EXPECT_EQ(run.evaluate("window.events.indexOf('loaderror')"), "-1") << run.evaluate("window.got.join('\\n')");
    EXPECT_FALSE(run.log().containsSubstring("Navigation started when state")) << ::testing::PrintToString(run.log().lines());
    EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("document.body.textContent"), "three");
}

// A browser page that never gives the engine back (a script that loops
// forever) holds nothing of the app: the injections are sent without
// waiting for it, and closing the browser answers those it still owes and
// sends "exit". The app never waits for an evaluation that cannot come back.
TEST_F(EndToEndTest, ABrowserPageThatNeverAnswersHoldsNothingOfTheApp)
{
    auto bundle = recordingBundle({ { "busy.html", "<!DOCTYPE html><html><head><title>busy</title></head>"
                                                   "<body>busy</body></html>" } });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("open('busy.html'); 1");
    ASSERT_TRUE(run.waitForScript("window.events.join()", "loadstart,loadstop", 90));
    // From the first injection on, the page's process runs its loop.
    const std::string looping = run.evaluate("inject('for (;;) {}')");
    const std::string after = run.evaluate("inject('document.title')");

    run.evaluate("trellis.exec(null, null, 'InAppBrowser', 'close', []); 1");
    ASSERT_TRUE(run.waitForScript("window.events.indexOf('exit') >= 0")) << run.evaluate("window.got.join('\\n')");
    for (const auto& id : { looping, after }) {
        EXPECT_TRUE(run.waitForScript(
            "window.got.indexOf('" + id + " 9 \"the browser page went away\" false') >= 0"))
            << id << ": " << run.evaluate("window.got.join('\\n')");
    }
    EXPECT_FALSE(run.log().containsSubstring("evaluation timed out"))
        << "the app waited for the looping page: " << ::testing::PrintToString(run.log().lines());
}

TEST_F(EndToEndTest, OnlyTopLevelLoadsOfTheBrowserPageMakeEvents)
{
    auto bundle = recordingBundle({
        { "one.html",
            "<!DOCTYPE html><html><body><p id=\"a\">one</p><script>"
            "function frames() { var f = document.createElement('iframe'); f.src = 'two.html';"
            " f.onload = function () { window.frameLoaded = true; };"
            " document.body.appendChild(f); var g = document.createElement('iframe');"
            " document.body.appendChild(g); var h = document.createElement('iframe');"
            " h.srcdoc = '<p>x</p>'; document.body.appendChild(h); }"
            "</script></body></html>" },
        { "two.html", "<!DOCTYPE html><html><body><p>two</p></body></html>" },
    });
    AppRun run(bundle.path());
    ASSERT_TRUE(run.launchAndWaitForLoad());
    ASSERT_TRUE(run.waitForScript("window.ready === true"));
    run.evaluate("window.channel = open('one.html')");
    ASSERT_TRUE(run.waitForScript("window.events.join()", "loadstart,loadstop", 90));
    auto page = browserPlugin(run)->inAppBrowserViewController()->webView();

    // A fragment change, new frames and a top-level "qav-iab" URL that names
    // no callback id: no load of the browser page, no event.
    page->stringByEvaluatingJavaScriptFromString("location.hash = '#a'; 1");
    page->stringByEvaluatingJavaScriptFromString("frames(); 1");
    ASSERT_TRUE(spinUntil(
        [&] { return page->stringByEvaluatingJavaScriptFromString("String(window.frameLoaded === true)") == "true"; }));
    page->stringByEvaluatingJavaScriptFromString("location.href = 'qav-iab://nobody/%5B1%5D'; 1");
    settleFor(500);
    EXPECT_EQ(run.evaluate("window.events.join()"), "loadstart,loadstop") << run.evaluate("window.got.join('\\n')");

    // A second "open" into the window: its own start and stop.
    run.evaluate("window.channel = open('two.html')");
    ASSERT_TRUE(run.waitForScript("window.events.length >= 4"));
    settleFor(300);
    EXPECT_EQ(run.evaluate("window.events.join()"), "loadstart,loadstop,loadstart,loadstop")
        << run.evaluate("window.got.join('\\n')");
}

} // namespace trellis::test
