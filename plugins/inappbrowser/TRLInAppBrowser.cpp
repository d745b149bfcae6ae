// SPDX-License-Identifier: MIT
#include "TRLInAppBrowser.h"

#include "TRLCommandDelegate.h"
#include "TRLPluginResult.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "TRLViewController.h"
#include "platform/foundation/AsciiText.h"
#include "platform/ui/ModalPresenter.h"

#include <cctype>
#include <fmt/format.h>

namespace trellis {

namespace {

constexpr const char* kFileCookiesDomain = ".^filecookies^";
constexpr const char* kInvalidCallbackId = "INVALID";
// The "loaderror" code of a URL too long to open (a malformed URL).
constexpr int kUrlTooLongCode = -1000;

int presentationStyleFor(const std::optional<std::string>& text)
{
    const std::string lowered = text ? platform::asciiLowercase(*text) : std::string();
    if (lowered == "pagesheet")
        return 1;
    if (lowered == "formsheet")
        return 2;
    return 0;
}

int transitionStyleFor(const std::optional<std::string>& text)
{
    const std::string lowered = text ? platform::asciiLowercase(*text) : std::string();
    if (lowered == "fliphorizontal")
        return 1;
    if (lowered == "crossdissolve")
        return 2;
    return 0;
}

} // namespace

TRLInAppBrowser::TRLInAppBrowser(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
    : TRLPlugin(runtime, std::move(webView))
    , m_repeatedLines(runtime.log())
{
}

TRLInAppBrowser::~TRLInAppBrowser()
{
    if (m_window)
        m_window->setNavigationDelegate({});
}

const TRLPluginActionTable& TRLInAppBrowser::actions() const
{
    static const auto table = TRLPluginActionTable::of<TRLInAppBrowser>({
        { "open", &TRLInAppBrowser::open },
        { "show", &TRLInAppBrowser::show },
        { "close", &TRLInAppBrowser::close },
        { "injectScriptCode", &TRLInAppBrowser::injectScriptCode },
        { "injectScriptFile", &TRLInAppBrowser::injectScriptFile },
        { "injectStyleCode", &TRLInAppBrowser::injectStyleCode },
        { "injectStyleFile", &TRLInAppBrowser::injectStyleFile },
    });
    return table;
}

void TRLInAppBrowser::pluginInitialize()
{
    m_previousStatusBarStyle = -1;
}

void TRLInAppBrowser::onReset()
{
    closeWindow();
}

// --- Opening ----------------------------------------------------------------------------

void TRLInAppBrowser::open(const TRLInvokedUrlCommand& command)
{
    const Value urlArgument = command.argumentAtIndex(0, Value(), TRLArgumentClass::String);
    const std::string target = command.argumentAtIndex(1, "_self", TRLArgumentClass::String).get<std::string>();
    const std::string options = command.argumentAtIndex(2, "", TRLArgumentClass::String).get<std::string>();

    // Every opening moves the event channel, also one that fails.
    m_callbackId = command.callbackId();

    TRLPluginResult result;
    if (!urlArgument.is_string()) {
        result = TRLPluginResult::messageAsString(TRLPluginResultStatusError, "incorrect number of arguments");
    } else if (urlArgument.get_ref<const std::string&>().size() > kMaxUrlLength) {
        // Refused before any work on it: reading and loading a URL of many
        // megabytes would hold the main thread.
        runtime().log().format(
            "IAB.open() refused a URL of {} bytes.", urlArgument.get_ref<const std::string&>().size());
        result = TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK);
        result.setKeepCallback(true);
        if (auto delegate = commandDelegate())
            delegate->sendPluginResult(result, command.callbackId());
        sendEvent(TRLPluginResultStatusError,
            Value { { "type", "loaderror" }, { "url", "" }, { "code", kUrlTooLongCode },
                { "message", "The URL is too long." } },
            true);
        return;
    } else {
        // Relative to the page shown in the main web view.
        const std::string text = urlArgument.get<std::string>();
        std::optional<platform::Url> url;
        auto mainView = webView();
        if (auto current = mainView ? mainView->request() : nullptr)
            url = platform::Url::parse(text, current->url);
        else
            url = platform::Url::parse(text);
        if (!url) {
            runtime().log().format("IAB.open() got a URL it cannot read: {}", text);
            result = TRLPluginResult::messageAsString(TRLPluginResultStatusError, "invalid url");
        } else {
            const std::string chosen = isSystemUrl(*url) ? "_system" : target;
            if (chosen == "_self")
                openInTrellisWebView(*url, options);
            else if (chosen == "_system")
                openInSystem(*url);
            else
                openInInAppBrowser(*url, options);
            result = TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK);
        }
    }
    result.setKeepCallback(true);
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, command.callbackId());
}

