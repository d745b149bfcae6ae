// SPDX-License-Identifier: MIT
#include "TRLInAppBrowserViewController.h"

#include "TRLRuntime.h"
#include "TRLUserAgentUtil.h"
#include "TRLWebViewDelegate.h"
#include "platform/ui/ModalPresenter.h"

#include <algorithm>
#include <fmt/format.h>

namespace trellis {

namespace {

constexpr const char* kLoadingText = "Loading...";
constexpr const char* kLoadErrorText = "Load Error";
constexpr const char* kBackTitle = "\u25C4";
constexpr const char* kForwardTitle = "\u25BA";

// Mask of portrait only: the bit of orientation 1.
constexpr unsigned kPortraitOnlyMask = 2;

// Formats a rect as "{{x, y}, {w, h}}" for the log, since doubled braces are fmt's escape for a
// literal brace. A rect at 0,0 sized 320 by 480 logs as "{{0, 0}, {320, 480}}".
std::string describe(platform::Rect r)
{
    return fmt::format("{{{{{}, {}}}, {{{}, {}}}}}", r.x(), r.y(), r.width(), r.height());
}

// A request with no main document URL, or whose main document URL equals its own URL, counts as
// top-level. Only such requests replace the current URL, so frame and subresource loads leave the
// address alone.
bool isTopLevel(const platform::UrlRequest& request)
{
    return !request.mainDocumentUrl || *request.mainDocumentUrl == request.url;
}

} // namespace

// Built through a shared_ptr before any view exists, because createViews calls weak_from_this for
// the button actions. That call would yield an empty pointer on an object no shared_ptr owns.
std::shared_ptr<TRLInAppBrowserViewController> TRLInAppBrowserViewController::create(
    TRLRuntime& runtime, std::string userAgent, std::string prevUserAgent, TRLInAppBrowserOptions options)
{
    auto window = std::shared_ptr<TRLInAppBrowserViewController>(
        new TRLInAppBrowserViewController(runtime, std::move(userAgent), std::move(prevUserAgent), std::move(options)));
    // The proxy must exist before createViews, which installs it on the web view. The proxy holds
    // the window only weakly, so neither keeps the other alive.
    window->m_webViewDelegate
        = std::make_shared<TRLWebViewDelegate>(std::weak_ptr<platform::WebViewDelegate>(window), runtime.log());
    window->createViews();
    return window;
}

TRLInAppBrowserViewController::TRLInAppBrowserViewController(
    TRLRuntime& runtime, std::string userAgent, std::string prevUserAgent, TRLInAppBrowserOptions options)
    : m_runtime(runtime)
    , m_userAgent(std::move(userAgent))
    , m_prevUserAgent(std::move(prevUserAgent))
    , m_browserOptions(std::move(options))
{
}

TRLInAppBrowserViewController::~TRLInAppBrowserViewController()
{
    // The web view may outlive the window (a presentation still holds the
    // view tree): it must not call a proxy that is gone.
    if (m_webView) {
        m_webView->setDelegate({});
        m_webView->stopLoading();
    }
    // A window that goes away without `close` gives the lock back.
    if (m_userAgentLockToken)
        m_runtime.userAgentUtil().releaseLock(m_userAgentLockToken);
}

// The web view starts at y 0 with the bounds' height less the footer (65) when location is on, or
// less the toolbar (44) alone otherwise. A 480-point screen with location on gives a 415-point web
// view; rePositionViews moves it later when the toolbar is at the top.
void TRLInAppBrowserViewController::createViews()
{
    const platform::Rect screen = m_runtime.platform().application.mainScreen().interfaceBounds();
    m_view = platform::View::create(platform::makeRect(0, 0, screen.width(), screen.height()));
    const platform::Rect bounds = m_view->bounds();
    const bool top = m_browserOptions.toolbarAtTop();

    platform::Rect webFrame = bounds;
    webFrame.size.height -= m_browserOptions.location ? kFooterHeight : kToolbarHeight;
    m_webView = m_runtime.platform().webEngine.createWebView(webFrame);
    m_webView->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    m_view->addSubview(m_webView);
    // Kept beneath the toolbar, address label and spinner that are added to the same view at the
    // end.
    m_view->sendSubviewToBack(m_webView.get());
    m_webView->setDelegate(m_webViewDelegate);
    m_webView->setBackgroundColor(platform::Color::white());
    m_webView->setOpaque(true);
    m_webView->setUserInteractionEnabled(true);
    // The property is set only where this web engine has it.
    if (m_webView->hasProperty(platform::WebViewProperty::ScalesPageToFit))
        m_webView->setProperty(platform::WebViewProperty::ScalesPageToFit, false);

    m_spinner = platform::ActivityIndicatorView::create(platform::ActivityIndicatorStyle::White);
    m_spinner->setFrame(kSpinnerFrame);
    m_spinner->setAlpha(1);
    m_spinner->setAutoresizingMask(platform::AutoresizingFlexibleLeftMargin | platform::AutoresizingFlexibleTopMargin);
    m_spinner->setHidesWhenStopped(true);
    m_spinner->setOpaque(false);
    m_spinner->setUserInteractionEnabled(false);
    // The spinner starts stopped, and hidden because it hides when stopped. The load callbacks
    // start and stop it.
    m_spinner->stopAnimating();

    // Turns a member function into a button callback that holds the window weakly. Buttons kept by
    // the toolbar then don't keep the window alive, and a tap after the window is gone does
    // nothing.
    std::weak_ptr<TRLInAppBrowserViewController> weakSelf = weak_from_this();
    auto action = [weakSelf](void (TRLInAppBrowserViewController::*member)()) {
        return [weakSelf, member] {
            if (auto self = weakSelf.lock())
                ((*self).*member)();
        };
    };
    m_closeButton = platform::BarButtonItem::create(
        platform::BarButtonItem::Kind::Done, {}, action(&TRLInAppBrowserViewController::close));
    auto flexibleSpace = platform::BarButtonItem::create(platform::BarButtonItem::Kind::FlexibleSpace);
    auto fixedSpace = platform::BarButtonItem::create(platform::BarButtonItem::Kind::FixedSpace);
    fixedSpace->setWidth(kBackForwardSpace);
    m_backButton = platform::BarButtonItem::create(
        platform::BarButtonItem::Kind::Plain, kBackTitle, action(&TRLInAppBrowserViewController::goBack));
    m_forwardButton = platform::BarButtonItem::create(
        platform::BarButtonItem::Kind::Plain, kForwardTitle, action(&TRLInAppBrowserViewController::goForward));

    // With the toolbar at the bottom of a 480-point view, y is 436. Only the bottom toolbar gets a
    // flexible top margin, so it stays pinned to the bottom when the height changes.
    const float toolbarY = top ? 0.0f : static_cast<float>(bounds.height() - kToolbarHeight);
    m_toolbar = platform::Toolbar::create(platform::makeRect(0, toolbarY, bounds.width(), kToolbarHeight));
    m_toolbar->setAutoresizingMask(top ? platform::AutoresizingFlexibleWidth
                                       : platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleTopMargin);
    m_toolbar->setBarStyle(1);
    m_toolbar->setAlpha(1);
    m_toolbar->setHidden(false);
    m_toolbar->setOpaque(false);
    m_toolbar->setUserInteractionEnabled(true);
    // The close button must stay first, because setCloseButtonTitle replaces item 0.
    m_toolbar->setItems({ m_closeButton, flexibleSpace, m_backButton, fixedSpace, m_forwardButton });

    // With the toolbar at the bottom, the label sits above it: 480 - 65 = 415, spanning 415 to
    // 436. With the toolbar at the top it sits at 480 - 21 = 459, at the very bottom. Its x is
    // inset by 5 and its width is shortened by 5.
    const float labelY = static_cast<float>(bounds.height() - (top ? kLocationBarHeight : kFooterHeight));
    m_addressLabel = platform::Label::create(
        platform::makeRect(kLocationBarInset, labelY, bounds.width() - kLocationBarInset, kLocationBarHeight));
    m_addressLabel->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleRightMargin
        | platform::AutoresizingFlexibleTopMargin);
    m_addressLabel->setAlpha(1);
    m_addressLabel->setBackgroundColor(platform::Color::clear());
    m_addressLabel->setHidden(false);
    m_addressLabel->setOpaque(false);
    m_addressLabel->setTextColor(platform::Color::white());
    m_addressLabel->setUserInteractionEnabled(false);
    m_addressLabel->setText(kLoadingText);

