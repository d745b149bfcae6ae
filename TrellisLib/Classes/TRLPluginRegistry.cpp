// SPDX-License-Identifier: MIT
#include "TRLPluginRegistry.h"

#include "TRLPlugin.h"
#include "TRLPluginClassTable.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "TRLTimer.h"

#include <typeinfo>
#include <utility>

namespace trellis {

TRLPluginRegistry::TRLPluginRegistry(TRLRuntime& runtime)
    : m_runtime(runtime)
{
}

// Only weak references are kept here; attach hands them to every plugin it stores, so a plugin
// attached before bind gets empty host and delegate references.
void TRLPluginRegistry::bind(std::weak_ptr<TRLViewController> host, std::weak_ptr<TRLCommandDelegate> commandDelegate)
{
    m_host = std::move(host);
    m_commandDelegate = std::move(commandDelegate);
}

void TRLPluginRegistry::configure(
    std::map<std::string, std::string> pluginsMap, std::vector<std::string> startupPluginNames)
{
    m_pluginsMap.clear();
    // Service names are lower-cased so that getCommandInstance, which lower-cases too, finds them
    // whatever their case. When two names differ only in case, both become one key and
    // insert_or_assign keeps the later one in map order: "Camera" sorts before "camera", so the
    // class given for "camera" wins.
    for (auto& [service, className] : pluginsMap)
        m_pluginsMap.insert_or_assign(TRLLowercase(service), std::move(className));
    m_startupPluginNames = std::move(startupPluginNames);
    // The registry's references to earlier plugin objects are dropped without dispose or
    // stopObserving.
    m_objects.clear();
}

std::vector<std::shared_ptr<TRLPlugin>> TRLPluginRegistry::snapshot() const
{
    std::vector<std::shared_ptr<TRLPlugin>> plugins;
    plugins.reserve(m_objects.size());
    for (const auto& entry : m_objects)
        plugins.push_back(entry.second);
    return plugins;
}

std::shared_ptr<TRLPlugin> TRLPluginRegistry::getCommandInstance(
    std::string_view serviceName, const std::shared_ptr<platform::WebView>& webView)
{
    auto entry = m_pluginsMap.find(TRLLowercase(serviceName));
    if (entry == m_pluginsMap.end())
        return nullptr;
    // This is a copy, not a reference into the map, so the name stays fixed even if creating the
    // plugin reassigns this map entry.
    const std::string className = entry->second;
    // There is one object per class name, so two service names mapped to the same class share one
    // instance.
    if (auto existing = m_objects.find(className); existing != m_objects.end())
        return existing->second;
    auto plugin = m_runtime.pluginClasses().create(className, m_runtime, webView);
    if (!plugin) {
        m_runtime.log().format("TRLPlugin class {} (pluginName: {}) does not exist.", className, serviceName);
        return nullptr;
    }
    // The plugin is attached and its pluginInitialize has run before the caller receives it.
    registerPlugin(plugin, className);
    return plugin;
}

void TRLPluginRegistry::registerPlugin(std::shared_ptr<TRLPlugin> plugin, const std::string& className)
{
    if (!plugin)
        return;
    // Attaching comes first so the plugin already has its host and command delegate during
    // pluginInitialize.
    attach(plugin, className);
    plugin->pluginInitialize();
}

void TRLPluginRegistry::attach(const std::shared_ptr<TRLPlugin>& plugin, const std::string& className)
{
    plugin->setViewController(m_host);
    plugin->setCommandDelegate(m_commandDelegate);
    // operator[] makes an empty slot for a new class name. So the first branch runs only when a
    // different object is already stored, and registering the same object again just keeps it.
    auto& slot = m_objects[className];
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

void TRLPluginRegistry::registerPluginWithPluginName(std::shared_ptr<TRLPlugin> plugin, const std::string& pluginName)
{
    if (!plugin)
        return;
    const TRLPlugin& object = *plugin;
    // Without a class table entry, the key is typeid(object).name(), a text the compiler defines.
    auto className = m_runtime.pluginClasses().classNameOf(object).value_or(typeid(object).name());
    attach(plugin, className);
    // After this, getCommandInstance(pluginName) returns this object instead of making a new one.
    m_pluginsMap.insert_or_assign(TRLLowercase(pluginName), className);
    plugin->pluginInitialize();
}

bool TRLPluginRegistry::registerBuiltinPluginIfPresent(
    const std::string& className, const std::shared_ptr<platform::WebView>& webView)
{
    auto& classes = m_runtime.pluginClasses();
    // A missing class returns false here without the log line getCommandInstance writes.
    if (!classes.contains(className))
        return false;
    auto plugin = classes.create(className, m_runtime, webView);
    if (!plugin)
        return false;
    registerPlugin(std::move(plugin), className);
    return true;
}

void TRLPluginRegistry::startupPlugins(const std::shared_ptr<platform::WebView>& webView)
{
    if (m_startupPluginNames.empty())
        return;
    auto& timer = m_runtime.timer();
    timer.start("TotalPluginStartup");
    // A copy: creating a plugin may register further plugin names.
    const auto names = m_startupPluginNames;
    for (const auto& name : names) {
        timer.start(name);
        // The result is unused. A failure is only logged, and a made plugin stays in m_objects.
        getCommandInstance(name, webView);
        timer.stop(name);
    }
    timer.stop("TotalPluginStartup");
}

bool TRLPluginRegistry::logPendingOperations() const
{
    bool pending = false;
    // The loop does not stop at the first hit, so every plugin with a pending operation is logged.
    for (const auto& [className, plugin] : m_objects) {
        if (plugin->hasPendingOperation()) {
            m_runtime.log().format(
                "Plugin '{}' has a pending operation, memory purge is delayed for didReceiveMemoryWarning.", className);
            pending = true;
        }
    }
    return pending;
}

void TRLPluginRegistry::disposeAll()
{
    // The objects stay in the map, so a later getCommandInstance returns the disposed instance.
    for (auto& [name, plugin] : m_objects) {
        plugin->dispose();
        plugin->stopObserving();
    }
}

} // namespace trellis