bool TRLInAppBrowser::isSystemUrl(const platform::Url& url) const
{
    auto delegate = commandDelegate();
    auto settings = delegate ? delegate->settings() : nullptr;
    if (!settings || !url.host())
        return false;
    auto host = settings->settingForKey(kSystemHostPreference);
    return host && !host->empty() && *url.host() == *host;
}

void TRLInAppBrowser::openInTrellisWebView(const platform::Url& url, const std::string& options)
{
    auto delegate = commandDelegate();
    auto mainView = webView();
    if (delegate && mainView && delegate->URLIsWhitelisted(url)) {
        mainView->loadRequest(platform::UrlRequest(url));
        return;
    }
    openInInAppBrowser(url, options);
}

void TRLInAppBrowser::openInSystem(const platform::Url& url)
{
    auto& application = runtime().platform().application;
    if (application.canOpenUrl(url) && application.openUrl(url))
        return;
    runtime().platform().notifications.post(TRLPluginHandleOpenURLNotification, this, url);
}

void TRLInAppBrowser::clearCookies(bool sessionOnly)
{
    auto* cookies = runtime().platform().webEngine.cookieStorage();
    if (!cookies)
        return;
    cookies->deleteCookies([sessionOnly](const platform::Cookie& cookie) {
        return cookie.domain != kFileCookiesDomain && (!sessionOnly || cookie.sessionOnly);
    });
}

bool TRLInAppBrowser::isSameDocument(platform::WebView& browserView, const platform::Url& url)
{
    auto shown = browserView.request();
    if (!shown || !url.fragment() || !browserView.documentOrigin())
        return false;
    auto withoutFragment = [](const platform::Url& u) {
        const std::string& text = u.absoluteString();
        return std::string_view(text).substr(0, text.find('#'));
    };
    return withoutFragment(shown->url) == withoutFragment(url);
}

