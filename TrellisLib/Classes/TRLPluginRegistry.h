// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class WebView;
}

namespace trellis {

class TRLCommandDelegate;
class TRLPlugin;
class TRLRuntime;
class TRLViewController;

// The host's plugins: the plugin map (lower-cased service name -> class
// name), the start-up plugin names and the plugin objects by class name.
// Owned by one host, whose weak reference and command delegate every plugin
// it stores is given. Main thread only.
class TRLPluginRegistry {
public:
    using Objects = std::map<std::string, std::shared_ptr<TRLPlugin>>;

    explicit TRLPluginRegistry(TRLRuntime& runtime);
    TRLPluginRegistry(const TRLPluginRegistry&) = delete;
    TRLPluginRegistry& operator=(const TRLPluginRegistry&) = delete;

    // What each stored plugin is given; set once the host exists.
    void bind(std::weak_ptr<TRLViewController> host, std::weak_ptr<TRLCommandDelegate> commandDelegate);

    // A new configuration: the service names lower-cased, no plugin objects.
    void configure(std::map<std::string, std::string> pluginsMap, std::vector<std::string> startupPluginNames);

    const Objects& objects() const { return m_objects; }
    std::map<std::string, std::string>& pluginsMap() { return m_pluginsMap; }
    const std::map<std::string, std::string>& pluginsMap() const { return m_pluginsMap; }
    const std::vector<std::string>& startupPluginNames() const { return m_startupPluginNames; }
    // The plugin objects, copied: a plugin called while they are walked may
    // change the registry.
    std::vector<std::shared_ptr<TRLPlugin>> snapshot() const;

    // The plugin for a service name, made with `webView` on first use;
    // nullptr when the map has no entry (silently) or the class does not
    // exist (logged).
    std::shared_ptr<TRLPlugin> getCommandInstance(
        std::string_view serviceName, const std::shared_ptr<platform::WebView>& webView);
    // Stores the plugin under the class name (disposing a different plugin
    // stored there before), then runs its `pluginInitialize`.
    void registerPlugin(std::shared_ptr<TRLPlugin> plugin, const std::string& className);
    // The same, keyed by the plugin's own class name; the plugin map also
    // gets the lower-cased plugin name.
    void registerPluginWithPluginName(std::shared_ptr<TRLPlugin> plugin, const std::string& pluginName);
    // A plugin the program contains (from the plugin class table), made and
    // registered; false when the class is not there.
    bool registerBuiltinPluginIfPresent(
        const std::string& className, const std::shared_ptr<platform::WebView>& webView);
    // Makes every start-up plugin, timed ("TotalPluginStartup" and one
    // timer per name).
    void startupPlugins(const std::shared_ptr<platform::WebView>& webView);

    // Logs each plugin with a pending operation; true when there was one.
    bool logPendingOperations() const;
    // Every plugin disposed and no longer observing (the objects stay).
    void disposeAll();

private:
    void attach(const std::shared_ptr<TRLPlugin>& plugin, const std::string& className);

    TRLRuntime& m_runtime;
    std::weak_ptr<TRLViewController> m_host;
    std::weak_ptr<TRLCommandDelegate> m_commandDelegate;
    Objects m_objects;
    std::map<std::string, std::string> m_pluginsMap;
    std::vector<std::string> m_startupPluginNames;
};

} // namespace trellis
