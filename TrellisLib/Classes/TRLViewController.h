// SPDX-License-Identifier: MIT
#pragma once

#include "platform/UrlRequest.h"
#include "platform/WebViewDelegate.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class WebView;
}

namespace trellis {

class TRLCommandDelegate;
class TRLCommandDelegateImpl;
class TRLCommandQueue;
class TRLPlugin;
class TRLRuntime;
class TRLSettings;
class TRLWhitelist;

// The host: owns the page's web view and everything that serves the page in
// it (command queue, command delegate, plugin registry, settings, access
// list). It is the delegate of its page-load proxy, which forwards the web
// view's navigation questions and load events to it. Main thread only.
//
// Made through `create` (or a subclass's own factory that calls
// `initialize` right after construction), because the queue and the
// command delegate it makes refer back to it weakly.
class TRLViewController : public platform::WebViewDelegate, public std::enable_shared_from_this<TRLViewController> {
public:
    static std::shared_ptr<TRLViewController> create(TRLRuntime& runtime);
    ~TRLViewController() override;
    TRLViewController(const TRLViewController&) = delete;
    TRLViewController& operator=(const TRLViewController&) = delete;

    TRLRuntime& runtime() const { return m_runtime; }

    // --- Configuration ------------------------------------------------------
    // Takes a configuration as config.xml would give it (tests and hosts that
    // read no config.xml). The registry starts empty.
    void configure(std::map<std::string, std::string> pluginsMap, std::shared_ptr<TRLSettings> settings,
                   std::shared_ptr<const TRLWhitelist> whitelist, std::vector<std::string> startupPluginNames = {});

    // --- Fields -------------------------------------------------------------
    const std::shared_ptr<platform::WebView>& webView() const { return m_webView; }
    void setWebView(std::shared_ptr<platform::WebView> webView);
    const std::shared_ptr<TRLCommandQueue>& commandQueue() const { return m_commandQueue; }
    std::shared_ptr<TRLCommandDelegate> commandDelegate() const;
    const std::shared_ptr<TRLCommandDelegateImpl>& commandDelegateImpl() const { return m_commandDelegate; }

    // Registry: class name -> plugin object.
    const std::map<std::string, std::shared_ptr<TRLPlugin>>& pluginObjects() const { return m_pluginObjects; }
    // Plugin map: lower-cased service name -> class name.
    std::map<std::string, std::string>& pluginsMap() { return m_pluginsMap; }
    const std::map<std::string, std::string>& pluginsMap() const { return m_pluginsMap; }
    const std::vector<std::string>& startupPluginNames() const { return m_startupPluginNames; }

    const std::shared_ptr<TRLSettings>& settings() const { return m_settings; }
    // Case-insensitive access to the settings dictionary.
    std::optional<std::string> settingForKey(std::string_view key) const;
    void setSetting(std::string value, std::string_view key);

    const std::shared_ptr<const TRLWhitelist>& whitelist() const { return m_whitelist; }

    const std::string& wwwFolderName() const { return m_wwwFolderName; }
    void setWwwFolderName(std::string name) { m_wwwFolderName = std::move(name); }
    const std::string& startPage() const { return m_startPage; }
    void setStartPage(std::string page) { m_startPage = std::move(page); }
    const std::string& baseUserAgent() const { return m_baseUserAgent; }
    void setBaseUserAgent(std::string userAgent) { m_baseUserAgent = std::move(userAgent); }

    // "%@ (%lld)": the base user agent (or the engine's own) and the
    // controller id. Built on first request and kept.
    std::string userAgent();
    // A random positive 63-bit number, unique among the live hosts.
    std::int64_t controllerId() const { return m_controllerId; }

    // --- Plugin registry ----------------------------------------------------
    // The plugin for a service name (matched lower-cased through the plugin
    // map), created, registered and initialised on first use; nullptr when
    // the map has no entry (silently) or the class does not exist (logged).
    std::shared_ptr<TRLPlugin> getCommandInstance(std::string_view serviceName);
    // Gives the plugin the host and the command delegate, stores it under the
    // class name (disposing a different plugin stored there before) and runs
    // its `pluginInitialize`.
    void registerPlugin(std::shared_ptr<TRLPlugin> plugin, const std::string& className);
    // The same, keyed by the plugin's own class name; the plugin map also
    // gets the lower-cased plugin name.
    void registerPluginWithPluginName(std::shared_ptr<TRLPlugin> plugin, const std::string& pluginName);

    // --- Bridge entry ways ----------------------------------------------------
    // The navigation and hash bridges: the navigation policy asks this first.
    // Scheme "qav" (exact): fetch from the page and run the queue. A raw
    // fragment beginning "%01" or "%02": enqueue the unescaped rest (or fetch
    // when there is none), then run the queue with replies deferred. Answers
    // true when the request was a bridge call (the navigation is refused).
    bool handleBridgeNavigation(const platform::UrlRequest& request);

    // --- Page-load proxy delegate ----------------------------------------------
    bool shouldStartLoadWithRequest(platform::WebView& webView, const platform::UrlRequest& request,
                                    platform::NavigationType type) override;

protected:
    explicit TRLViewController(TRLRuntime& runtime);
    // Creates the command queue, then the command delegate (which takes the
    // queue). Runs once; later calls do nothing.
    void initialize();
    bool initialized() const { return m_initialized; }

    // Disposes the command queue, then every plugin.
    void disposeCommandObjects();

private:
    TRLRuntime& m_runtime;
    std::int64_t m_controllerId;
    bool m_initialized { false };
    std::shared_ptr<TRLCommandDelegateImpl> m_commandDelegate;
    std::shared_ptr<TRLCommandQueue> m_commandQueue;
    std::optional<std::string> m_userAgent;
    std::shared_ptr<platform::WebView> m_webView;
    std::map<std::string, std::shared_ptr<TRLPlugin>> m_pluginObjects;
    std::map<std::string, std::string> m_pluginsMap;
    std::shared_ptr<const TRLWhitelist> m_whitelist;
    std::vector<std::string> m_startupPluginNames;
    std::shared_ptr<TRLSettings> m_settings;
    std::string m_wwwFolderName { "www" };
    std::string m_startPage { "index.html" };
    std::string m_baseUserAgent;
};

}  // namespace trellis