    // A failed page leaves the web view blank: the error is shown over it.
    m_errorLabel = platform::Label::create(m_webView->bounds());
    m_errorLabel->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    m_errorLabel->setBackgroundColor(platform::Color::white());
    m_errorLabel->setTextColor(platform::Color { 0.2, 0.2, 0.2, 1 });
    m_errorLabel->setTextAlignment(platform::TextAlignment::Center);
    m_errorLabel->setNumberOfLines(0);
    m_errorLabel->setUserInteractionEnabled(false);
    m_errorLabel->setHidden(true);
    // Added to the web view rather than the window's view, so with flexible width and height it
    // covers the page and follows every web view frame change.
    m_webView->addSubview(m_errorLabel);

    m_view->setBackgroundColor(platform::Color { 0.5, 0.5, 0.5, 1 });
    m_view->addSubview(m_toolbar);
    m_view->addSubview(m_addressLabel);
    m_view->addSubview(m_spinner);
}

// The new button's action holds the window weakly, as the toolbar actions in createViews do. When
// the toolbar has no items, the button becomes its only item.
void TRLInAppBrowserViewController::setCloseButtonTitle(const std::string& title)
{
    m_closeButton = platform::BarButtonItem::create(
        platform::BarButtonItem::Kind::Bordered, title, [weakSelf = weak_from_this()] {
            if (auto self = weakSelf.lock())
                self->close();
        });
    m_closeButton->setEnabled(true);
    m_closeButton->setTintColor(kCloseButtonTint);
    // m_closeButton is reassigned above, so it keeps naming the button actually on the toolbar.
    auto items = m_toolbar->items();
    if (items.empty())
        items.push_back(m_closeButton);
    else
        items[0] = m_closeButton;
    m_toolbar->setItems(std::move(items));
}