void TRLInAppBrowser::openInInAppBrowser(const platform::Url& url, const std::string& optionsText)
{
    const auto options = TRLInAppBrowserOptions::parseOptions(optionsText);
    if (options.clearcache)
        clearCookies(false);
    if (options.clearsessioncache)
        clearCookies(true);

    if (!m_window) {
        auto delegate = commandDelegate();
        std::string hostUserAgent = delegate ? delegate->userAgent() : std::string();
        m_window = TRLInAppBrowserViewController::create(
            runtime(), runtime().userAgentUtil().originalUserAgent(), std::move(hostUserAgent), options);
        m_window->setNavigationDelegate(std::static_pointer_cast<TRLInAppBrowser>(shared_from_this()));
        // Each result URL set on the hidden iframe is asked about, also one
        // set in the task right after another.
        m_window->webView()->setFrameReportScheme(kResultScheme);
        if (auto host = viewController())
            m_window->setOrientationDelegate(std::static_pointer_cast<TRLScreenOrientationDelegate>(host));
    }
    m_window->showLocationBar(options.location);
    m_window->showToolBar(options.toolbar, options.toolbarposition);
    if (options.closebuttoncaption)
        m_window->setCloseButtonTitle(*options.closebuttoncaption);
    m_window->setModalPresentationStyle(presentationStyleFor(options.presentationstyle));
    m_window->setModalTransitionStyle(transitionStyleFor(options.transitionstyle));

    auto& browserView = *m_window->webView();
    auto setIfPresent = [&browserView](platform::WebViewProperty property, bool value) {
        if (browserView.hasProperty(property))
            browserView.setProperty(property, value);
    };
    if (options.disallowoverscroll)
        setIfPresent(platform::WebViewProperty::ScrollBounces, false);
    setIfPresent(platform::WebViewProperty::ScalesPageToFit, options.enableviewportscale);
    setIfPresent(platform::WebViewProperty::MediaPlaybackRequiresUserAction, options.mediaplaybackrequiresuseraction);
    setIfPresent(platform::WebViewProperty::AllowsInlineMediaPlayback, options.allowinlinemediaplayback);
    setIfPresent(
        platform::WebViewProperty::KeyboardDisplayRequiresUserAction, options.keyboarddisplayrequiresuseraction);
    setIfPresent(platform::WebViewProperty::SuppressesIncrementalRendering, options.suppressesincrementalrendering);

    // Injections wait for the document this open brings, when it brings
    // one: a URL that differs from the page shown only in its fragment
    // scrolls that page, and they run in it at once.
    if (!isSameDocument(browserView, url)) {
        m_browserPageLoaded = false;
        m_openedUrl = url.absoluteString();
    }
    m_window->navigateTo(url);
    if (!options.hidden)
        showWindow();
}

// --- Showing and closing ------------------------------------------------------------------

void TRLInAppBrowser::show(const TRLInvokedUrlCommand&)
{
    showWindow();
}

void TRLInAppBrowser::showWindow()
{
    if (!m_window) {
        runtime().log().write("Tried to show IAB after it was closed.");
        return;
    }
    if (m_previousStatusBarStyle != -1) {
        runtime().log().write("Tried to show IAB while already shown");
        return;
    }
    auto& platform = runtime().platform();
    m_previousStatusBarStyle = platform.application.statusBar().applicationStyle();

    auto navigation = std::make_shared<TRLInAppBrowserNavigationController>(runtime(), m_window);
    navigation->setOrientationDelegate(std::static_pointer_cast<TRLScreenOrientationDelegate>(m_window));
    navigation->setNavigationBarHidden(true);

    // On a later turn; only the very window asked for, and only while this
    // plugin still has it (not one closed meanwhile, nor its successor).
    std::weak_ptr<TRLPlugin> weakSelf = weak_from_this();
    std::weak_ptr<TRLInAppBrowserViewController> asked = m_window;
    platform.mainLoop.post([weakSelf, asked, navigation] {
        auto self = std::static_pointer_cast<TRLInAppBrowser>(weakSelf.lock());
        auto window = asked.lock();
        if (!self || !window || self->m_window != window || window->isClosed())
            return;
        window->setParentViewController(navigation);
        window->viewWillAppear(true);
        auto* presenter = self->runtime().platform().modalPresenter;
        if (!presenter) {
            self->runtime().log().write("IAB: no window system to show the browser in.");
            return;
        }
        // The window system's close button works like the toolbar's.
        presenter->presentModalView(navigation->view(), navigation, "Browser", true, [asked] {
            if (auto window = asked.lock())
                window->close();
        });
    });
}

void TRLInAppBrowser::close(const TRLInvokedUrlCommand&)
{
    closeWindow();
}

void TRLInAppBrowser::closeWindow()
{
    if (!m_window) {
        runtime().log().write("IAB.close() called but it was already closed.");
        return;
    }
    // The window calls browserExit back, which lets it go.
    auto window = m_window;
    window->close();
}

