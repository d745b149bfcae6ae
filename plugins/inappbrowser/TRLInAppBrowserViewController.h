// SPDX-License-Identifier: MIT
#pragma once

#include "TRLInAppBrowserOptions.h"
#include "TRLScreenOrientationDelegate.h"
#include "platform/net/Url.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewDelegate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace trellis {

class TRLRuntime;
class TRLWebViewDelegate;
class TRLInAppBrowserNavigationController;

// What the browser window asks and tells the plugin that opened it (its
// navigation delegate), each with the window's web view. Main thread.
class TRLInAppBrowserNavigationDelegate {
public:
    // Every navigation of the browser page; the answer is the window's answer.
    virtual bool shouldStartLoadWithRequest(platform::WebView&, const platform::UrlRequest&, platform::NavigationType)
        = 0;
    virtual void webViewDidStartLoad(platform::WebView&) = 0;
    // A new document replaced the browser page (after the start, before the
    // finish).
    virtual void webViewDidCommitLoad(platform::WebView&) {}
    virtual void webViewDidFinishLoad(platform::WebView&) = 0;
    virtual void didFailLoadWithError(platform::WebView&, const platform::Error&) = 0;
    // The window closed.
    virtual void browserExit() = 0;

protected:
    virtual ~TRLInAppBrowserNavigationDelegate() = default;
};

// The in-app browser window: its own web view under a toolbar (close, back,
// forward), an address label and a spinner. It loads what the plugin gives
// it under the user-agent lock (taken at its first navigation, kept until it
// closes), tells the plugin of every navigation question and page boundary
// (through its page-load proxy), and closes itself. Main thread only.
//
// The window is the delegate of its page-load proxy, which holds it weakly;
// the plugin owns it until `browserExit`, its presentation while it is on
// screen, and its own close and deferred dismissal keep it alive until they
// are done.
class TRLInAppBrowserViewController final : public platform::WebViewDelegate,
                                            public TRLScreenOrientationDelegate,
                                            public std::enable_shared_from_this<TRLInAppBrowserViewController> {
public:
    // Layout constants, in points.
    static constexpr double kToolbarHeight = 44;
    static constexpr double kLocationBarHeight = 21;
    static constexpr double kFooterHeight = 65;
    static constexpr double kLocationBarInset = 5;
    static constexpr platform::Rect kSpinnerFrame { { 454, 231 }, { 20, 20 } };
    static constexpr double kBackForwardSpace = 20;
    static constexpr platform::Color kCloseButtonTint { 60 / 255.0, 136 / 255.0, 230 / 255.0, 1 };

    // The window and its views (built here, not on first display).
    static std::shared_ptr<TRLInAppBrowserViewController> create(
        TRLRuntime& runtime, std::string userAgent, std::string prevUserAgent, TRLInAppBrowserOptions options);
    ~TRLInAppBrowserViewController() override;
    TRLInAppBrowserViewController(const TRLInAppBrowserViewController&) = delete;
    TRLInAppBrowserViewController& operator=(const TRLInAppBrowserViewController&) = delete;

    // --- Views ----------------------------------------------------------------------
    const std::shared_ptr<platform::View>& view() const { return m_view; }
    const std::shared_ptr<platform::WebView>& webView() const { return m_webView; }
    const std::shared_ptr<platform::Toolbar>& toolbar() const { return m_toolbar; }
    const std::shared_ptr<platform::Label>& addressLabel() const { return m_addressLabel; }
    // Over the page (it follows the web view's frame): hidden, except after a
    // page failed to load, when it shows the error the page's "loaderror"
    // event carries, until the next load starts.
    const std::shared_ptr<platform::Label>& errorLabel() const { return m_errorLabel; }
    const std::shared_ptr<platform::ActivityIndicatorView>& spinner() const { return m_spinner; }
    const std::shared_ptr<platform::BarButtonItem>& closeButton() const { return m_closeButton; }
    const std::shared_ptr<platform::BarButtonItem>& backButton() const { return m_backButton; }
    const std::shared_ptr<platform::BarButtonItem>& forwardButton() const { return m_forwardButton; }

    const TRLInAppBrowserOptions& browserOptions() const { return m_browserOptions; }
    const std::optional<platform::Url>& currentURL() const { return m_currentURL; }
    std::int64_t userAgentLockToken() const { return m_userAgentLockToken; }
    bool isClosed() const { return m_closed; }

    void setNavigationDelegate(std::weak_ptr<TRLInAppBrowserNavigationDelegate> delegate)
    {
        m_navigationDelegate = std::move(delegate);
    }
    std::shared_ptr<TRLInAppBrowserNavigationDelegate> navigationDelegate() const
    {
        return m_navigationDelegate.lock();
    }
    void setOrientationDelegate(std::weak_ptr<TRLScreenOrientationDelegate> delegate)
    {
        m_orientationDelegate = std::move(delegate);
    }

    // The modal presentation and transition styles the plugin sets (0 full
    // screen / cover vertical; 1 page sheet / flip; 2 form sheet / dissolve).
    int modalPresentationStyle() const { return m_modalPresentationStyle; }
    void setModalPresentationStyle(int style) { m_modalPresentationStyle = style; }
    int modalTransitionStyle() const { return m_modalTransitionStyle; }
    void setModalTransitionStyle(int style) { m_modalTransitionStyle = style; }

    // The navigation controller the window is shown in (set when presented).
    std::shared_ptr<TRLInAppBrowserNavigationController> parentViewController() const { return m_parent.lock(); }
    void setParentViewController(std::weak_ptr<TRLInAppBrowserNavigationController> parent)
    {
        m_parent = std::move(parent);
    }

    // --- Operations ------------------------------------------------------------------
    // A bordered button with `title`, tinted, in place of the first toolbar item.
    void setCloseButtonTitle(const std::string& title);
    void showLocationBar(bool show);
    // `toolbarPosition` is the text given at this opening ("top" puts the
    // web view below the toolbar).
    void showToolBar(bool show, const std::string& toolbarPosition);
    // Loads `url`: at once while the window holds the lock, else once it is
    // handed the lock (then registering the browser's user agent first).
    void navigateTo(const platform::Url& url);
    // Registers the host's user agent again and releases the lock, forgets
    // the current URL, tells the plugin (browserExit), and dismisses the
    // window on a later turn of the main loop.
    void close();
    // The toolbar at the top: the web view at y 44, the toolbar at the status
    // bar offset. Run each time the window comes on screen.
    void rePositionViews();
    void setWebViewFrame(platform::Rect frame);
    // The window comes on screen: the default status bar style, then the layout.
    void viewWillAppear(bool animated);
    int preferredStatusBarStyle() const { return 0; }
    // The smaller side of the status bar's frame.
    float getStatusBarOffset() const;
    void goBack();
    void goForward();

    // --- Page-load proxy delegate -------------------------------------------------
    bool shouldStartLoadWithRequest(platform::WebView&, const platform::UrlRequest&, platform::NavigationType) override;
    void webViewDidStartLoad(platform::WebView&) override;
    void webViewDidCommitLoad(platform::WebView&) override;
    void webViewDidFinishLoad(platform::WebView&) override;
    void didFailLoadWithError(platform::WebView&, const platform::Error&) override;

    // --- Orientation: the host's answers, or rotate / portrait only -----------------
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    bool shouldAutorotate() override;

private:
    TRLInAppBrowserViewController(
        TRLRuntime& runtime, std::string userAgent, std::string prevUserAgent, TRLInAppBrowserOptions options);
    void createViews();
    void updateButtons();
    void setStatusBarStyle(int style);

    TRLRuntime& m_runtime;
    std::string m_userAgent;
    std::string m_prevUserAgent;
    std::int64_t m_userAgentLockToken { 0 };
    TRLInAppBrowserOptions m_browserOptions;
    std::shared_ptr<TRLWebViewDelegate> m_webViewDelegate;
    std::optional<platform::Url> m_currentURL;
    std::shared_ptr<platform::View> m_view;
    std::shared_ptr<platform::WebView> m_webView;
    std::shared_ptr<platform::BarButtonItem> m_closeButton;
    std::shared_ptr<platform::Label> m_addressLabel;
    std::shared_ptr<platform::Label> m_errorLabel;
    std::shared_ptr<platform::BarButtonItem> m_backButton;
    std::shared_ptr<platform::BarButtonItem> m_forwardButton;
    std::shared_ptr<platform::ActivityIndicatorView> m_spinner;
    std::shared_ptr<platform::Toolbar> m_toolbar;
    std::weak_ptr<TRLScreenOrientationDelegate> m_orientationDelegate;
    std::weak_ptr<TRLInAppBrowserNavigationDelegate> m_navigationDelegate;
    std::weak_ptr<TRLInAppBrowserNavigationController> m_parent;
    int m_modalPresentationStyle { 0 };
    int m_modalTransitionStyle { 0 };
    bool m_closed { false };
};

