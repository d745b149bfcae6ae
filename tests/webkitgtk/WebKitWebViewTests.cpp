// SPDX-License-Identifier: MIT
#include "WebKitGtkFixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::test {
namespace {

// A local HTTP address that takes connections into its backlog and never
// answers: loads of it stay in progress until stopped.
class SilentServer {
public:
    SilentServer()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(m_socket, 16) == 0
            && getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(m_socket); }
    Url url() const { return *Url::parse("http://127.0.0.1:" + std::to_string(m_port) + "/slow.html"); }
    bool ready() const { return m_port != 0; }

private:
    int m_socket { -1 };
    int m_port { 0 };
};

// A data: URL of an HTML document, fully escaped.
Url dataUrl(const std::string& html)
{
    char* escaped = g_uri_escape_string(html.c_str(), nullptr, FALSE);
    Url url = *Url::parse(std::string("data:text/html,") + escaped);
    g_free(escaped);
    return url;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(WebKitGtkTest, FileLoadIsAskedStartedAndFinishedOnce)
{
    auto begin = std::chrono::steady_clock::now();
    Url page = writePage("index.html", "<html><body><p>hello</p></body></html>");
    loadAndWait(page);
    RecordProperty("first_finish_ms", std::to_string(millisecondsSince(begin)));
    std::printf("load of a small page, view created to finish: %.1f ms\n", millisecondsSince(begin));

    EXPECT_EQ(m_delegate->events, (std::vector<std::string> { "ask " + page.absoluteString(), "start", "finish" }));
    ASSERT_EQ(m_delegate->questions.size(), 1u);
    EXPECT_EQ(m_delegate->types.front(), NavigationType::Other);
    EXPECT_EQ(m_delegate->questions.front().mainDocumentUrl, page);
    ASSERT_TRUE(m_view->request());
    EXPECT_EQ(m_view->request()->url, page);
}

TEST_F(WebKitGtkTest, EvaluationAnswersTheLastValueAsText)
{
    loadAndWait(writePage("index.html", "<html><body>x</body></html>"));
    struct Case {
        const char* script;
        const char* text;
    };
    const Case cases[] = {
        { "1+2", "3" },
        { "'abc'", "abc" },
        { "undefined", "" },
        { "null", "" },
        { "({a:1})", "[object Object]" },
        { "[1,2]", "1,2" },
        { "1/0", "Infinity" },
        { "true", "true" },
        { "var a = 5; a * 2", "10" },
        { "throw new Error('boom')", "" },
        { "this is not javascript(", "" },
        { "document.body", "" },
        { "(function(){})", "" },
        { "Promise.resolve(1)", "" },
        { "'\\u00e9\\u4e2d'", "\xc3\xa9\xe4\xb8\xad" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString(c.script), c.text) << c.script;
    EXPECT_FALSE(m_log.containsSubstring("timed out"));

    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        auto start = std::chrono::steady_clock::now();
        m_view->stringByEvaluatingJavaScriptFromString("1+2");
        times.push_back(millisecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    std::printf("evaluation round trip: median %.3f ms, p99 %.3f ms\n", times[times.size() / 2],
        times[times.size() * 99 / 100]);
}

TEST_F(WebKitGtkTest, RefusedNavigationIsAskedAndNeverLoads)
{
    Url page = writePage("index.html", "<a id='l' href='refused.html'>go</a>");
    writePage("refused.html", "<p>refused</p>");
    loadAndWait(page);
    m_delegate->clear();
    m_delegate->answer
        = [](WebView&, const UrlRequest& request) { return request.url.lastPathComponent() != "refused.html"; };

    m_view->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()");
    ASSERT_TRUE(spinUntil([&] { return !m_delegate->questions.empty(); }));
    EXPECT_EQ(m_delegate->types.front(), NavigationType::LinkClicked);
    settleWithMarker();

    ASSERT_EQ(m_delegate->events.size(), 4u);
    EXPECT_EQ(m_delegate->questions[0].url.lastPathComponent(), "refused.html");
    EXPECT_EQ(m_delegate->questions[1].url.lastPathComponent(), "marker1.html");
    EXPECT_EQ(std::vector<std::string>(m_delegate->events.begin() + 2, m_delegate->events.end()),
        (std::vector<std::string> { "start", "finish" }));
    EXPECT_EQ(m_view->request()->url.lastPathComponent(), "marker1.html");
}

TEST_F(WebKitGtkTest, NavigationBridgeSignalCarriesThePagesBatch)
{
    m_view->setBridgeFetchScript("window.takeBatch()");
    m_view->setServesBridge(true);
    Url page = writePage("index.html",
        "<body><script>var pending = [];"
        "window.takeBatch = function () { var b = pending.length ? JSON.stringify(pending) : ''; pending = [];"
        "  return b; };"
        "var f; function signal() { if (!f) { f = document.createElement('iframe'); f.style.display = 'none';"
        "  document.body.appendChild(f); } f.src = 'qav://ready'; }</script></body>");
    loadAndWait(page);
    m_delegate->clear();
    auto bridgeQuestions = [&] {
        std::vector<UrlRequest> found;
        for (const auto& question : m_delegate->questions) {
            if (question.url.scheme() == "qav")
                found.push_back(question);
        }
        return found;
    };

    // Both commands of the turn go with the one signal, taken in the page:
    // the delegate is asked once, with the batch as the body, from the main
    // document.
    m_view->stringByEvaluatingJavaScriptFromString("pending.push('a'); signal(); pending.push('b'); signal(); 1");
    ASSERT_TRUE(spinUntil([&] { return !bridgeQuestions().empty(); }));
    m_view->stringByEvaluatingJavaScriptFromString("1"); // the page's messages come in order: none after
    auto questions = bridgeQuestions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].url.absoluteString(), "qav://ready");
    EXPECT_EQ(questions[0].body, R"(["a","b"])");
    ASSERT_TRUE(questions[0].sender);
    EXPECT_EQ(questions[0].sender->mainFrame, true);
    EXPECT_EQ(questions[0].sender->origin, "file://");

    // Neither a frame nor the page's own scripts can reach the message
    // handler: it lives in the bridge's own script world.
    m_delegate->clear();
    m_view->stringByEvaluatingJavaScriptFromString(
        "window.frameSaw = ''; window.addEventListener('message', function (e) { frameSaw = e.data; });"
        "var d = document.createElement('iframe');"
        "d.srcdoc = '<script>var s; try { webkit.messageHandlers.trellisBridge.postMessage(\"[1]\"); s = \"posted\"; }"
        " catch (e) { s = \"unreachable\"; } parent.postMessage(s, \"*\");</' + 'script>';"
        "document.body.appendChild(d); 1");
    ASSERT_TRUE(spinUntil([&] { return m_view->stringByEvaluatingJavaScriptFromString("frameSaw") != ""; }));
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("frameSaw"), "unreachable");
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString(
                  "!(window.webkit && webkit.messageHandlers && webkit.messageHandlers.trellisBridge)"),
        "true");
    EXPECT_TRUE(bridgeQuestions().empty());

    // A page whose bridge has no such fetch still navigates to signal.
    m_view->stringByEvaluatingJavaScriptFromString("window.takeBatch = function () { throw 1; }; signal(); 1");
    ASSERT_TRUE(spinUntil([&] { return !bridgeQuestions().empty(); }));
    EXPECT_EQ(bridgeQuestions()[0].body, "");
    EXPECT_EQ(bridgeQuestions()[0].sender->mainFrame, false);
}

