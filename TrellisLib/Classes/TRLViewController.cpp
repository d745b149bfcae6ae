// SPDX-License-Identifier: MIT
#include "TRLViewController.h"

#include "TRLCommandDelegateImpl.h"
#include "TRLCommandQueue.h"
#include "TRLPlugin.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "TRLWhitelist.h"
#include "platform/Url.h"
#include "platform/WebView.h"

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
    disposeCommandObjects();
    m_runtime.controllerIds().release(m_controllerId);
}

void TRLViewController::initialize()
{
    if (m_initialized)
        return;
    m_commandQueue = TRLCommandQueue::create(m_runtime, weak_from_this());
    m_commandDelegate = TRLCommandDelegateImpl::create(m_runtime, weak_from_this(), m_commandQueue);
    m_initialized = true;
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
    m_webView = std::move(webView);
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
    std::string base = m_baseUserAgent;
    if (base.empty() && m_webView)
        base = m_webView->stringByEvaluatingJavaScriptFromString("navigator.userAgent");
    auto userAgent = fmt::format("{} ({})", base, m_controllerId);
    if (!base.empty())
        m_userAgent = userAgent;
    return userAgent;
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
    plugin->pluginInitialize();
}

void TRLViewController::registerPluginWithPluginName(std::shared_ptr<TRLPlugin> plugin, const std::string& pluginName)
{
    if (!plugin)
        return;
    const TRLPlugin& object = *plugin;
    auto className = m_runtime.pluginClasses().classNameOf(object).value_or(typeid(object).name());
    plugin->setViewController(weak_from_this());
    plugin->setCommandDelegate(std::weak_ptr<TRLCommandDelegate>(m_commandDelegate));
    auto& slot = m_pluginObjects[className];
    if (slot && slot != plugin) {
        auto previous = std::exchange(slot, plugin);
        previous->dispose();
        previous->stopObserving();
    } else {
        slot = plugin;
    }
    m_pluginsMap.insert_or_assign(TRLLowercase(pluginName), className);
    plugin->pluginInitialize();
}

bool TRLViewController::handleBridgeNavigation(const platform::UrlRequest& request)
{
    const auto& url = request.url;
    if (url.scheme() == "qav") {
        if (m_commandQueue) {
            m_commandQueue->fetchCommandsFromJs();
            m_commandQueue->executePending();
        }
        return true;
    }
    const auto& fragment = url.fragment();
    if (!fragment || fragment->size() < 3 || !(fragment->starts_with("%01") || fragment->starts_with("%02")))
        return false;
    if (m_commandQueue) {
        auto rest = std::string_view(*fragment).substr(3);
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

bool TRLViewController::shouldStartLoadWithRequest(platform::WebView&, const platform::UrlRequest& request,
                                                   platform::NavigationType)
{
    return !handleBridgeNavigation(request);
}

}  // namespace trellis