void TRLInAppBrowser::browserExit()
{
    if (m_callbackId) {
        sendEvent(TRLPluginResultStatusOK, Value { { "type", "exit" } }, false);
        m_callbackId.reset();
    }
    if (m_window) {
        m_window->setNavigationDelegate({});
        m_window.reset();
    }
    answerGoneInjections(true);
    endWaitingInjections(false);
    if (m_previousStatusBarStyle != -1)
        runtime().platform().application.statusBar().setStyle(static_cast<int>(m_previousStatusBarStyle));
    m_previousStatusBarStyle = -1;
}

// --- Events -------------------------------------------------------------------------------

void TRLInAppBrowser::sendEvent(int status, Value message, bool keepCallback)
{
    if (!m_callbackId)
        return;
    auto result = TRLPluginResult::messageAsDictionary(status, std::move(message));
    result.setKeepCallback(keepCallback);
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, m_callbackId);
}

bool TRLInAppBrowser::shouldStartLoadWithRequest(
    platform::WebView&, const platform::UrlRequest& request, platform::NavigationType)
{
    if (request.url.scheme() == kResultScheme) {
        // No engine loads the private scheme: a result URL that names no
        // accepted callback id would only end in a load error of the page
        // (its own error page, a "loaderror"). It is refused and nothing is
        // sent, in a frame or at the top.
        if (resultCallbackId(request.url))
            answerResultUrl(request.url);
        // Opened as the browser's page, it brings no document: the page
        // shown stays, and the injections run in it.
        if (request.url.absoluteString() == m_openedUrl)
            endWaitingInjections(true);
        return false;
    }
    // "loadstart" waits for the load to start: a fragment change, a frame
    // or a navigation that never becomes a load of the page makes no event.
    return true;
}

namespace {

std::string currentUrlText(const std::shared_ptr<TRLInAppBrowserViewController>& window)
{
    // Before the window asked about any page there is no URL: the empty text.
    return window && window->currentURL() ? window->currentURL()->absoluteString() : std::string();
}

} // namespace

void TRLInAppBrowser::webViewDidStartLoad(platform::WebView&)
{
    // A new page needs the iframe again. The page shown until the new one
    // replaces it may still answer its injections.
    m_injectedIframeBridge = false;
    sendEvent(TRLPluginResultStatusOK, Value { { "type", "loadstart" }, { "url", currentUrlText(m_window) } }, true);
}

void TRLInAppBrowser::webViewDidFinishLoad(platform::WebView&)
{
    answerGoneInjections(false);
    sendEvent(TRLPluginResultStatusOK, Value { { "type", "loadstop" }, { "url", currentUrlText(m_window) } }, true);
}

void TRLInAppBrowser::webViewDidCommitLoad(platform::WebView&)
{
    endWaitingInjections(true);
}

void TRLInAppBrowser::didFailLoadWithError(platform::WebView&, const platform::Error& error)
{
    answerGoneInjections(false);
    sendEvent(TRLPluginResultStatusError,
        Value { { "type", "loaderror" }, { "url", currentUrlText(m_window) }, { "code", error.code },
            { "message", error.localizedDescription } },
        true);
    // A load replaced by another (cancelled) leaves them to the next page.
    // Any other failure leaves the page shown, and they run in it; without
    // a page shown there is none to run them in.
    if (error.code != platform::kUrlErrorCancelled) {
        auto browserView = m_window ? m_window->webView() : nullptr;
        endWaitingInjections(browserView && browserView->documentOrigin().has_value());
    }
}

void TRLInAppBrowser::endWaitingInjections(bool run)
{
    if (m_browserPageLoaded)
        return;
    m_browserPageLoaded = true;
    auto delegate = commandDelegate();
    for (auto& injection : std::exchange(m_waitingInjections, {})) {
        if (run) {
            injectDeferredObject(injection.source, injection.wrapper, injection.awaitedId);
        } else if (injection.awaitedId && delegate) {
            runtime().log().format("IAB: the page of injection {} went away before it answered.", *injection.awaitedId);
            delegate->sendPluginResult(
                TRLPluginResult::messageAsString(TRLPluginResultStatusError, kPageGoneMessage), *injection.awaitedId);
        }
    }
}