TEST_F(WebKitGtkTest, FrameReportsOfATextThatIsNoSchemeAreNotCaught)
{
    for (const char* text : { "x'report", "x-report:x", "1x", "x report" }) {
        m_view->setFrameReportScheme(text);
        EXPECT_TRUE(m_log.containsSubstring(std::string("\"") + text + "\" is no URL scheme")) << text;
    }
    // The page keeps the engine's own setter: no script went into it.
    loadAndWait(writePage("index.html", "<p>page</p>"));
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString(
                  "String(Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'src').set.toString()"
                  ".indexOf('[native code]') >= 0)"),
        "true");
}

TEST_F(WebKitGtkTest, FrameReportsSetInAdjacentTasksAreEachAskedOnceInOrder)
{
    m_view->setFrameReportScheme("x-report");
    Url page = writePage("index.html",
        "<body><script>var f = document.createElement('iframe'); f.style.display = 'none';"
        "document.body.appendChild(f);"
        "function report(n) { f.src = 'x-report://r' + n + '/' + encodeURIComponent('[' + n + ']'); }"
        "function reportInTasks(count) { for (var i = 1; i <= count; i++) setTimeout(report, 0, i);"
        "  setTimeout(function () { window.reported = true; }, 0); }</script></body>");
    writePage("two.html", "<p>two</p>");
    loadAndWait(page);
    m_delegate->clear();
    auto reports = [&] {
        std::vector<std::pair<UrlRequest, NavigationType>> found;
        for (std::size_t i = 0; i < m_delegate->questions.size(); ++i) {
            if (m_delegate->questions[i].url.scheme() == "x-report")
                found.emplace_back(m_delegate->questions[i], m_delegate->types[i]);
        }
        return found;
    };
    auto settle = [&](const char* flag) {
        ASSERT_TRUE(spinUntil([&] {
            return m_view->stringByEvaluatingJavaScriptFromString("String(" + std::string(flag) + ")") == "true";
        }));
        m_view->stringByEvaluatingJavaScriptFromString("1"); // the page's messages come in order: none after
    };

    // Each src set in a task of its own, the next one in the next task: each
    // is asked about once, in order, as the frame's navigation it is.
    constexpr int kReports = 20;
    m_view->stringByEvaluatingJavaScriptFromString("reportInTasks(" + std::to_string(kReports) + "); 1");
    settle("window.reported");
    auto found = reports();
    ASSERT_EQ(found.size(), static_cast<std::size_t>(kReports));
    for (int n = 1; n <= kReports; ++n) {
        const auto& [request, type] = found[n - 1];
        EXPECT_EQ(
            request.url.absoluteString(), "x-report://r" + std::to_string(n) + "/%5B" + std::to_string(n) + "%5D");
        EXPECT_EQ(request.mainDocumentUrl, page);
        EXPECT_EQ(type, NavigationType::Other);
        ASSERT_TRUE(request.sender);
        EXPECT_EQ(request.sender->mainFrame, false);
    }
    // The frame stays where it is, and its src reads the last report's URL,
    // as after a refused navigation.
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("f.contentWindow.location.href"), "about:blank");
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("f.src"), found.back().first.url.absoluteString());
    EXPECT_EQ(m_delegate->count("start"), 0u);
    // The handler lives in the view's own world: the page cannot post to it.
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString(
                  "!(window.webkit && webkit.messageHandlers && webkit.messageHandlers.trellisFrameReport)"),
        "true");

    // The scheme as the navigation reads it (in any case, relative to
    // nothing); a frame not in the document and another scheme navigate as
    // before: asked once, when they navigate.
    m_delegate->clear();
    m_view->stringByEvaluatingJavaScriptFromString(
        "f.src = 'X-Report://upper'; var g = document.createElement('iframe'); g.src = 'x-report://detached';"
        "setTimeout(function () { document.body.appendChild(g); f.src = 'two.html';"
        "  f.onload = function () { window.loadedTwo = true; }; }, 0); 1");
    settle("window.loadedTwo");
    std::vector<std::string> asked;
    for (const auto& question : m_delegate->questions)
        asked.push_back(question.url.absoluteString());
    EXPECT_EQ(asked,
        (std::vector<std::string> {
            "x-report://upper", "x-report://detached", Url::parse("two.html", page)->absoluteString() }));
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("f.src"), Url::parse("two.html", page)->absoluteString());

    // While a load the application started (of another origin) has not
    // committed, the page it is to replace still runs, and still reports.
    SilentServer server;
    ASSERT_TRUE(server.ready());
    m_delegate->clear();
    m_view->loadRequest(UrlRequest(server.url()));
    ASSERT_TRUE(spinUntil([&] { return m_delegate->has("start"); }));
    m_view->stringByEvaluatingJavaScriptFromString("report(99); 1");
    ASSERT_TRUE(spinUntil([&] { return !reports().empty(); }, 5));
    EXPECT_EQ(reports()[0].first.url.absoluteString(), "x-report://r99/%5B99%5D");
    m_view->stopLoading();
}

