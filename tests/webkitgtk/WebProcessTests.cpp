// SPDX-License-Identifier: MIT
#include "WebKitGtkFixture.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace platform::test {

// A killed web process leaves a blank view: it is logged and the page comes
// back once; a second loss is logged only.
TEST_F(WebKitGtkTest, EndedWebProcessIsLoggedAndThePageReloadedOnce)
{
    loadAndWait(writePage("index.html", "<html><body><p>hello</p></body></html>"));
    m_delegate->clear();
    webkit_web_view_terminate_web_process(m_view->webKitView());
    EXPECT_TRUE(spinUntil([&] { return m_delegate->has("finish"); }, kWebProcessStartSeconds));
    EXPECT_TRUE(m_log.containsSubstring("WebKitWebView: the web process was terminated; reloading the page."));
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("document.body.textContent"), "hello");

    m_delegate->clear();
    webkit_web_view_terminate_web_process(m_view->webKitView());
    EXPECT_TRUE(spinUntil(
        [&] { return m_log.containsSubstring("the web process was terminated again; the page is not reloaded."); }));
    EXPECT_FALSE(m_delegate->has("start"));
}

} // namespace platform::test