// Every web view frame change in this class goes through here, so each one is logged.
void TRLInAppBrowserViewController::setWebViewFrame(platform::Rect frame)
{
    m_runtime.log().format("Setting the WebView's frame to {}", describe(frame));
    m_webView->setFrame(frame);
}

// Returns early when the label's visibility already matches. Showing it: the web view height is
// the bounds less 21 without a toolbar, or less 65 with one, and the label moves to that height.
// With a 480-point view and a toolbar, the web view is 415 high and the label sits at 415. Hiding
// it gives the web view the bounds less 44 when the toolbar shows.
void TRLInAppBrowserViewController::showLocationBar(bool show)
{
    const bool shown = !m_addressLabel->isHidden();
    if (show == shown)
        return;
    const platform::Rect bounds = m_view->bounds();
    if (show) {
        m_addressLabel->setHidden(false);
        const double height = bounds.height() - (m_toolbar->isHidden() ? kLocationBarHeight : kFooterHeight);
        setWebViewFrame(platform::makeRect(bounds.x(), bounds.y(), bounds.width(), height));
        platform::Rect label = m_addressLabel->frame();
        label.origin.y = height;
        m_addressLabel->setFrame(label);
    } else {
        m_addressLabel->setHidden(true);
        platform::Rect frame = bounds;
        if (!m_toolbar->isHidden())
            frame.size.height -= kToolbarHeight;
        setWebViewFrame(frame);
    }
}