// The question about a frame's blank document comes after the script that
// added the frame has gone on: given a caught report URL or a source of its
// own meanwhile, the frame is still asked about as a frame.
TEST_F(WebKitGtkTest, AFrameGivenASourceInTheScriptThatAddedItIsAskedAsAFrame)
{
    m_view->setFrameReportScheme("x-report");
    Url page = writePage("index.html", "<p>page</p>");
    writePage("late.html", "<p>late</p>");
    loadAndWait(page);
    m_delegate->clear();
    m_view->stringByEvaluatingJavaScriptFromString(
        "var f = document.createElement('iframe'); document.body.appendChild(f); f.src = 'x-report://r1/';"
        "var g = document.createElement('iframe'); document.body.appendChild(g); g.src = 'late.html'; 1");
    auto asked = [&](const std::string& uri) {
        return std::count_if(m_delegate->questions.begin(), m_delegate->questions.end(),
            [&](const UrlRequest& question) { return question.url.absoluteString() == uri; });
    };
    const std::string late = Url::parse("late.html", page)->absoluteString();
    ASSERT_TRUE(spinUntil([&] { return asked("x-report://r1/") == 1 && asked(late) == 1 && asked("about:blank") >= 1; }))
        << ::testing::PrintToString(m_delegate->questions.size());
    settleWithMarker();
    EXPECT_GE(asked("about:blank"), 1);
    for (const auto& question : m_delegate->questions) {
        if (question.url.absoluteString() == "about:blank" || question.url.absoluteString() == late
            || question.url.scheme() == "x-report") {
            EXPECT_EQ(question.mainDocumentUrl.value_or(Url()).absoluteString(), page.absoluteString())
                << question.url.absoluteString();
            ASSERT_TRUE(question.sender);
            EXPECT_EQ(question.sender->mainFrame, false) << question.url.absoluteString();
        }
    }
    EXPECT_EQ(m_delegate->count("start"), 1u); // the marker's
}

