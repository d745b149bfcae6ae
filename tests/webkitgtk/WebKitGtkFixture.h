// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/View.h"
#include "platform/webkitgtk/GLibMainLoop.h"
#include "platform/webkitgtk/GtkViewWindow.h"
#include "platform/webkitgtk/WebKitEngine.h"
#include "platform/webkitgtk/WebKitWebView.h"
#include "support/TestPlatform.h"
#include "support/CapturingLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::test {

// Iterates the main context until `done` answers true or the watchdog
// (`seconds`) fires; answers `done()` at the end.
bool spinUntil(const std::function<bool()>& done, double seconds = 20);
// The watchdog of a wait that includes starting a web process (a view's
// first load, a reload after its process ended): on a crowded machine that
// start alone can take a minute and more.
inline constexpr double kWebProcessStartSeconds = 120;

// Records what a web view asks and tells, in order: "ask <url>", "start",
// "finish", "fail <code>".
class RecordingDelegate final : public WebViewDelegate {
public:
    std::vector<std::string> events;
    std::vector<UrlRequest> questions;
    std::vector<NavigationType> types;
    std::vector<Error> errors;
    std::function<bool(WebView&, const UrlRequest&)> answer;  // none: allow
    std::function<void(WebView&)> onStart;
    std::function<void()> onEvent;  // after each question or event is recorded

    bool shouldStartLoadWithRequest(WebView& view, const UrlRequest& request, NavigationType type) override;
    void webViewDidStartLoad(WebView& view) override;
    void webViewDidFinishLoad(WebView&) override;
    void didFailLoadWithError(WebView&, const Error& error) override;

    std::size_t count(const std::string& event) const;
    bool has(const std::string& event) const { return count(event) > 0; }
    void clear();
};

// A shown window whose root view holds one WebKitGTK web view, a temporary
// folder for pages, and user defaults in it.
class WebKitGtkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    Url writePage(const std::string& name, const std::string& html);
    // Loads and waits for the finish; fails the test on anything else.
    void loadAndWait(const Url& url);
    // Navigates the page to an allowed marker page and waits for its finish:
    // everything the earlier actions caused has been told by then.
    void settleWithMarker();

    static bool s_hasDisplay;
    TemporaryFolder m_folder;
    CapturingLog m_log;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<GLibMainLoop> m_loop;
    std::unique_ptr<WebKitEngine> m_engine;
    std::shared_ptr<WebKitWebView> m_view;
    std::shared_ptr<RecordingDelegate> m_delegate;
    std::unique_ptr<GtkViewWindow> m_window;
    int m_markers { 0 };
};

}  // namespace platform::test
