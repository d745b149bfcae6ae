// SPDX-License-Identifier: MIT
#include "WebKitGtkFixture.h"

#include "platform/webkitgtk/Toolkit.h"

#include <gtk/gtk.h>

namespace platform::test {

// Each iteration blocks until some source is ready; the watchdog timeout is itself such a source,
// so the wait ends after `seconds` even when nothing else fires (20 s gives a 20000 ms timeout).
bool spinUntil(const std::function<bool()>& done, double seconds)
{
    bool expired = false;
    guint watchdog = g_timeout_add(
        static_cast<guint>(seconds * 1000),
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    // A watchdog that fired has already removed itself by returning G_SOURCE_REMOVE, so only an
    // unfired one is removed here.
    if (!expired)
        g_source_remove(watchdog);
    // `done()` is asked again, so a condition met in the same iteration in which the watchdog
    // fired still counts as success.
    return done();
}

bool RecordingDelegate::shouldStartLoadWithRequest(WebView& view, const UrlRequest& request, NavigationType type)
{
    events.push_back("ask " + request.url.absoluteString());
    questions.push_back(request);
    types.push_back(type);
    if (onEvent)
        onEvent();
    // With no `answer` set, every navigation is allowed.
    return answer ? answer(view, request) : true;
}

void RecordingDelegate::webViewDidStartLoad(WebView& view)
{
    events.push_back("start");
    if (onEvent)
        onEvent();
    // `onEvent` runs before `onStart`, and "start" is already recorded when either of them runs.
    if (onStart)
        onStart(view);
}

void RecordingDelegate::didFailLoadWithError(WebView&, const Error& error)
{
    events.push_back("fail " + std::to_string(error.code));
    errors.push_back(error);
    if (onEvent)
        onEvent();
}

void RecordingDelegate::webViewDidFinishLoad(WebView&)
{
    events.push_back("finish");
    if (onEvent)
        onEvent();
}

std::size_t RecordingDelegate::count(const std::string& event) const
{
    // Only whole-string matches count, so a failure is counted as "fail <code>" with its exact
    // code.
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

void RecordingDelegate::clear()
{
    events.clear();
    questions.clear();
    types.clear();
    errors.clear();
}

bool WebKitGtkTest::s_hasDisplay = false;

void WebKitGtkTest::SetUpTestSuite()
{
    // A missing display does not stop the suite here; each SetUp then fails with a hint instead.
    s_hasDisplay = initializeToolkit(nullptr, nullptr);
}

void WebKitGtkTest::SetUp()
{
    if (!s_hasDisplay)
        FAIL() << "no display: run these tests through ctest (it starts Xvfb for them) or under xvfb-run";
    m_defaults = std::make_unique<UserDefaults>(m_folder.path() / "defaults.json");
    m_loop = std::make_unique<GLibMainLoop>();
    m_engine = std::make_unique<WebKitEngine>(*m_defaults, m_log);
    m_view = m_engine->createWebKitWebView(makeRect(0, 0, 320, 240));
    m_delegate = std::make_shared<RecordingDelegate>();
    m_view->setDelegate(m_delegate);
    auto root = View::create(makeRect(0, 0, 320, 240));
    root->setBackgroundColor(Color::white());
    root->addSubview(m_view);
    m_window = std::make_unique<GtkViewWindow>(root, "test");
    m_window->show();
}

void WebKitGtkTest::TearDown()
{
    // Teardown runs in the reverse order of SetUp: the window goes first, and the main loop goes
    // last.
    m_window.reset();
    m_view.reset();
    m_engine.reset();
    m_loop.reset();
}

Url WebKitGtkTest::writePage(const std::string& name, const std::string& html)
{
    m_folder.write(name, html);
    return Url::fromFilePath(m_folder.path() / name);
}

void WebKitGtkTest::loadAndWait(const Url& url)
{
    std::size_t finishes = m_delegate->count("finish");
    m_view->loadRequest(UrlRequest(url));
    // When no finish has been seen yet, this is the view's first load, which also waits for its
    // web process to start, so it gets the longer watchdog.
    ASSERT_TRUE(spinUntil([&] { return m_delegate->count("finish") > finishes || !m_delegate->errors.empty(); },
        finishes == 0 ? kWebProcessStartSeconds : 20))
        << "no finish for " << url.absoluteString();
    // An error ends the wait as well as a finish does; here the test fails with the first error's
    // description.
    ASSERT_TRUE(m_delegate->errors.empty()) << m_delegate->errors.front().localizedDescription;
}

void WebKitGtkTest::settleWithMarker()
{
    // The counter gives each marker a new name (marker1.html, then marker2.html), and the tests
    // check for these names.
    std::string name = "marker" + std::to_string(++m_markers) + ".html";
    Url marker = writePage(name, "<p>marker</p>");
    std::size_t finishes = m_delegate->count("finish");
    m_view->loadRequest(UrlRequest(marker));
    // Unlike `loadAndWait`, an error does not end this wait, so the delegate must allow the marker
    // page to load.
    ASSERT_TRUE(spinUntil([&] { return m_delegate->count("finish") > finishes; })) << "the marker page never finished";
}

} // namespace platform::test