TEST_F(WebKitGtkTest, HashSignalIsAskedLaterAndThePagesOwnFragmentChangeAtOnce)
{
    m_view->setServesBridge(true);
    Url page = writePage("index.html", "<p>hash</p>");
    loadAndWait(page);
    m_delegate->clear();
    std::string evaluatedInside = "unset";
    bool allow = false;
    m_delegate->answer = [&](WebView& view, const UrlRequest& request) {
        if (request.url.fragment())
            evaluatedInside = view.stringByEvaluatingJavaScriptFromString("location.href");
        return allow;
    };

    // The bridge's signal, kept escaped: asked after the page was let go (it
    // can run scripts), and the page's URL never takes it.
    auto start = std::chrono::steady_clock::now();
    m_view->stringByEvaluatingJavaScriptFromString("location.hash = '%01[\"x\"]'");
    ASSERT_TRUE(spinUntil([&] { return !m_delegate->questions.empty(); }));
    double askedAfter = millisecondsSince(start);
    const UrlRequest& question = m_delegate->questions.front();
    ASSERT_TRUE(question.url.fragment());
    EXPECT_EQ(question.url.fragment()->substr(0, 3), "%01");
    EXPECT_EQ(question.mainDocumentUrl, question.url);
    EXPECT_EQ(evaluatedInside, page.absoluteString());
    EXPECT_LT(askedAfter, 5000.0);
    EXPECT_FALSE(m_log.containsSubstring("timed out"));

    // The page's own change is answered inside WebKit's question, where the
    // page runs no script (an evaluation answers "" at once): allowed, it is
    // made before the page's script goes on; refused, it is not made.
    allow = true;
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("location.hash = 'next'; location.hash"), "#next");
    EXPECT_EQ(m_delegate->questions.size(), 2u);
    EXPECT_EQ(evaluatedInside, "");
    allow = false;
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("location.hash = 'other'; location.hash"), "#next");
    EXPECT_EQ(m_delegate->questions.size(), 3u);
    EXPECT_FALSE(m_log.containsSubstring("timed out"));

    allow = true;
    settleWithMarker();
    ASSERT_EQ(m_delegate->events.size(), 6u);
    EXPECT_EQ(m_delegate->questions[3].url.lastPathComponent(), "marker1.html");
    EXPECT_EQ(m_delegate->events[4], "start");
    EXPECT_EQ(m_delegate->events[5], "finish");
}