// Returns early when the toolbar's visibility already matches. The frame is read before any
// change, so showing the toolbar restores its last frame. The web view height is the bounds less
// 44, or less 65 when the label shows, with the label moved to that height. When the position is
// "top", the web view starts below the toolbar's height.
void TRLInAppBrowserViewController::showToolBar(bool show, const std::string& toolbarPosition)
{
    const platform::Rect toolbarFrame = m_toolbar->frame();
    const bool shown = !m_toolbar->isHidden();
    if (show == shown)
        return;
    const platform::Rect bounds = m_view->bounds();
    const bool labelShown = !m_addressLabel->isHidden();
    if (show) {
        m_toolbar->setHidden(false);
        double height = bounds.height() - kToolbarHeight;
        if (labelShown) {
            height = bounds.height() - kFooterHeight;
            platform::Rect label = m_addressLabel->frame();
            label.origin.y = height;
            m_addressLabel->setFrame(label);
        }
        m_toolbar->setFrame(toolbarFrame);
        double webTop = bounds.y();
        if (toolbarPosition == "top")
            webTop += toolbarFrame.height();
        setWebViewFrame(platform::makeRect(bounds.x(), webTop, bounds.width(), height));
    } else {
        m_toolbar->setHidden(true);
        if (!labelShown) {
            setWebViewFrame(bounds);
        } else {
            const double height = bounds.height() - kLocationBarHeight;
            setWebViewFrame(platform::makeRect(bounds.x(), bounds.y(), bounds.width(), height));
            platform::Rect label = m_addressLabel->frame();
            label.origin.y = height;
            m_addressLabel->setFrame(label);
        }
    }
}

void TRLInAppBrowserViewController::rePositionViews()
{
    // The position comes from the options of the first opening, not from the text given to
    // showToolBar. The web view's height is left as it is.
    if (!m_browserOptions.toolbarAtTop())
        return;
    platform::Rect web = m_webView->frame();
    web.origin.y = kToolbarHeight;
    m_webView->setFrame(web);
    platform::Rect bar = m_toolbar->frame();
    bar.origin.y = getStatusBarOffset();
    m_toolbar->setFrame(bar);
}

float TRLInAppBrowserViewController::getStatusBarOffset() const
{
    const platform::Rect frame = m_runtime.platform().application.statusBar().frame();
    // The smaller side is the status bar's thickness in either orientation: a 320 by 20 frame and
    // a 20 by 320 frame both give 20.
    return static_cast<float>(std::min(frame.width(), frame.height()));
}

void TRLInAppBrowserViewController::viewWillAppear(bool)
{
    setStatusBarStyle(preferredStatusBarStyle());
    rePositionViews();
}

void TRLInAppBrowserViewController::setStatusBarStyle(int style)
{
    m_runtime.platform().application.statusBar().setStyle(style);
}

// A nonzero token means the window already holds the lock, so the load goes ahead at once.
void TRLInAppBrowserViewController::navigateTo(const platform::Url& url)
{
    platform::UrlRequest request(url);
    if (m_userAgentLockToken) {
        m_webView->loadRequest(request);
        return;
    }
    // The grant holds the window weakly: a window closed (or gone) meanwhile
    // gives the lock straight back and loads nothing.
    TRLUserAgentUtil& util = m_runtime.userAgentUtil();
    // The request is captured by copy. util is captured by reference, so the runtime must outlive
    // a pending grant. The browser's agent is registered before the load so that the first request
    // carries it. The token is then kept until close or destruction.
    util.acquireLock([weakSelf = weak_from_this(), &util, request](std::int64_t token) {
        auto self = weakSelf.lock();
        if (!self || self->m_closed) {
            util.releaseLock(token);
            return;
        }
        self->m_userAgentLockToken = token;
        util.setUserAgent(self->m_userAgent, token);
        self->m_webView->loadRequest(request);
    });
}