// The navigation controller the plugin presents the window in: its view
// holds a toolbar the size of the status bar, then the window's view over
// its whole bounds. Orientation questions go to the window.
class TRLInAppBrowserNavigationController final : public TRLScreenOrientationDelegate {
public:
    TRLInAppBrowserNavigationController(
        TRLRuntime& runtime, std::shared_ptr<TRLInAppBrowserViewController> rootViewController);

    const std::shared_ptr<TRLInAppBrowserViewController>& rootViewController() const { return m_root; }
    // Built on first use (`viewDidLoad`).
    const std::shared_ptr<platform::View>& view();
    bool isNavigationBarHidden() const { return m_navigationBarHidden; }
    void setNavigationBarHidden(bool hidden) { m_navigationBarHidden = hidden; }
    void setOrientationDelegate(std::weak_ptr<TRLScreenOrientationDelegate> delegate)
    {
        m_orientationDelegate = std::move(delegate);
    }

    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    bool shouldAutorotate() override;

private:
    void viewDidLoad();

    TRLRuntime& m_runtime;
    std::shared_ptr<TRLInAppBrowserViewController> m_root;
    std::shared_ptr<platform::View> m_view;
    bool m_navigationBarHidden { false };
    std::weak_ptr<TRLScreenOrientationDelegate> m_orientationDelegate;
};

} // namespace trellis