// A hash signal is asked about on a later turn, but WebKit may hand over in
// the same dispatch the page's later messages, among them the answer of an
// evaluation the page ran after it: an answer carries the page's queue, so
// it must not reach the delegate first.
TEST_F(WebKitGtkTest, AnAnswerThePageSentAfterAHashSignalComesAfterIt)
{
    m_view->setServesBridge(true);
    // The page's own timer signals (WebKit does not wait for the answer then)
    // at the end of a long task: an evaluation sent meanwhile runs after it.
    Url page = writePage("index.html",
        "<body><script>window.go = false; setInterval(function () { if (!go) return; go = false;"
        " var t = Date.now(); while (Date.now() - t < 200) {} location.replace('#%01' + Date.now()); }, 5);"
        "</script></body>");
    std::vector<std::string> order;
    m_delegate->answer = [&](WebView&, const UrlRequest& request) {
        if (request.url.fragment() && request.url.fragment()->starts_with("%01"))
            order.push_back("signal");
        return true;
    };
    // Whether WebKit hands both over in one dispatch varies: a few rounds.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        loadAndWait(page);
        order.clear();
        m_view->stringByEvaluatingJavaScriptFromString("go = true; 1");
        g_usleep(50 * 1000); // the page is in its long task now
        m_view->evaluateJavaScript("'answer'", [&](std::string text) { order.push_back(text); });
        while (g_main_context_iteration(nullptr, FALSE)) {
        } // sent
        g_usleep(500 * 1000); // both the signal and the answer wait for this thread
        ASSERT_TRUE(spinUntil([&] { return order.size() >= 2; })) << ::testing::PrintToString(order);
        EXPECT_EQ(order, (std::vector<std::string> { "signal", "answer" }));
    }
}

