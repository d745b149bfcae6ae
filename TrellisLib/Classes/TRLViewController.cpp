// SPDX-License-Identifier: MIT
#include "TRLViewController.h"

#include "TRLBridgeSender.h"
#include "TRLCommandDelegateImpl.h"
#include "TRLCommandQueue.h"
#include "TRLConfigParser.h"
#include "TRLJSON.h"
#include "TRLJavaScript.h"
#include "TRLLocalStorage.h"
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
#include "platform/PropertyList.h"
#include "platform/Url.h"
#include "platform/WebView.h"

#include <algorithm>
#include <filesystem>

namespace trellis {

std::shared_ptr<TRLViewController> TRLViewController::create(TRLRuntime& runtime)
{
    std::shared_ptr<TRLViewController> host(new TRLViewController(runtime));
    host->initialize();
    return host;
}

TRLViewController::TRLViewController(TRLRuntime& runtime)
    : m_runtime(runtime)
    , m_controllerId(runtime.controllerIds().acquire())
    , m_settings(std::make_shared<TRLSettings>())
{
}

TRLViewController::~TRLViewController()
{
    // Requests in flight must no longer find this host.
    unregisterFromRequestInterceptor();
    m_observations.clear();
    if (m_webView) {
        m_webView->setDelegate({});
        m_webView.reset();
    }
    releaseUserAgentLock();
    disposeCommandObjects();
    m_runtime.controllerIds().release(m_controllerId);
}

void TRLViewController::initialize()
{
    if (m_initialized)
        return;
    m_commandQueue = TRLCommandQueue::create(m_runtime, weak_from_this());
    m_commandDelegate = TRLCommandDelegateImpl::create(m_runtime, weak_from_this(), m_commandQueue);
    observeLifeCycle();
    m_supportedOrientations = parseInterfaceOrientations(
        m_runtime.platform().bundle.objectForInfoDictionaryKey("UISupportedInterfaceOrientations"));
    printVersion();
    printMultitaskingInfo();
    m_initialized = true;
    loadSettings();
}

void TRLViewController::disposeCommandObjects()
{
    if (m_commandQueue)
        m_commandQueue->dispose();
    for (auto& [name, plugin] : m_pluginObjects) {
        plugin->dispose();
        plugin->stopObserving();
    }
}

void TRLViewController::configure(std::map<std::string, std::string> pluginsMap,
                                  std::shared_ptr<TRLSettings> settings, std::shared_ptr<const TRLWhitelist> whitelist,
                                  std::vector<std::string> startupPluginNames)
{
    m_pluginsMap.clear();
    for (auto& [service, className] : pluginsMap)
        m_pluginsMap.insert_or_assign(TRLLowercase(service), std::move(className));
    m_settings = settings ? std::move(settings) : std::make_shared<TRLSettings>();
    m_whitelist = std::move(whitelist);
    m_startupPluginNames = std::move(startupPluginNames);
    m_pluginObjects.clear();
}

void TRLViewController::setWebView(std::shared_ptr<platform::WebView> webView)
{
    // Only the host's own web view serves the app's bridge.
    if (m_webView && m_webView != webView)
        m_webView->setServesBridge(false);
    m_webView = std::move(webView);
    if (m_webView)
        m_webView->setServesBridge(true);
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
    const std::string base
        = m_baseUserAgent.empty() ? m_runtime.userAgentUtil().originalUserAgent() : m_baseUserAgent;
    m_userAgent = fmt::format("{} ({})", base, m_controllerId);
    return *m_userAgent;
}

std::shared_ptr<TRLPlugin> TRLViewController::getCommandInstance(std::string_view serviceName)
{
    auto entry = m_pluginsMap.find(TRLLowercase(serviceName));
    if (entry == m_pluginsMap.end())
        return nullptr;
    const std::string className = entry->second;
    if (auto existing = m_pluginObjects.find(className); existing != m_pluginObjects.end())
        return existing->second;
    auto plugin = m_runtime.pluginClasses().create(className, m_runtime, m_webView);
    if (!plugin) {
        m_runtime.log().format("TRLPlugin class {} (pluginName: {}) does not exist.", className, serviceName);
        return nullptr;
    }
    registerPlugin(plugin, className);
    return plugin;
}

void TRLViewController::registerPlugin(std::shared_ptr<TRLPlugin> plugin, const std::string& className)
{
    if (!plugin)
        return;
    attachPlugin(plugin, className);
    plugin->pluginInitialize();
}

void TRLViewController::attachPlugin(const std::shared_ptr<TRLPlugin>& plugin, const std::string& className)
{
    plugin->setViewController(weak_from_this());
    plugin->setCommandDelegate(std::weak_ptr<TRLCommandDelegate>(m_commandDelegate));
    auto& slot = m_pluginObjects[className];
    if (slot && slot != plugin) {
        // The replaced plugin no longer serves this host: it must not keep
        // answering notifications for it.
        auto previous = std::exchange(slot, plugin);
        previous->dispose();
        previous->stopObserving();
    } else {
        slot = plugin;
    }
}

void TRLViewController::registerPluginWithPluginName(std::shared_ptr<TRLPlugin> plugin, const std::string& pluginName)
{
    if (!plugin)
        return;
    const TRLPlugin& object = *plugin;
    auto className = m_runtime.pluginClasses().classNameOf(object).value_or(typeid(object).name());
    attachPlugin(plugin, className);
    m_pluginsMap.insert_or_assign(TRLLowercase(pluginName), className);
    plugin->pluginInitialize();
}

bool TRLViewController::handleBridgeNavigation(const platform::UrlRequest& request)
{
    const auto& url = request.url;
    const auto& fragment = url.fragment();
    const bool navigationWay = url.scheme() == "qav";
    if (!navigationWay
        && (!fragment || fragment->size() < 3 || !(fragment->starts_with("%01") || fragment->starts_with("%02"))))
        return false;

    // The navigation way and a hash signal without a batch only make the
    // queue fetch the main frame's own commands; a batch needs a sender
    // trusted with commands.
    const auto rest = navigationWay ? std::string_view() : std::string_view(*fragment).substr(3);
    const auto needed = rest.empty() ? TRLBridgeTrust::Poke : TRLBridgeTrust::Commands;
    const auto trust = TRLBridgeTrustFor(request.sender, m_whitelist.get());
    if (trust < needed) {
        m_runtime.log().format(
            "Bridge request refused from an untrusted sender ({})", TRLDescribeBridgeSender(request.sender));
        return true;
    }

    if (navigationWay) {
        if (m_commandQueue) {
            m_commandQueue->fetchCommandsFromJs();
            m_commandQueue->executePending();
        }
        return true;
    }
    if (m_commandQueue) {
        if (!rest.empty()) {
            // A rest that does not unescape counts as empty text.
            if (auto batch = platform::percentDecode(rest))
                m_commandQueue->enqueueCommandBatch(*batch);
        } else {
            m_commandQueue->fetchCommandsFromJs();
        }
    }
    if (m_commandDelegate)
        m_commandDelegate->flushCommandQueueWithDelayedJs();
    return true;
}

// --- One-time initialisation ---------------------------------------------------------

std::vector<int> TRLViewController::parseInterfaceOrientations(const std::optional<platform::Value>& list)
{
    static const std::pair<const char*, int> kNames[] = {
        { "UIInterfaceOrientationPortrait", 1 },
        { "UIInterfaceOrientationPortraitUpsideDown", 2 },
        { "UIInterfaceOrientationLandscapeLeft", 4 },
        { "UIInterfaceOrientationLandscapeRight", 3 },
    };
    std::vector<int> orientations;
    if (list && list->is_array()) {
        for (const auto& entry : *list) {
            if (!entry.is_string())
                continue;
            for (const auto& [name, number] : kNames) {
                if (entry.get_ref<const std::string&>() == name)
                    orientations.push_back(number);
            }
        }
    }
    if (orientations.empty())
        orientations.push_back(1);
    return orientations;
}

void TRLViewController::observeLifeCycle()
{
    auto& center = m_runtime.platform().notifications;
    const std::pair<const char*, void (TRLViewController::*)(const platform::Notification&)> handlers[] = {
        { platform::kApplicationWillTerminateNotification, &TRLViewController::onAppWillTerminate },
        { platform::kApplicationWillResignActiveNotification, &TRLViewController::onAppWillResignActive },
        { platform::kApplicationDidBecomeActiveNotification, &TRLViewController::onAppDidBecomeActive },
        { platform::kApplicationWillEnterForegroundNotification, &TRLViewController::onAppWillEnterForeground },
        { platform::kApplicationDidEnterBackgroundNotification, &TRLViewController::onAppDidEnterBackground },
        { TRLPageDidLoadNotification, &TRLViewController::onPageDidLoad },
        { platform::kApplicationDidReceiveMemoryWarningNotification, &TRLViewController::onMemoryWarningNotification },
    };
    for (const auto& entry : handlers) {
        m_observations.push_back(center.observe(entry.first, nullptr,
            [weakThis = weak_from_this(), handler = entry.second](const platform::Notification& n) {
                if (auto self = weakThis.lock())
                    ((*self).*handler)(n);
            }));
    }
}

void TRLViewController::printVersion()
{
    const std::string version = fmt::format("{}.{}.{}", 3, 8, 0);
    m_runtime.log().format("Osprey Trellis native platform version {} is starting.", version);
}

void TRLViewController::printMultitaskingInfo()
{
    auto& platform = m_runtime.platform();
    const bool device = platform.device.isMultitaskingSupported().value_or(false);
    const bool exitsOnSuspend
        = integerValueForKey(platform.bundle.infoDictionary(), "UIApplicationExitsOnSuspend", 0) != 0;
    m_runtime.log().format("Multi-tasking -> Device: {}, App: {}", device ? "YES" : "NO",
                           exitsOnSuspend ? "NO" : "YES");
}

void TRLViewController::loadSettings()
{
    auto& platform = m_runtime.platform();
    auto parser = std::make_unique<TRLConfigParser>();

    auto file = platform.bundle.pathForResource("config", "xml");
    if (!file) {
        m_configurationError = TRLConfigurationError {
            "ERROR: config.xml does not exist. Please run trellis-ios/bin/trellis_plist_to_config_xml path/to/project."
        };
        m_runtime.log().write(m_configurationError->message);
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

    m_pluginsMap = parser->pluginsDict();
    m_startupPluginNames = parser->startupPluginNames();
    m_whitelist = std::make_shared<const TRLWhitelist>(parser->whitelistHosts(), m_runtime.log());
    m_settings = parser->settings() ? parser->settings() : std::make_shared<TRLSettings>();
    m_wwwFolderName = "www";
    m_startPage = parser->startPage().value_or("index.html");
    m_pluginObjects.clear();
    m_configParser = std::move(parser);
}

// --- View loading -------------------------------------------------------------------

const std::shared_ptr<platform::View>& TRLViewController::view()
{
    if (!m_view) {
        m_view = platform::View::create(m_runtime.platform().application.mainScreenBounds());
        viewDidLoad();
    }
    return m_view;
}

void TRLViewController::fixupDatabaseLocations(const std::string& backupType)
{
    TRLLocalStorage::fixupDatabaseLocationsWithBackupType(backupType, m_runtime);
}

void TRLViewController::viewDidLoad()
{
    if (m_configurationError)
        return;

    // The settings always hold the effective backup type from here on.
    const std::string backupType = settingForKey("BackupWebStorage").value_or("cloud");
    setSetting(backupType, "BackupWebStorage");
    fixupDatabaseLocations(backupType);

    if (!m_webView)
        createQavView();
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
    m_webView->setSubresourceAllowList(m_whitelist->httpAllowRules());

    startupPlugins();
    registerBuiltinPluginIfPresent("TRLHandleOpenURL");

    auto startUrl = appUrl();
    TRLRuntime& runtime = m_runtime;
    m_runtime.userAgentUtil().acquireLock(
        [weakThis = weak_from_this(), startUrl, &runtime](std::int64_t token) {
            if (auto self = weakThis.lock()) {
                self->startRequest(token, startUrl);
                return;
            }
            // The host went away while it waited: pass the lock on.
            runtime.userAgentUtil().releaseLock(token);
        });
}

void TRLViewController::createQavView()
{
    auto webView = m_runtime.platform().webEngine.createWebView(m_view->bounds());
    webView->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    m_view->addSubview(webView);
    m_view->sendSubviewToBack(webView.get());
    setWebView(std::move(webView));
}

bool TRLViewController::registerBuiltinPluginIfPresent(const std::string& className)
{
    auto& classes = m_runtime.pluginClasses();
    if (!classes.contains(className))
        return false;
    auto plugin = classes.create(className, m_runtime, m_webView);
    if (!plugin)
        return false;
    registerPlugin(std::move(plugin), className);
    return true;
}

void TRLViewController::startupPlugins()
{
    if (m_startupPluginNames.empty())
        return;
    auto& timer = m_runtime.timer();
    timer.start("TotalPluginStartup");
    // A copy: creating a plugin may register further plugin names.
    const auto names = m_startupPluginNames;
    for (const auto& name : names) {
        timer.start(name);
        getCommandInstance(name);
        timer.stop(name);
    }
    timer.stop("TotalPluginStartup");
}

std::optional<platform::Url> TRLViewController::appUrl() const
{
    if (m_startPage.find("://") != std::string::npos)
        return platform::Url::parse(m_startPage);
    if (m_wwwFolderName.find("://") != std::string::npos)
        return platform::Url::parse(fmt::format("{}/{}", m_wwwFolderName, m_startPage));

    const auto rest = m_startPage.find_first_of("?#");
    const std::string pathPart = m_startPage.substr(0, rest);
    auto file = m_commandDelegate ? m_commandDelegate->pathForResource(platform::percentDecode(pathPart).value_or(pathPart))
                                  : std::nullopt;
    if (!file)
        return std::nullopt;
    auto url = platform::Url::fromFilePath(std::filesystem::absolute(*file));
    if (rest != std::string::npos) {
        // Query and fragment of the start page stay on the file's URL.
        if (auto withRest = url.resolve(std::string_view(m_startPage).substr(rest)))
            return withRest;
    }
    return url;
}

std::optional<platform::Url> TRLViewController::errorUrl() const
{
    auto setting = settingForKey("ErrorUrl");
    if (!setting)
        return std::nullopt;
    if (setting->find("://") != std::string::npos)
        return platform::Url::parse(*setting);
    const std::string pathPart = setting->substr(0, setting->find_first_of("?#"));
    auto file = m_commandDelegate ? m_commandDelegate->pathForResource(platform::percentDecode(pathPart).value_or(pathPart))
                                  : std::nullopt;
    if (!file)
        return std::nullopt;
    return platform::Url::fromFilePath(std::filesystem::absolute(*file));
}

void TRLViewController::startRequest(std::int64_t lockToken, const std::optional<platform::Url>& startUrl)
{
    m_userAgentLockToken = lockToken;
    m_runtime.userAgentUtil().setUserAgent(userAgent(), lockToken);
    if (!m_webView)
        return;

    if (startUrl) {
        platform::UrlRequest request(*startUrl);
        request.cachePolicy = platform::CachePolicy::UseProtocolCachePolicy;
        request.timeoutInterval = 20.0;
        m_webView->loadRequest(request);
        return;
    }

    const std::string message = fmt::format("ERROR: Start Page at '{}/{}' was not found.", m_wwwFolderName, m_startPage);
    m_runtime.log().write(message);
    if (loadErrorPage(*m_webView, message))
        return;
    // The inline page's URL is an about URL, which the navigation policy lets
    // through only for this load.
    m_loadFromString = true;
    m_webView->loadHtmlString(fmt::format("<html><body> {} </body></html>", message), std::nullopt);
}

bool TRLViewController::loadErrorPage(platform::WebView& webView, const std::string& message)
{
    auto base = errorUrl();
    if (!base)
        return false;
    auto url = base->resolve("?error=" + platform::percentEscapeQueryComponent(message));
    if (!url)
        return false;
    m_runtime.log().write(url->absoluteString());
    m_loadingErrorPage = true;
    webView.loadRequest(platform::UrlRequest(*url));
    return true;
}

void TRLViewController::releaseUserAgentLock()
{
    m_runtime.userAgentUtil().releaseLock(m_userAgentLockToken);
}

// --- Navigation policy and page-load events ------------------------------------------

bool TRLViewController::shouldStartLoadWithRequest(platform::WebView&, const platform::UrlRequest& request,
                                                   platform::NavigationType type)
{
    if (handleBridgeNavigation(request))
        return false;

    // A copy: a plugin's answer may change the registry.
    std::vector<std::shared_ptr<TRLPlugin>> plugins;
    plugins.reserve(m_pluginObjects.size());
    for (const auto& entry : m_pluginObjects)
        plugins.push_back(entry.second);
    for (const auto& plugin : plugins) {
        if (plugin->shouldOverrideLoadWithRequest(request, type))
            return false;
    }

    const auto& url = request.url;
    if (url.isFileUrl())
        return true;
    if (std::exchange(m_loadFromString, false))
        return true;

    const std::string& scheme = url.scheme();
    if (scheme == "tel")
        return true;
    if (scheme == "about")
        return false;
    if (scheme == "data")
        return true;
    if (m_whitelist && m_whitelist->schemeIsAllowed(scheme))
        return m_whitelist->URLIsAllowed(url);

    // Not a page of ours: another application's, or the plugins'.
    auto& platform = m_runtime.platform();
    if (platform.application.canOpenUrl(url))
        platform.application.openUrl(url);
    else
        platform.notifications.post(TRLPluginHandleOpenURLNotification, nullptr, url);
    return false;
}

void TRLViewController::webViewDidStartLoad(platform::WebView&)
{
    m_runtime.log().write("Resetting plugins due to page load.");
    if (m_commandQueue)
        m_commandQueue->resetRequestId();
    TRLPostWebViewNotification(m_runtime.platform().notifications, TRLPluginResetNotification, m_webView);
}

void TRLViewController::webViewDidFinishLoad(platform::WebView& webView)
{
    auto request = webView.request();
    m_runtime.log().format("Finished load of: {}", request ? request->url.absoluteString() : std::string());
    m_loadFromString = false;
    m_loadingErrorPage = false;
    releaseUserAgentLock();
    m_runtime.platform().application.setNetworkActivityIndicatorVisible(false);
    TRLPostWebViewNotification(m_runtime.platform().notifications, TRLPageDidLoadNotification, m_webView);
}

void TRLViewController::didFailLoadWithError(platform::WebView& webView, const platform::Error& error)
{
    releaseUserAgentLock();
    m_loadFromString = false;
    const bool failedLoadWasErrorPage = std::exchange(m_loadingErrorPage, false);

    const std::string message = fmt::format("Failed to load webpage with error: {}", error.localizedDescription);
    m_runtime.log().write(message);

    // A cancel and a navigation cutting in are no failures of a page; a
    // failing error page would fail again on every reload.
    const bool cancelled = error.code == platform::kUrlErrorCancelled;
    const bool cutIn
        = error.domain == TRLWebViewDelegate::kErrorDomain && error.code == TRLWebViewDelegate::kErrorNavigationCutIn;
    if (cancelled || cutIn || failedLoadWasErrorPage)
        return;
    loadErrorPage(webView, message);
}

// --- Life-cycle handlers ------------------------------------------------------------

void TRLViewController::onAppWillResignActive(const platform::Notification&)
{
    if (m_commandDelegate)
        m_commandDelegate->evalJs("trellis.fireDocumentEvent('resign');", false);
}

void TRLViewController::onAppDidEnterBackground(const platform::Notification&)
{
    if (m_commandDelegate)
        m_commandDelegate->evalJs("trellis.fireDocumentEvent('pause', null, true);", false);
}

void TRLViewController::onAppWillEnterForeground(const platform::Notification&)
{
    if (m_commandDelegate)
        m_commandDelegate->evalJs("trellis.fireDocumentEvent('resume');");
}

void TRLViewController::onAppDidBecomeActive(const platform::Notification&)
{
    if (m_commandDelegate)
        m_commandDelegate->evalJs("trellis.fireDocumentEvent('active');");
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
    processOpenUrl(*url, true);
    setOpenURL(std::nullopt);
}

void TRLViewController::onMemoryWarningNotification(const platform::Notification&)
{
    didReceiveMemoryWarning();
}

void TRLViewController::didReceiveMemoryWarning()
{
    bool pending = false;
    for (const auto& [className, plugin] : m_pluginObjects) {
        if (plugin->hasPendingOperation()) {
            m_runtime.log().format(
                "Plugin '{}' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.", className);
            pending = true;
        }
    }
    if (!pending)
        releaseMemoryOnWarning();
}

// --- Orientation answers ---------------------------------------------------------------

int TRLViewController::mapIosOrientationToJsOrientation(int orientation)
{
    switch (orientation) {
    case kTRLOrientationPortraitUpsideDown:
        return 180;
    case kTRLOrientationLandscapeRight:
        return 90;
    case kTRLOrientationLandscapeLeft:
        return -90;
    default:
        return 0;
    }
}

bool TRLViewController::shouldAutorotateToInterfaceOrientation(int orientation)
{
    std::string answer;
    if (m_webView) {
        answer = m_webView->stringByEvaluatingJavaScriptFromString(
            fmt::format("window.shouldRotateToOrientation && window.shouldRotateToOrientation({});",
                mapIosOrientationToJsOrientation(orientation)));
    }
    if (!answer.empty())
        return TRLReadBoolean(answer);
    return supportsOrientation(orientation);
}

unsigned TRLViewController::supportedInterfaceOrientations()
{
    unsigned mask = 0;
    for (int orientation = kTRLOrientationPortrait; orientation <= kTRLOrientationLandscapeLeft; ++orientation) {
        if (shouldAutorotateToInterfaceOrientation(orientation))
            mask |= TRLOrientationMaskBit(orientation);
    }
    return mask;
}

bool TRLViewController::supportsOrientation(int orientation) const
{
    return std::find(m_supportedOrientations.begin(), m_supportedOrientations.end(), orientation)
        != m_supportedOrientations.end();
}

// --- Dormant open-URL path ---------------------------------------------------------------

void TRLViewController::processOpenUrl(const platform::Url& url, bool pageLoaded)
{
    if (!pageLoaded) {
        const std::string readyState
            = m_webView ? m_webView->stringByEvaluatingJavaScriptFromString("document.readyState") : std::string();
        if (readyState != "loaded" && readyState != "complete") {
            setOpenURL(url);
            return;
        }
    }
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
    return platform::readPropertyListFile(*file);
}

// --- Request interceptor ------------------------------------------------------------------

void TRLViewController::registerWithRequestInterceptor()
{
    TRLURLProtocol::registerViewController(*this);
}

void TRLViewController::unregisterFromRequestInterceptor()
{
    // Also for a host whose view never loaded: removing an id that is not
    // registered changes nothing.
    TRLURLProtocol::unregisterViewController(*this);
}

}  // namespace trellis
