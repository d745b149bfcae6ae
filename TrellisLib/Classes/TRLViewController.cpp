// SPDX-License-Identifier: MIT
#include "TRLViewController.h"

#include "TRLBridgeSender.h"
#include "TRLCommandDelegateImpl.h"
#include "TRLCommandQueue.h"
#include "TRLConfigParser.h"
#include "TRLJSON.h"
#include "TRLJavaScript.h"
#include "TRLLocalStorage.h"
#include "TRLNavigationPolicy.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "TRLTemporaryDirectory.h"
#include "TRLTimer.h"
#include "TRLURLProtocol.h"
#include "TRLUserAgentUtil.h"
#include "TRLWebViewDelegate.h"
#include "TRLWebViewPreferences.h"
#include "TRLWhitelist.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/Url.h"
#include "platform/ui/WebView.h"

#include <algorithm>
#include <filesystem>

namespace trellis {

// The constructor is protected, so `new` is used instead of `make_shared`. `initialize` has to run
// after the shared_ptr owns the object, because before that `weak_from_this` would hand the queue
// and the command delegate an empty reference.
std::shared_ptr<TRLViewController> TRLViewController::create(TRLRuntime& runtime)
{
    std::shared_ptr<TRLViewController> host(new TRLViewController(runtime));
    host->initialize();
    return host;
}

// The controller id comes from the runtime's pool and goes back to it only in the destructor.
// Settings start as an empty TRLSettings, so settings lookups work before config.xml is read.
TRLViewController::TRLViewController(TRLRuntime& runtime)
    : m_runtime(runtime)
    , m_controllerId(runtime.controllerIds().acquire())
    , m_plugins(runtime)
    , m_settings(std::make_shared<TRLSettings>())
    , m_pages(runtime)
{
}

TRLViewController::~TRLViewController()
{
    // Requests in flight must no longer find this host.
    unregisterFromRequestInterceptor();
    m_lifeCycle.stopObserving();
    if (m_webView) {
        // Clearing the delegate before dropping this reference means that, if something else still
        // holds the web view, its later callbacks no longer reach a host being destroyed.
        m_webView->setDelegate({});
        m_webView.reset();
    }
    // Gives up any user-agent lock the start page still holds, so hosts queued behind this one are
    // not left waiting.
    m_pages.releaseLock();
    disposeCommandObjects();
    // The id returns to the pool last, so it stays reserved while the command objects and plugins
    // are disposed.
    m_runtime.controllerIds().release(m_controllerId);
}

void TRLViewController::initialize()
{
    if (m_initialized)
        return;
    // The queue is made first because the command delegate takes it. Both, and the plugin
    // registry, see the host only through weak references.
    m_commandQueue = TRLCommandQueue::create(m_runtime, weak_from_this());
    m_commandDelegate = TRLCommandDelegateImpl::create(m_runtime, weak_from_this(), m_commandQueue);
    m_plugins.bind(weak_from_this(), std::weak_ptr<TRLCommandDelegate>(m_commandDelegate));
    m_lifeCycle.observe(m_runtime.platform().notifications, weak_from_this());
    m_supportedOrientations = parseInterfaceOrientations(
        m_runtime.platform().bundle.objectForInfoDictionaryKey("UISupportedInterfaceOrientations"));
    printVersion();
    printMultitaskingInfo();
    // The host counts as initialised even if `loadSettings` below records a configuration error,
    // so a second call does not read config.xml again.
    m_initialized = true;
    loadSettings();
}

void TRLViewController::disposeCommandObjects()
{
    if (m_commandQueue)
        m_commandQueue->dispose();
    m_plugins.disposeAll();
}

void TRLViewController::configure(std::map<std::string, std::string> pluginsMap, std::shared_ptr<TRLSettings> settings,
    std::shared_ptr<const TRLWhitelist> whitelist, std::vector<std::string> startupPluginNames)
{
    m_plugins.configure(std::move(pluginsMap), std::move(startupPluginNames));
    // A null settings object is replaced by an empty one, so `m_settings` stays non-null here. A
    // null whitelist is kept and means no access restriction anywhere it is checked.
    m_settings = settings ? std::move(settings) : std::make_shared<TRLSettings>();
    m_whitelist = std::move(whitelist);
}

void TRLViewController::setWebView(std::shared_ptr<platform::WebView> webView)
{
    // Only the host's own web view serves the app's bridge.
    if (m_webView && m_webView != webView)
        m_webView->setServesBridge(false);
    // Passing null demotes the old view and leaves the host without one. Passing the same view
    // again only reapplies the fetch script and flag. The request interceptor is told in every
    // case.
    m_webView = std::move(webView);
    if (m_webView) {
        m_webView->setBridgeFetchScript(kTRLFetchMessagesScript);
        m_webView->setServesBridge(true);
    }
    TRLURLProtocol::webViewChanged(*this);
}

std::shared_ptr<TRLCommandDelegate> TRLViewController::commandDelegate() const
{
    return m_commandDelegate;
}

std::optional<std::string> TRLViewController::settingForKey(std::string_view key) const
{
    if (!m_settings)
        return std::nullopt;
    return m_settings->settingForKey(key);
}

void TRLViewController::setSetting(std::string value, std::string_view key)
{
    if (!m_settings)
        m_settings = std::make_shared<TRLSettings>();
    m_settings->setSetting(std::move(value), key);
}

std::string TRLViewController::userAgent()
{
    if (m_userAgent)
        return *m_userAgent;
    // Built once and cached, so a later `setBaseUserAgent` does not change it. For example, base
    // "Agent/1" with controller id 7 gives "Agent/1 (7)".
    const std::string base = m_baseUserAgent.empty() ? m_runtime.userAgentUtil().originalUserAgent() : m_baseUserAgent;
    m_userAgent = fmt::format("{} ({})", base, m_controllerId);
    return *m_userAgent;
}

std::shared_ptr<TRLPlugin> TRLViewController::getCommandInstance(std::string_view serviceName)
{
    return m_plugins.getCommandInstance(serviceName, m_webView);
}

void TRLViewController::registerPlugin(std::shared_ptr<TRLPlugin> plugin, const std::string& className)
{
    m_plugins.registerPlugin(std::move(plugin), className);
}

void TRLViewController::registerPluginWithPluginName(std::shared_ptr<TRLPlugin> plugin, const std::string& pluginName)
{
    m_plugins.registerPluginWithPluginName(std::move(plugin), pluginName);
}

bool TRLViewController::handleBridgeNavigation(const platform::UrlRequest& request)
{
    const auto& url = request.url;
    if (!TRLIsBridgeNavigation(url))
        return false;
    const bool navigationWay = url.scheme() == "qav";

    // The navigation way and a hash signal without a batch only make the
    // queue fetch the main frame's own commands; a batch needs a sender
    // trusted with commands. (An engine may hand the navigation way's batch,
    // taken in the page with its signal, as the request's body.) A fragment
    // can be set by any document that may navigate the page (a frame of
    // another origin too): from a sender not known to be trusted with
    // commands, its batch is dropped and the signal is taken as a poke.
    auto rest = navigationWay ? std::string_view(request.body) : std::string_view(*url.fragment()).substr(3);
    // `rest` is the candidate batch: the request body for "qav", or the fragment after its
    // three-character "%01"/"%02" marker for the hash way.
    const auto trust = TRLBridgeTrustFor(request.sender, m_whitelist.get());
    // A page can signal without end: each cause's line is written once per
    // document, its repeats counted.
    const std::string sender = TRLDescribeBridgeSender(request.sender);
    const std::string page = TRLBridgeSenderPage(request.sender);
    // Only the hash way is downgraded. A hash batch from a poke-trusted sender is cleared here, so
    // `needed` below becomes Poke and the page's queue is fetched instead. A "qav" body from the
    // same sender is not cleared, needs Commands, and is refused.
    if (!navigationWay && !rest.empty() && trust == TRLBridgeTrust::Poke) {
        m_runtime.pageLines()->write("fragment batch " + sender, page,
            fmt::format("Bridge batch in a URL fragment dropped: its sender is not known to be trusted with "
                        "commands ({}); the page's queue is fetched instead",
                platform::loggable(sender)));
        rest = {};
    }
    const auto needed = rest.empty() ? TRLBridgeTrust::Poke : TRLBridgeTrust::Commands;
    // Relies on the enum ordering Poke below Commands. A refused signal still answers true, so the
    // navigation itself is refused too.
    if (trust < needed) {
        m_runtime.pageLines()->write("untrusted " + sender, page,
            fmt::format("Bridge request refused from an untrusted sender ({})", platform::loggable(sender)));
        return true;
    }

    // The navigation way runs the queue directly. The hash way below goes through
    // `flushCommandQueueWithDelayedJs`, which defers replies.
    if (navigationWay) {
        if (m_commandQueue) {
            if (rest.empty())
                m_commandQueue->fetchCommandsFromJs();
            else
                m_commandQueue->enqueueCommandBatch(
                    std::string(rest), request.sender ? request.sender->document : std::nullopt);
            m_commandQueue->executePending();
        }
        return true;
    }
    if (m_commandQueue) {
        if (!rest.empty()) {
            // A rest that does not unescape counts as empty text.
            if (auto batch = platform::percentDecode(rest))
                m_commandQueue->enqueueCommandBatch(*batch, request.sender ? request.sender->document : std::nullopt);
        } else {
            m_commandQueue->fetchCommandsFromJs();
        }
    }
    // Runs even when there is no command queue.
    if (m_commandDelegate)
        m_commandDelegate->flushCommandQueueWithDelayedJs();
    return true;
}

bool TRLViewController::pageIsTrustedWithCommands() const
{
    if (!m_webView)
        return false;
    // Builds a main-frame sender from the shown document's origin and bridge flag, so the page's
    // own batches are judged by the same rule as bridge senders.
    platform::RequestSender page;
    page.servesBridge = m_webView->servesBridge();
    page.mainFrame = true;
    page.origin = m_webView->documentOrigin();
    return TRLBridgeTrustFor(page, m_whitelist.get()) == TRLBridgeTrust::Commands;
}

// --- One-time initialisation ---------------------------------------------------------

void TRLViewController::printVersion()
{
    const std::string version = fmt::format("{}.{}.{}", 3, 8, 0);
    m_runtime.log().format("Osprey Trellis native platform version {} is starting.", version);
}

void TRLViewController::printMultitaskingInfo()
{
    auto& platform = m_runtime.platform();
    // An unknown answer from the device counts as "NO".
    const bool device = platform.device.isMultitaskingSupported().value_or(false);
    // "App" is the inverse of UIApplicationExitsOnSuspend: a missing key (default 0) prints "YES",
    // a value of 1 prints "NO".
    const bool exitsOnSuspend
        = integerValueForKey(platform.bundle.infoDictionary(), "UIApplicationExitsOnSuspend", 0) != 0;
    m_runtime.log().format(
        "Multi-tasking -> Device: {}, App: {}", device ? "YES" : "NO", exitsOnSuspend ? "NO" : "YES");
}

void TRLViewController::loadSettings()
{
    auto& platform = m_runtime.platform();
    auto parser = std::make_unique<TRLConfigParser>();

    auto file = platform.bundle.pathForResource("config", "xml");
    // Without config.xml nothing below runs: plugins, access list and settings stay as they were
    // (from `configure`, or empty), and `viewDidLoad` returns at once.
    if (!file) {
        m_configurationError = TRLConfigurationError {
            "ERROR: config.xml does not exist. Please run trellis-ios/bin/trellis_plist_to_config_xml path/to/project."
        };
        m_runtime.log().write(m_configurationError->message);
        m_runtime.log().format(
            "No config.xml at {}: a bundle needs one beside its www folder.", (platform.bundle.path() / "config.xml").string());
        return;
    }
    // A file the XML reader cannot open is logged by the reader and reads as
    // an empty config.xml: built-in access entries, default start page.
    if (!parser->parseFile(*file, m_runtime.log()) && parser->parseError()) {
        const auto& where = *parser->parseError();
        // The reader logged this very line.
        m_configurationError
            = TRLConfigurationError { fmt::format("config.xml parse error line {} col {}", where.line, where.column) };
        m_configParser = std::move(parser);
        return;
    }

    // After a successful parse the access list is always set, so subresource rules and navigation
    // checks apply. The www folder name is fixed and the start page defaults to "index.html".
    m_plugins.configure(parser->pluginsDict(), parser->startupPluginNames());
    m_whitelist = std::make_shared<const TRLWhitelist>(parser->whitelistHosts(), m_runtime.log());
    m_settings = parser->settings() ? parser->settings() : std::make_shared<TRLSettings>();
    m_pages.setWwwFolderName("www");
    m_pages.setStartPage(parser->startPage().value_or("index.html"));
    m_configParser = std::move(parser);
}

// --- View loading -------------------------------------------------------------------

const std::shared_ptr<platform::View>& TRLViewController::view()
{
    // `m_view` is assigned before `viewDidLoad` runs, because `createQavView` sizes the web view
    // from it.
    if (!m_view) {
        m_view = platform::View::create(m_runtime.platform().application.mainScreen().interfaceBounds());
        viewDidLoad();
    }
    return m_view;
}

int TRLViewController::interfaceOrientation() const
{
    return m_runtime.platform().application.mainScreen().interfaceOrientation();
}

void TRLViewController::setNeedsStatusBarAppearanceUpdate()
{
    m_runtime.platform().application.statusBar().setNeedsAppearanceUpdate();
}

void TRLViewController::becomeStatusBarAppearanceSource()
{
    auto& platform = m_runtime.platform();
    auto& statusBar = platform.application.statusBar();
    // A missing Info.plist key reads as 1, so view controllers govern the bar unless the app says
    // otherwise.
    statusBar.setViewControllerBasedAppearance(
        integerValueForKey(platform.bundle.infoDictionary(), "UIViewControllerBasedStatusBarAppearance", 1) != 0);
    // The status bar holds the source only weakly through the host; once the host is gone it
    // answers a default-constructed appearance.
    statusBar.setAppearanceSource([host = weak_from_this()]() -> platform::StatusBar::Appearance {
        auto viewController = host.lock();
        if (!viewController)
            return {};
        return { viewController->prefersStatusBarHidden(), viewController->preferredStatusBarStyle() };
    });
}

std::optional<std::string> TRLViewController::fixupDatabaseLocations(const std::string& backupType)
{
    return TRLLocalStorage::fixupDatabaseLocationsWithBackupType(backupType, m_runtime);
}

void TRLViewController::viewDidLoad()
{
    // A missing or malformed config.xml stops start-up before any web view, delegate or lock
    // request exists.
    if (m_configurationError)
        return;

    // The settings always hold the effective backup type from here on.
    const std::string backupType = settingForKey("BackupWebStorage").value_or("cloud");
    setSetting(backupType, "BackupWebStorage");
    // A storage error also stops here: no web view is made and no start page is requested.
    if (auto unmoved = fixupDatabaseLocations(backupType)) {
        m_runtime.log().format("The app does not start: {}.", *unmoved);
        m_storageError = TRLConfigurationError { *unmoved };
        return;
    }
    // The storage folder is set before this method creates its web view.
    m_runtime.platform().webEngine.setWebStorageFolder(
        TRLLocalStorage::webStorageFolderWithBackupType(backupType, m_runtime.platform().folders));

    // A web view given earlier through `setWebView` is kept; only when none was given is one made
    // and added to the view.
    if (!m_webView)
        createQavView();
    // The page-load proxy refers to the host weakly; the web view keeps the proxy through
    // `m_webViewDelegate`.
    m_webViewDelegate = std::make_shared<TRLWebViewDelegate>(weak_from_this(), m_runtime.log());
    m_webView->setDelegate(m_webViewDelegate);
    registerWithRequestInterceptor();

    TRLApplyPageScalingPreference(*m_webView, *m_settings);
    // Exactly "local": any other text, "cloud" included, gives no plugin.
    if (TRLIsLocalBackupType(backupType))
        registerBuiltinPluginIfPresent("TRLLocalStorage");
    TRLApplyWebViewPreferences(*m_webView, *m_settings);
    // Subresources the list rejects are refused by the engine where it can
    // (the start page is requested later, through the user-agent lock).
    // A host configured without an access list restricts nothing.
    if (m_whitelist)
        m_webView->setSubresourceAllowList(m_whitelist->httpAllowRules());

    // Startup plugins from config.xml are created before the open-URL plugin is registered.
    m_plugins.startupPlugins(m_webView);
    registerBuiltinPluginIfPresent("TRLHandleOpenURL");

    // The start URL is worked out now and captured by value, even if the lock callback runs much
    // later. The error URL is worked out only when the callback runs.
    auto startUrl = appUrl();
    TRLRuntime& runtime = m_runtime;
    m_runtime.userAgentUtil().acquireLock([weakThis = weak_from_this(), startUrl, &runtime](std::int64_t token) {
        if (auto self = weakThis.lock()) {
            // The start page keeps the token as `userAgentLockToken` until its load finishes or
            // fails.
            self->m_pages.start(token, self->userAgent(), self->m_webView.get(), startUrl, self->errorUrl());
            return;
        }
        // The host went away while it waited: pass the lock on.
        runtime.userAgentUtil().releaseLock(token);
    });
}

void TRLViewController::createQavView()
{
    // Requires `m_view`, which `view()` sets before calling `viewDidLoad`.
    auto webView = m_runtime.platform().webEngine.createWebView(m_view->bounds());
    webView->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    m_view->addSubview(webView);
    // Sent to the back so subviews added over the host's view stay above the page.
    m_view->sendSubviewToBack(webView.get());
    setWebView(std::move(webView));
}

bool TRLViewController::registerBuiltinPluginIfPresent(const std::string& className)
{
    return m_plugins.registerBuiltinPluginIfPresent(className, m_webView);
}

std::optional<platform::Url> TRLViewController::appUrl() const
{
    return m_pages.appUrl(m_commandDelegate.get());
}

std::optional<platform::Url> TRLViewController::errorUrl() const
{
    return TRLStartPage::errorUrl(settingForKey("ErrorUrl"), m_commandDelegate.get());
}

// --- Navigation policy and page-load events ------------------------------------------

bool TRLViewController::shouldStartLoadWithRequest(
    platform::WebView&, const platform::UrlRequest& request, platform::NavigationType type)
{
    // The decision gets the access list, the inline-HTML flag and a snapshot of the registered
    // plugins.
    const auto plugins = m_plugins.snapshot();
    const auto decision = TRLDecideNavigation(
        request, type, TRLNavigationContext { m_whitelist.get(), m_pages.loadFromString(), plugins });
    switch (decision) {
    case TRLNavigationDecision::Bridge:
        // The bridge handler's own answer is ignored; the return below follows the decision.
        handleBridgeNavigation(request);
        break;
    case TRLNavigationDecision::AllowInline:
        // Clearing the flag here lets the inline missing-start-page HTML through only once.
        m_pages.clearLoadFromString();
        break;
    case TRLNavigationDecision::HandOff: {
        // Not a page of ours: another application's, or the plugins'.
        auto& platform = m_runtime.platform();
        // An app that can open the URL gets it; otherwise the plugins receive it as the
        // notification's payload.
        if (platform.application.canOpenUrl(request.url))
            platform.application.openUrl(request.url);
        else
            platform.notifications.post(TRLPluginHandleOpenURLNotification, nullptr, request.url);
        break;
    }
    default:
        break;
    }
    return TRLNavigationAllowed(decision);
}

void TRLViewController::webViewDidStartLoad(platform::WebView&)
{
    // Newer web storage backups go back in place before the new page can
    // read its storage (its document comes later, if at all).
    auto found = m_plugins.objects().find("TRLLocalStorage");
    if (found != m_plugins.objects().end()) {
        // A plugin stored under that name that is not a TRLLocalStorage is ignored.
        if (auto storage = std::dynamic_pointer_cast<TRLLocalStorage>(found->second))
            storage->pageLoadWillStart();
    }
}

void TRLViewController::webViewDidCommitLoad(platform::WebView&)
{
    m_runtime.log().write("Resetting plugins due to page load.");
    // The request counter restarts with each committed document, not each started load.
    if (m_commandQueue)
        m_commandQueue->resetRequestId();
    TRLPostWebViewNotification(m_runtime.platform().notifications, TRLPluginResetNotification, m_webView);
}

void TRLViewController::webViewDidFinishLoad(platform::WebView& webView)
{
    auto request = webView.request();
    m_runtime.log().format("Finished load of: {}", request ? request->url.absoluteString() : std::string());
    // `didFinishLoad` releases the user-agent lock, per the header contract. The flag set next
    // unlocks the page's answers to orientation questions.
    m_pages.didFinishLoad();
    m_pageHasLoaded = true;
    m_runtime.platform().application.setNetworkActivityIndicatorVisible(false);
    TRLPostWebViewNotification(m_runtime.platform().notifications, TRLPageDidLoadNotification, m_webView);
}

void TRLViewController::didFailLoadWithError(platform::WebView& webView, const platform::Error& error)
{
    m_pages.didFailLoad(webView, error, errorUrl());
}

// --- Life-cycle handlers ------------------------------------------------------------

void TRLViewController::onAppWillResignActive(const platform::Notification&)
{
    TRLLifeCycleEvents::fire(m_commandDelegate.get(), TRLPageEvent::Resign);
}

void TRLViewController::onAppDidEnterBackground(const platform::Notification&)
{
    TRLLifeCycleEvents::fire(m_commandDelegate.get(), TRLPageEvent::Pause);
}

void TRLViewController::onAppWillEnterForeground(const platform::Notification&)
{
    TRLLifeCycleEvents::fire(m_commandDelegate.get(), TRLPageEvent::Resume);
}

void TRLViewController::onAppDidBecomeActive(const platform::Notification&)
{
    TRLLifeCycleEvents::fire(m_commandDelegate.get(), TRLPageEvent::Active);
}

void TRLViewController::onAppWillTerminate(const platform::Notification&)
{
    TRLPurgeTemporaryDirectory(m_runtime);
}

void TRLViewController::onPageDidLoad(const platform::Notification&)
{
    auto url = openURL();
    if (!url)
        return;
    // Passed as loaded so the readyState check is skipped; the waiting URL is cleared after
    // delivery.
    processOpenUrl(*url, true);
    setOpenURL(std::nullopt);
}

void TRLViewController::didReceiveMemoryWarning()
{
    // A true answer means some plugin had a pending operation, and the release is skipped for this
    // warning.
    if (!m_plugins.logPendingOperations())
        releaseMemoryOnWarning();
}

// --- Dormant open-URL path ---------------------------------------------------------------

void TRLViewController::processOpenUrl(const platform::Url& url, bool pageLoaded)
{
    if (!pageLoaded) {
        const std::string readyState
            = m_webView ? m_webView->stringByEvaluatingJavaScriptFromString("document.readyState") : std::string();
        // With no web view the state reads as empty, so the URL waits in `openURL`.
        if (readyState != "loaded" && readyState != "complete") {
            setOpenURL(url);
            return;
        }
    }
    // When the page counts as loaded but there is no web view, the URL is not delivered.
    if (!m_webView)
        return;
    // The URL comes from another application: it is escaped for the string
    // it lands in, so it cannot change what the script does.
    m_webView->stringByEvaluatingJavaScriptFromString(
        fmt::format("if (typeof handleOpenURL === 'function') {{ handleOpenURL({});}}",
            TRLJavaScriptStringLiteral(url.absoluteString())));
}

std::optional<platform::Url> TRLViewController::openURL() const
{
    // The mutex guards `m_openURL`, the one field here not left to main-thread-only access.
    std::lock_guard lock(m_openURLMutex);
    return m_openURL;
}

void TRLViewController::setOpenURL(std::optional<platform::Url> url)
{
    std::lock_guard lock(m_openURLMutex);
    m_openURL = std::move(url);
}

// --- Public operations without a caller -------------------------------------------------

bool TRLViewController::URLisAllowed(const platform::Url& url) const
{
    // Without an access list every URL is allowed.
    return !m_whitelist || m_whitelist->URLIsAllowed(url);
}

void TRLViewController::javascriptAlert(const std::string& text)
{
    if (m_commandDelegate)
        m_commandDelegate->evalJs(fmt::format("alert({});", TRLJavaScriptSingleQuotedStringLiteral(text)));
}

std::optional<std::filesystem::path> TRLViewController::applicationDocumentsDirectory() const
{
    return m_runtime.platform().folders.documents();
}

std::optional<std::string> TRLViewController::appURLScheme() const
{
    auto types = m_runtime.platform().bundle.objectForInfoDictionaryKey("CFBundleURLTypes");
    // For example, `[{"CFBundleURLSchemes": ["myapp", "other"]}]` gives "myapp". A first entry of
    // any other shape gives none.
    if (!types || !types->is_array() || types->empty() || !(*types)[0].is_object())
        return std::nullopt;
    const auto& first = (*types)[0];
    auto schemes = first.find("CFBundleURLSchemes");
    if (schemes == first.end() || !schemes->is_array() || schemes->empty() || !(*schemes)[0].is_string())
        return std::nullopt;
    return (*schemes)[0].get<std::string>();
}

std::optional<platform::Value> TRLViewController::getBundlePlist(std::string_view name) const
{
    auto file = m_runtime.platform().bundle.pathForResource(name, "plist");
    if (!file)
        return std::nullopt;
    // None when the bundle has no such resource; otherwise the result of reading the file.
    return platform::readPropertyListFile(*file);
}

// --- Request interceptor ------------------------------------------------------------------

void TRLViewController::registerWithRequestInterceptor()
{
    // Called from `viewDidLoad` after the page-load proxy is attached; subclasses may override it.
    TRLURLProtocol::registerViewController(*this);
}

void TRLViewController::unregisterFromRequestInterceptor()
{
    // Also for a host whose view never loaded: removing an id that is not
    // registered changes nothing.
    TRLURLProtocol::unregisterViewController(*this);
}

} // namespace trellis