// While a load the application started is pending, WebKit shows that load's
// URL, but the document shown still runs and calls: each call is judged as
// the document that holds its token, whatever it is (a file: page, or a
// data: document that may not send commands).
TEST_F(WebKitGtkTest, CallsDuringAPendingLoadAreJudgedAsTheDocumentThatHoldsTheirToken)
{
    SilentServer server;
    ASSERT_TRUE(server.ready());
    m_view->setBridgeFetchScript("window.takeBatch()");
    m_view->setServesBridge(true);
    const std::string script = "<script>var pending = [];"
                               "window.takeBatch = function () { var b = JSON.stringify(pending); pending = []; return b; };"
                               "function signal() { var f = document.createElement('iframe'); f.style.display = 'none';"
                               "  document.body.appendChild(f); f.src = 'qav://ready'; }</script>";
    struct Case {
        const char* name;
        Url page;
        const char* origin;
    };
    const Case cases[] = {
        { "file page", writePage("index.html", "<body>" + std::string(script) + "</body>"), "file://" },
        { "data document", dataUrl("<body>" + std::string(script) + "</body>"), "null" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        loadAndWait(testCase.page);
        m_view->loadRequest(UrlRequest(server.url()));
        ASSERT_TRUE(spinUntil([&] { return m_delegate->count("start") > 0 && m_delegate->events.back() == "start"; }));
        m_delegate->clear();
        const std::string token = m_view->stringByEvaluatingJavaScriptFromString("window.trellisHashToken");
        ASSERT_FALSE(token.empty());

        // A request behind the document's token (as its XHR sends it).
        UrlRequest request(*Url::parse("trellis-bridge://localhost/" + token + "/!qav_exec?1"));
        request.headers["Origin"] = "null";
        auto sender = m_view->takeSchemeRequestSender(request);
        EXPECT_EQ(request.url.absoluteString(), "trellis-bridge://localhost/!qav_exec?1");
        EXPECT_EQ(sender.mainFrame, true);
        EXPECT_EQ(sender.origin, testCase.origin);

        // A navigation bridge message and a hash signal behind the token.
        m_view->stringByEvaluatingJavaScriptFromString("pending.push('a'); signal(); 1");
        m_view->stringByEvaluatingJavaScriptFromString(
            "location.hash = '%02' + window.trellisHashToken + encodeURIComponent('[\"b\"]'); 1");
        auto signals = [&] {
            std::vector<UrlRequest> found;
            for (const auto& question : m_delegate->questions) {
                if (question.url.scheme() == "qav" || question.url.fragment())
                    found.push_back(question);
            }
            return found;
        };
        ASSERT_TRUE(spinUntil([&] { return signals().size() >= 2; })) << ::testing::PrintToString(m_log.lines());
        const auto questions = signals();
        for (const auto& question : questions) {
            SCOPED_TRACE(question.url.absoluteString());
            ASSERT_TRUE(question.sender);
            EXPECT_EQ(question.sender->mainFrame, true);
            EXPECT_EQ(question.sender->origin, testCase.origin);
        }
        EXPECT_EQ(questions[0].body, R"(["a"])");
        EXPECT_EQ(questions[1].url.fragment(), "%02%5B%22b%22%5D");
        m_view->stopLoading();
        ASSERT_TRUE(spinUntil([&] { return !m_delegate->errors.empty(); }));
        m_delegate->clear();
    }
}

// A view whose window is not shown yet (an application asks for its first
// page while it starts) sends its load on the next turn: it loads the page
// then; stopped or replaced before, it loads only the later request.
TEST_F(WebKitGtkTest, ALoadAskedBeforeTheWindowShowsIsSentOnTheNextTurn)
{
    Url first = writePage("first.html", "<p>first</p>");
    Url second = writePage("second.html", "<p>second</p>");
    m_view->removeFromSuperview();
    m_window->sync();
    ASSERT_FALSE(gtk_widget_get_mapped(m_view->widget()));

    struct Case {
        const char* name;
        std::function<void()> ask;
        Url loaded;
    } cases[] = {
        { "one load", [&] { m_view->loadRequest(UrlRequest(first)); }, first },
        { "replaced", [&] { m_view->loadRequest(UrlRequest(first)); m_view->loadRequest(UrlRequest(second)); },
            second },
        { "stopped, then asked again",
            [&] {
                m_view->loadRequest(UrlRequest(second));
                m_view->stopLoading();
                m_view->loadRequest(UrlRequest(first));
            },
            first },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_delegate->clear();
        c.ask();
        EXPECT_TRUE(m_delegate->events.empty()); // nothing inside the call
        ASSERT_TRUE(spinUntil([&] { return m_delegate->has("finish"); }));
        EXPECT_EQ(m_delegate->events, (std::vector<std::string> { "ask " + c.loaded.absoluteString(), "start", "finish" }));
        EXPECT_EQ(m_view->request()->url, c.loaded);
    }
}

TEST_F(WebKitGtkTest, StoppedLoadFailsAsCancelled)
{
    SilentServer server;
    ASSERT_TRUE(server.ready());
    // Nothing is told inside the call that caused it.
    bool insideCall = false;
    std::size_t toldInside = 0;
    m_delegate->onEvent = [&] { toldInside += insideCall; };
    m_delegate->onStart = [&](WebView& view) {
        insideCall = true;
        view.stopLoading();
        insideCall = false;
    };
    m_view->loadRequest(UrlRequest(server.url()));
    ASSERT_TRUE(spinUntil([&] { return !m_delegate->errors.empty(); }));
    EXPECT_EQ(m_delegate->errors.front().code, -999);
    EXPECT_EQ(m_delegate->errors.front().domain, "URLErrorDomain");

    m_delegate->onStart = nullptr;
    settleWithMarker();
    EXPECT_EQ(m_delegate->count("fail -999"), 1u);
    EXPECT_EQ(m_delegate->count("finish"), 1u); // the marker's; none for the cancelled load
    EXPECT_EQ(toldInside, 0u);
}

TEST_F(WebKitGtkTest, ReplacedLoadFailsAsCancelled)
{
    SilentServer server;
    ASSERT_TRUE(server.ready());
    Url page = writePage("index.html", "<p>second</p>");
    bool insideCall = false;
    std::size_t toldInside = 0;
    m_delegate->onEvent = [&] { toldInside += insideCall; };
    m_delegate->onStart = [&](WebView& view) {
        if (view.request() && view.request()->url == server.url()) {
            insideCall = true;
            view.loadRequest(UrlRequest(page));
            insideCall = false;
        }
    };
    m_view->loadRequest(UrlRequest(server.url()));
    ASSERT_TRUE(spinUntil([&] { return m_delegate->has("finish"); }));
    EXPECT_EQ(m_delegate->count("fail -999"), 1u);
    EXPECT_EQ(m_view->request()->url, page);
    EXPECT_EQ(toldInside, 0u);
}

TEST_F(WebKitGtkTest, LoadOutlivingItsTimeoutIsStoppedAndFails)
{
    SilentServer server;
    ASSERT_TRUE(server.ready());
    UrlRequest request(server.url());
    // The first load of a view waits for its web process, which takes far
    // longer than this to start (on a crowded machine, longer than a page's
    // usual time-out): the time-out counts from the question about the load.
    request.timeoutInterval = 0.05;
    m_view->loadRequest(request);
    ASSERT_TRUE(spinUntil([&] { return !m_delegate->errors.empty(); }, kWebProcessStartSeconds));
    EXPECT_EQ(m_delegate->errors.front().code, -1001);
    EXPECT_TRUE(m_delegate->has("ask " + server.url().absoluteString())) << ::testing::PrintToString(m_delegate->events);
    EXPECT_FALSE(m_delegate->has("finish"));

    // A later one that has started when its time-out passes is stopped and
    // fails, and nothing else is told. How soon a load starts depends on the
    // machine's load: the time-out doubles until the load starts before it.
    m_delegate->clear();
    loadAndWait(writePage("index.html", "<p>warm</p>"));
    const std::vector<std::string> expected { "ask " + server.url().absoluteString(), "start", "fail -1001" };
    for (double seconds = 0.5; seconds <= 16; seconds *= 2) {
        m_delegate->clear();
        request.timeoutInterval = seconds;
        m_view->loadRequest(request);
        ASSERT_TRUE(spinUntil([&] { return !m_delegate->errors.empty(); }, 20 + seconds));
        EXPECT_FALSE(m_delegate->has("finish"));
        if (m_delegate->has("start"))
            break;
    }
    EXPECT_EQ(m_delegate->events, expected);
}

TEST_F(WebKitGtkTest, FrameLoadsAreAskedAsFramesAndNeverToldAsPageLoads)
{
    writePage("frame.html", "<p>frame</p>");
    writePage("late.html", "<p>late</p>");
    Url page = writePage("index.html", "<iframe src='frame.html'></iframe>");
    loadAndWait(page);
    EXPECT_EQ(m_delegate->count("start"), 1u);
    EXPECT_EQ(m_delegate->count("finish"), 1u);
    auto frameQuestion = std::find_if(m_delegate->questions.begin(), m_delegate->questions.end(),
        [](const UrlRequest& r) { return r.url.lastPathComponent() == "frame.html"; });
    ASSERT_NE(frameQuestion, m_delegate->questions.end());
    EXPECT_EQ(frameQuestion->mainDocumentUrl, page);

    // A frame added by a script after the load, and a bridge-style frame that is refused.
    m_delegate->clear();
    m_delegate->answer = [](WebView&, const UrlRequest& request) { return request.url.scheme() != "qav"; };
    m_view->stringByEvaluatingJavaScriptFromString(
        "var f = document.createElement('iframe'); f.src = 'late.html'; document.body.appendChild(f);"
        "var g = document.createElement('iframe'); g.src = 'qav://ready'; document.body.appendChild(g); 0");
    ASSERT_TRUE(spinUntil([&] { return m_delegate->questions.size() >= 2; }));
    for (const auto& question : m_delegate->questions)
        EXPECT_EQ(question.mainDocumentUrl, page) << question.url.absoluteString();
    settleWithMarker();
    EXPECT_EQ(m_delegate->count("start"), 1u); // the marker's
    EXPECT_EQ(m_delegate->count("finish"), 1u); // the marker's
    EXPECT_TRUE(m_delegate->errors.empty());
}

// A data: URL as a page author writes it (a raw "<", ">" or space) loads in
// a frame as the engine reads it; it is asked about, not refused unread.
TEST_F(WebKitGtkTest, DataFramesWrittenRawLoadAsTheEngineReadsThem)
{
    loadAndWait(writePage("index.html",
        "<body><script>window.got = ''; window.addEventListener('message', function (e) { got = e.data; });"
        "</script></body>"));
    m_delegate->clear();
    m_view->stringByEvaluatingJavaScriptFromString(
        "var f = document.createElement('iframe');"
        "f.src = \"data:text/html,<script>parent.postMessage('raw [ok]', '*')</scr\" + \"ipt>\";"
        "document.body.appendChild(f); 1");
    ASSERT_TRUE(spinUntil([&] { return m_view->stringByEvaluatingJavaScriptFromString("got") != ""; }, 10))
        << ::testing::PrintToString(m_log.lines());
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("got"), "raw [ok]");
    EXPECT_FALSE(m_log.containsSubstring("unreadable URL"));
    auto asked = std::find_if(m_delegate->questions.begin(), m_delegate->questions.end(),
        [](const UrlRequest& question) { return question.url.scheme() == "data"; });
    ASSERT_NE(asked, m_delegate->questions.end());
    EXPECT_EQ(asked->url.absoluteString(),
        "data:text/html,%3Cscript%3Eparent.postMessage('raw%20%5Bok%5D',%20'*')%3C/script%3E");
}