// --- Injection ------------------------------------------------------------------------------

bool TRLInAppBrowser::isValidCallbackId(std::string_view callbackId)
{
    constexpr std::string_view prefix = "InAppBrowser";
    if (!callbackId.starts_with(prefix))
        return false;
    const std::string_view digits = callbackId.substr(prefix.size());
    if (digits.empty() || digits.size() > 10)
        return false;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::string TRLInAppBrowser::fillWrapper(std::string_view wrapper, std::string_view first)
{
    std::string filled;
    filled.reserve(wrapper.size() + first.size());
    for (std::size_t i = 0; i < wrapper.size(); ++i) {
        if (wrapper[i] == '%' && i + 1 < wrapper.size()) {
            if (wrapper[i + 1] == '@') {
                filled.append(first);
                ++i;
                continue;
            }
            if (wrapper[i + 1] == '%') {
                filled.push_back('%');
                ++i;
                continue;
            }
        }
        filled.push_back(wrapper[i]);
    }
    return filled;
}

std::optional<std::string> TRLInAppBrowser::jsonLiteral(const Value& source)
{
    try {
        const std::string array = Value::array({ source }).dump();
        if (array.size() < 2)
            return std::nullopt;
        return array.substr(1, array.size() - 2);
    } catch (const Value::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
}

void TRLInAppBrowser::inject(
    const TRLInvokedUrlCommand& command, const char* reportingTemplate, const char* plainTemplate)
{
    auto source = command.argumentAtIndex(0);
    if (!source) {
        runtime().log().write("IAB: an injection without code or file was ignored.");
        if (auto delegate = commandDelegate()) {
            delegate->sendPluginResult(
                TRLPluginResult::messageAsString(TRLPluginResultStatusError, "incorrect number of arguments"),
                command.callbackId());
        }
        return;
    }
    // A source that is no text goes in as its JSON value: injectScriptCode(42)
    // evaluates 42 and answers [42].
    // Only an id the result URL can name gets the reporting wrapper; any
    // other runs the code unreported.
    const auto& callbackId = command.callbackId();
    std::optional<std::string> wrapper;
    std::optional<std::string> awaitedId;
    if (callbackId && *callbackId != kInvalidCallbackId && isValidCallbackId(*callbackId)) {
        wrapper = fillWrapper(reportingTemplate, *callbackId);
        awaitedId = callbackId;
    } else if (plainTemplate) {
        wrapper = std::string(plainTemplate);
    }
    injectDeferredObject(*source, wrapper, awaitedId);
}

// Sent to the page without waiting for it: a browser page that never gives
// the engine back (a script that loops, a page process that hangs) holds
// nothing of the app. Its value comes, if ever, as a result URL; a page that
// goes away first answers what it still owes (answerGoneInjections).
void TRLInAppBrowser::injectDeferredObject(
    const Value& source, const std::optional<std::string>& wrapper, const std::optional<std::string>& awaitedId)
{
    if (m_window && !m_browserPageLoaded) {
        m_waitingInjections.push_back({ source, wrapper, awaitedId });
        return;
    }
    auto browserView = m_window ? m_window->webView() : nullptr;
    // Once in each document: a page replaced while it loads keeps the flag
    // of the page before without the iframe.
    if (!m_injectedIframeBridge || (browserView && m_iframeBridgeDocument != browserView->documentGeneration())) {
        m_injectedIframeBridge = true;
        if (browserView) {
            m_iframeBridgeDocument = browserView->documentGeneration();
            browserView->evaluateJavaScript(kIframeBridgeScript);
        }
    }
    if (!browserView) {
        if (awaitedId) {
            if (auto delegate = commandDelegate())
                delegate->sendPluginResult(
                    TRLPluginResult::messageAsString(TRLPluginResultStatusError, kNoWindowMessage), *awaitedId);
        }
        return;
    }
    if (wrapper) {
        auto literal = jsonLiteral(source);
        if (!literal) {
            runtime().log().write("IAB: the injected source could not be written as JSON.");
            return;
        }
        if (awaitedId)
            m_awaitedResults[*awaitedId] = browserView->documentGeneration();
        browserView->evaluateJavaScript(fillWrapper(*wrapper, *literal));
    } else if (source.is_string()) {
        browserView->evaluateJavaScript(source.get<std::string>());
    } else {
        browserView->evaluateJavaScript(source.dump());
    }
}

std::optional<std::string> TRLInAppBrowser::resultCallbackId(const platform::Url& url)
{
    if (url.scheme() != kResultScheme || !url.host() || !isValidCallbackId(*url.host()))
        return std::nullopt;
    return *url.host();
}

TRLPluginResult TRLInAppBrowser::resultFromUrl(const platform::Url& url)
{
    const auto path = platform::percentDecode(url.percentEncodedPath());
    if (!path)
        return TRLPluginResult::resultWithStatus(TRLPluginResultStatusJSONError);
    if (path->size() < 2)
        return TRLPluginResult::messageAsArray(TRLPluginResultStatusOK, Value::array());
    Value parsed = Value::parse(path->substr(1), nullptr, false);
    if (!parsed.is_array())
        return TRLPluginResult::resultWithStatus(TRLPluginResultStatusJSONError);
    return TRLPluginResult::messageAsArray(TRLPluginResultStatusOK, std::move(parsed));
}

void TRLInAppBrowser::answerResultUrl(const platform::Url& url)
{
    // The browser page can read the ids of its injections and make result
    // URLs of its own: only an injection into this page that still waits
    // gets an answer, and only the first.
    const std::string callbackId = *resultCallbackId(url);
    // Not from another page than the one the injection ran in.
    answerGoneInjections(false);
    if (m_awaitedResults.erase(callbackId) == 0) {
        auto browserView = m_window ? m_window->webView() : nullptr;
        m_repeatedLines.write("unawaited result", std::to_string(browserView ? browserView->documentGeneration() : 0),
            fmt::format(
                "IAB: a result for {}, which no injection awaits, was ignored.", platform::loggable(callbackId)));
        return;
    }
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(resultFromUrl(url), callbackId);
}

void TRLInAppBrowser::answerGoneInjections(bool all)
{
    auto browserView = m_window ? m_window->webView() : nullptr;
    auto delegate = commandDelegate();
    for (auto it = m_awaitedResults.begin(); it != m_awaitedResults.end();) {
        if (!all && browserView && it->second == browserView->documentGeneration()) {
            ++it;
            continue;
        }
        const std::string callbackId = it->first;
        it = m_awaitedResults.erase(it);
        runtime().log().format("IAB: the page of injection {} went away before it answered.", callbackId);
        if (delegate)
            delegate->sendPluginResult(
                TRLPluginResult::messageAsString(TRLPluginResultStatusError, kPageGoneMessage), callbackId);
    }
}

void TRLInAppBrowser::injectScriptCode(const TRLInvokedUrlCommand& command)
{
    inject(command, kScriptCodeTemplate, nullptr);
}

void TRLInAppBrowser::injectScriptFile(const TRLInvokedUrlCommand& command)
{
    inject(command, kScriptFileTemplate, kPlainScriptFileTemplate);
}

void TRLInAppBrowser::injectStyleCode(const TRLInvokedUrlCommand& command)
{
    inject(command, kStyleCodeTemplate, kPlainStyleCodeTemplate);
}

void TRLInAppBrowser::injectStyleFile(const TRLInvokedUrlCommand& command)
{
    inject(command, kStyleFileTemplate, kPlainStyleFileTemplate);
}

} // namespace trellis
