// SPDX-License-Identifier: MIT
#include "WebKitGtkFixture.h"
#include "platform/foundation/CallbackGuard.h"

#include <stdexcept>

namespace platform::test {
namespace {

// Exceptions from our code never unwind through GLib's or WebKit's frames:
// the entry logs them and the program carries on.
TEST_F(WebKitGtkTest, ExceptionsStopAtTheCallbackBoundary)
{
    ScopedCallbackGuardLog guardLog { m_log };
    Url page = writePage("index.html", "<a id='l' href='next.html'>go</a>");
    writePage("next.html", "<p>next</p>");
    loadAndWait(page);

    // A delegate that throws while WebKit asks: the navigation is refused.
    m_delegate->clear();
    m_delegate->answer = [](WebView&, const UrlRequest&) -> bool { throw std::runtime_error("delegate broke"); };
    m_view->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()");
    ASSERT_TRUE(spinUntil([&] { return !m_delegate->questions.empty(); }));
    m_delegate->answer = nullptr;
    settleWithMarker();
    EXPECT_TRUE(m_log.contains("WebKitWebView decide-policy: exception in a callback: delegate broke"));
    EXPECT_EQ(m_view->request()->url.lastPathComponent(), "marker1.html");
    EXPECT_EQ(m_delegate->count("start"), 1u); // the marker's load only

    // A posted task that throws: the tasks after it still run, in order.
    std::vector<int> ran;
    m_loop->post([&] { ran.push_back(1); });
    m_loop->post([]() { throw std::logic_error("task broke"); });
    m_loop->post([&] { ran.push_back(3); });
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<int> { 1, 3 }));
    EXPECT_TRUE(m_log.contains("main loop task: exception in a callback: task broke"));
}

} // namespace
} // namespace platform::test