TEST_F(WebKitGtkTest, RegisteredUserAgentReachesThePageAtEachLoad)
{
    Url page = writePage("index.html", "<p>ua</p>");
    m_defaults->registerDefault("UserAgent", "TrellisTest/1.0 (42)");
    loadAndWait(page);
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "TrellisTest/1.0 (42)");

    m_defaults->registerDefault("UserAgent", "TrellisTest/2.0 (43)");
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "TrellisTest/1.0 (42)");
    loadAndWait(page);
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "TrellisTest/2.0 (43)");
}

TEST_F(WebKitGtkTest, HtmlStringLoadsWithItsBaseUrl)
{
    writePage("sub/other.html", "<p>other</p>");
    Url base = Url::fromFilePath(m_folder.path() / "sub" / "base.html");
    m_view->loadHtmlString("<a id='l' href='other.html'>x</a>", base);
    ASSERT_TRUE(spinUntil([&] { return m_delegate->has("finish"); }));
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("location.href"), base.absoluteString());
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("document.getElementById('l').href"),
        base.resolve("other.html")->absoluteString());
    EXPECT_EQ(m_view->request()->url, base);
}

TEST_F(WebKitGtkTest, BackAndForwardMoveThroughHistory)
{
    Url first = writePage("first.html", "<p>1</p>");
    Url second = writePage("second.html", "<p>2</p>");
    loadAndWait(first);
    loadAndWait(second);
    ASSERT_TRUE(m_view->canGoBack());
    EXPECT_FALSE(m_view->canGoForward());
    m_delegate->clear();
    m_view->goBack();
    ASSERT_TRUE(spinUntil([&] { return m_delegate->has("finish"); }));
    EXPECT_EQ(m_delegate->types.front(), NavigationType::BackForward);
    EXPECT_EQ(m_view->request()->url, first);
    EXPECT_TRUE(m_view->canGoForward());
}