void TRLInAppBrowserViewController::close()
{
    // A repeated close does nothing, so the plugin is told browserExit at most once.
    if (m_closed)
        return;
    // Alive until the dismissal has run, whoever lets go of the window meanwhile.
    auto self = shared_from_this();
    // Set before the lock is released, so a grant that arrives afterwards in navigateTo sees the
    // flag and gives the lock straight back.
    m_closed = true;
    if (m_userAgentLockToken) {
        // The main web view loads under the host's agent again (its
        // controller id), whoever takes the lock next.
        m_runtime.userAgentUtil().setUserAgent(m_prevUserAgent, m_userAgentLockToken);
        m_runtime.userAgentUtil().releaseLock(m_userAgentLockToken);
    }
    m_currentURL.reset();
    if (auto delegate = navigationDelegate())
        delegate->browserExit();
    // The lambda holds the window strongly until the posted task runs. It dismisses only if the
    // navigation controller still exists and a modal presenter is available; otherwise nothing is
    // dismissed.
    m_runtime.platform().mainLoop.post([self] {
        auto parent = self->parentViewController();
        auto* presenter = self->m_runtime.platform().modalPresenter;
        if (parent && presenter)
            presenter->dismissModalView(*parent->view(), true);
    });
}

void TRLInAppBrowserViewController::goBack()
{
    m_webView->goBack();
}

void TRLInAppBrowserViewController::goForward()
{
    m_webView->goForward();
}

// Back and forward follow the web view's history. This runs at every load start, finish and
// failure.
void TRLInAppBrowserViewController::updateButtons()
{
    m_backButton->setEnabled(m_webView->canGoBack());
    m_forwardButton->setEnabled(m_webView->canGoForward());
}

bool TRLInAppBrowserViewController::shouldStartLoadWithRequest(
    platform::WebView& webView, const platform::UrlRequest& request, platform::NavigationType type)
{
    // The current URL is recorded before the delegate is asked, so it changes even when the
    // delegate refuses the load.
    if (isTopLevel(request))
        m_currentURL = request.url;
    auto delegate = navigationDelegate();
    // With no live navigation delegate the answer is false, so the load does not happen.
    return delegate && delegate->shouldStartLoadWithRequest(webView, request, type);
}

void TRLInAppBrowserViewController::webViewDidStartLoad(platform::WebView& webView)
{
    // Each new load clears the previous error and shows "Loading..." again.
    m_addressLabel->setText(kLoadingText);
    m_errorLabel->setHidden(true);
    updateButtons();
    m_spinner->startAnimating();
    if (auto delegate = navigationDelegate())
        delegate->webViewDidStartLoad(webView);
}

void TRLInAppBrowserViewController::webViewDidCommitLoad(platform::WebView& webView)
{
    if (auto delegate = navigationDelegate())
        delegate->webViewDidCommitLoad(webView);
}

void TRLInAppBrowserViewController::webViewDidFinishLoad(platform::WebView& webView)
{
    // Shows the recorded top-level URL, or an empty text when none was recorded.
    m_addressLabel->setText(m_currentURL ? m_currentURL->absoluteString() : std::string());
    updateButtons();
    m_spinner->stopAnimating();
    // Asked without waiting: a page that never answers holds nothing of the app.
    if (m_userAgentLockToken) {
        webView.evaluateJavaScript("document.body==null", [weak = weak_from_this()](std::string answer) {
            auto self = weak.lock();
            // The token is checked again because close may have released the lock before the
            // answer arrives. A page without a body gets the host's agent registered again under
            // the window's token; the window still keeps the lock.
            if (self && answer == "true" && self->m_userAgentLockToken)
                self->m_runtime.userAgentUtil().setUserAgent(self->m_prevUserAgent, self->m_userAgentLockToken);
        });
    }
    if (auto delegate = navigationDelegate())
        delegate->webViewDidFinishLoad(webView);
}

void TRLInAppBrowserViewController::didFailLoadWithError(platform::WebView& webView, const platform::Error& error)
{
    m_runtime.log().format("webView:didFailLoadWithError - {}: {}", error.code, error.localizedDescription);
    updateButtons();
    m_spinner->stopAnimating();
    m_addressLabel->setText(kLoadErrorText);
    // A load cancelled for the next one leaves the page to it.
    if (error.code != platform::kUrlErrorCancelled) {
        // The text reads "Load Error", a blank line, the error's description, then the current URL
        // (empty when none was recorded).
        m_errorLabel->setText(fmt::format("{}\n\n{}\n{}", kLoadErrorText, error.localizedDescription,
            m_currentURL ? m_currentURL->absoluteString() : std::string()));
        m_errorLabel->setHidden(false);
    }
    if (auto delegate = navigationDelegate())
        delegate->didFailLoadWithError(webView, error);
}

unsigned TRLInAppBrowserViewController::supportedInterfaceOrientations()
{
    // The delegate is asked only while it still exists. Otherwise the answer is portrait only
    // here, and true for both autorotate questions below.
    if (auto delegate = m_orientationDelegate.lock())
        return delegate->supportedInterfaceOrientations();
    return kPortraitOnlyMask;
}

bool TRLInAppBrowserViewController::shouldAutorotateToInterfaceOrientation(int orientation)
{
    if (auto delegate = m_orientationDelegate.lock())
        return delegate->shouldAutorotateToInterfaceOrientation(orientation);
    return true;
}

bool TRLInAppBrowserViewController::shouldAutorotate()
{
    if (auto delegate = m_orientationDelegate.lock())
        return delegate->shouldAutorotate();
    return true;
}

// --- Navigation controller ---------------------------------------------------------

TRLInAppBrowserNavigationController::TRLInAppBrowserNavigationController(
    TRLRuntime& runtime, std::shared_ptr<TRLInAppBrowserViewController> rootViewController)
    : m_runtime(runtime)
    , m_root(std::move(rootViewController))
{
}

const std::shared_ptr<platform::View>& TRLInAppBrowserNavigationController::view()
{
    // The view is built on the first call; later calls return the same view.
    if (!m_view)
        viewDidLoad();
    return m_view;
}

void TRLInAppBrowserNavigationController::viewDidLoad()
{
    const platform::Rect screen = m_runtime.platform().application.mainScreen().interfaceBounds();
    m_view = platform::View::create(platform::makeRect(0, 0, screen.width(), screen.height()));
    // A toolbar is sized to the status bar's frame and added before the root view, which is added
    // after it over the whole bounds.
    auto statusBar = platform::Toolbar::create(m_runtime.platform().application.statusBar().frame());
    statusBar->setBarStyle(0);
    m_view->addSubview(statusBar);
    // The root view controller's view fills the controller's view.
    auto rootView = m_root->view();
    rootView->setFrame(m_view->bounds());
    rootView->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    m_view->addSubview(rootView);
}

unsigned TRLInAppBrowserNavigationController::supportedInterfaceOrientations()
{
    // Same fallback as the window: the delegate's answer while it exists, else portrait only, and
    // true for the autorotate questions.
    if (auto delegate = m_orientationDelegate.lock())
        return delegate->supportedInterfaceOrientations();
    return kPortraitOnlyMask;
}

bool TRLInAppBrowserNavigationController::shouldAutorotateToInterfaceOrientation(int orientation)
{
    if (auto delegate = m_orientationDelegate.lock())
        return delegate->shouldAutorotateToInterfaceOrientation(orientation);
    return true;
}

bool TRLInAppBrowserNavigationController::shouldAutorotate()
{
    if (auto delegate = m_orientationDelegate.lock())
        return delegate->shouldAutorotate();
    return true;
}

} // namespace trellis