TEST_F(WebKitGtkTest, OnlyMediaPropertiesExistAndApply)
{
    for (auto property : WebKitWebView::missingProperties())
        EXPECT_FALSE(m_view->hasProperty(property)) << webViewPropertyName(property);
    for (auto property :
        { WebViewProperty::AllowsInlineMediaPlayback, WebViewProperty::MediaPlaybackRequiresUserAction }) {
        ASSERT_TRUE(m_view->hasProperty(property));
        m_view->setProperty(property, true);
        EXPECT_EQ(m_view->property(property), Value(true));
        m_view->setProperty(property, false);
        EXPECT_EQ(m_view->property(property), Value(false));
    }
    m_view->setProperty(WebViewProperty::ScalesPageToFit, true); // ignored, no crash
    EXPECT_FALSE(m_view->property(WebViewProperty::ScalesPageToFit));
}

// Counts the pixels of one colour in a PNG file.
std::size_t pixelsOf(const std::filesystem::path& file, guint8 red, guint8 green, guint8 blue, int* total)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    if (!pixbuf)
        return 0;
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    std::size_t matching = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guint8* p = pixels + y * stride + x * channels;
            if (std::abs(p[0] - red) < 8 && std::abs(p[1] - green) < 8 && std::abs(p[2] - blue) < 8)
                ++matching;
        }
    }
    *total = width * height;
    g_object_unref(pixbuf);
    return matching;
}

TEST_F(WebKitGtkTest, SnapshotsShowThePageAndTheViews)
{
    loadAndWait(writePage("index.html", "<html><body style='margin:0;background:#ff0000'></body></html>"));
    // The banner-like view over the page: a green strip at the bottom.
    auto strip = View::create(makeRect(0, 200, 320, 40));
    strip->setBackgroundColor(Color { 0, 1, 0, 1 });
    m_window->root()->addSubview(strip);
    m_window->sync();
    // Wait for the page to be painted in red (the first frames may be blank).
    auto pagePng = m_folder.path() / "page.png";
    int total = 0;
    ASSERT_TRUE(
        spinUntil([&] { return !m_view->writeSnapshotPng(pagePng) && pixelsOf(pagePng, 255, 0, 0, &total) > 0; }));
    EXPECT_GT(pixelsOf(pagePng, 255, 0, 0, &total), static_cast<std::size_t>(total) / 2);

    auto windowPng = m_folder.path() / "window.png";
    ASSERT_TRUE(spinUntil([&] {
        return !m_window->writeSnapshotPng(windowPng) && pixelsOf(windowPng, 0, 255, 0, &total) > 0
            && pixelsOf(windowPng, 255, 0, 0, &total) > 0;
    }));
    EXPECT_GT(pixelsOf(windowPng, 0, 255, 0, &total), 320u * 30u);
    EXPECT_GT(pixelsOf(windowPng, 255, 0, 0, &total), 320u * 150u);
}

} // namespace
} // namespace platform::test
