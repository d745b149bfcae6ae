// SPDX-License-Identifier: MIT
#pragma once

#include "TRLInvokedUrlCommand.h"
#include "TRLPluginResult.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/WebViewDelegate.h"

#include <atomic>
#include <functional>
#include <initializer_list>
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
class TRLPlugin;
class TRLRuntime;
class TRLViewController;

// Framework notifications (names are the constants' own names). The host
// posts the web-view ones with the web view's address as sender and its
// shared_ptr<platform::WebView> as object (`TRLPostWebViewNotification`);
// the open-URL one carries a platform::Url as object.
inline constexpr const char* TRLPageDidLoadNotification = "TRLPageDidLoadNotification";
inline constexpr const char* TRLPluginResetNotification = "TRLPluginResetNotification";
inline constexpr const char* TRLPluginHandleOpenURLNotification = "TRLPluginHandleOpenURLNotification";
inline constexpr const char* TRLLocalNotification = "TRLLocalNotification";
inline constexpr const char* TRLRemoteNotification = "TRLRemoteNotification";
inline constexpr const char* TRLRemoteNotificationError = "TRLRemoteNotificationError";

// The sender of TRLPluginHandleOpenURLNotification when another application
// opened us with the URL (the application delegate posts it so); the host and
// the in-app browser post theirs from no sender.
const void* TRLApplicationOpenURLSender();

void TRLPostWebViewNotification(
    platform::NotificationCenter& center, const std::string& name, const std::shared_ptr<platform::WebView>& webView);
// The web view a notification is about (its object, or else its sender), when
// it is `webView`.
bool TRLNotificationConcernsWebView(const platform::Notification& notification, const platform::WebView* webView);

// A plugin's page actions by name: the action "name" is served by the
// member `name(command)`. One table per plugin class, built once; a subclass
// table may extend its parent's. Lookup is exact and case-sensitive.
class TRLPluginActionTable {
public:
    using Action = std::function<void(TRLPlugin&, const TRLInvokedUrlCommand&)>;

    TRLPluginActionTable() = default;
    explicit TRLPluginActionTable(const TRLPluginActionTable* parent)
        : m_parent(parent)
    {
    }

    template <typename T>
    static TRLPluginActionTable of(
        std::initializer_list<std::pair<const char*, void (T::*)(const TRLInvokedUrlCommand&)>> actions,
        const TRLPluginActionTable* parent = nullptr)
    {
        TRLPluginActionTable table(parent);
        for (const auto& [name, member] : actions)
            table.add<T>(name, member);
        return table;
    }

    template <typename T> void add(std::string name, void (T::*member)(const TRLInvokedUrlCommand&))
    {
        m_actions.insert_or_assign(std::move(name), [member](TRLPlugin& plugin, const TRLInvokedUrlCommand& command) {
            (static_cast<T&>(plugin).*member)(command);
        });
    }

    const Action* find(std::string_view name) const;
    // Every action name the table serves, its parent's included, sorted.
    std::vector<std::string> names() const;

private:
    const TRLPluginActionTable* m_parent { nullptr };
    std::map<std::string, Action, std::less<>> m_actions;
};

// Base class of every plugin. The host's registry creates a plugin for its
// web view, then sets the view controller and the command delegate, stores it
// and calls `pluginInitialize`. Links back to the host are weak: every use
// tolerates an empty link. Hooks run on the thread that posts the
// notification (the main thread in this program); page actions run on the
// main thread.
//
// A subclass is constructed as T(TRLRuntime&, std::shared_ptr<platform::WebView>)
// and lists its page actions by overriding `actions()`:
//
//     const TRLPluginActionTable& actions() const override
//     {
//         static const auto table = TRLPluginActionTable::of<TRLDevice>({ { "getDeviceInfo", &TRLDevice::getDeviceInfo
//         } }); return table;
//     }
class TRLPlugin : public std::enable_shared_from_this<TRLPlugin> {
public:
    TRLPlugin(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView);
    virtual ~TRLPlugin();
    TRLPlugin(const TRLPlugin&) = delete;
    TRLPlugin& operator=(const TRLPlugin&) = delete;

    TRLRuntime& runtime() const { return m_runtime; }

    std::shared_ptr<platform::WebView> webView() const { return m_webView.lock(); }
    void setWebView(std::weak_ptr<platform::WebView> webView) { m_webView = std::move(webView); }
    std::shared_ptr<TRLViewController> viewController() const { return m_viewController.lock(); }
    void setViewController(std::weak_ptr<TRLViewController> viewController)
    {
        m_viewController = std::move(viewController);
    }
    std::shared_ptr<TRLCommandDelegate> commandDelegate() const { return m_commandDelegate.lock(); }
    void setCommandDelegate(std::weak_ptr<TRLCommandDelegate> delegate) { m_commandDelegate = std::move(delegate); }

    // Work a memory purge must not disturb. Any thread.
    bool hasPendingOperation() const { return m_hasPendingOperation.load(); }
    void setHasPendingOperation(bool pending) { m_hasPendingOperation.store(pending); }

    // --- Hooks ------------------------------------------------------------------
    // Once, after the links are set and the plugin is in the registry.
    virtual void pluginInitialize() { }
    // When the host goes away or replaces the plugin: clears the three links.
    virtual void dispose();
    // TRLPluginHandleOpenURLNotification from any sender; its object is the URL.
    virtual void handleOpenURL(const platform::Notification& notification);
    virtual void onAppTerminate() { }
    virtual void onMemoryWarning() { }
    // A new top-level page load of this plugin's own web view started.
    virtual void onReset() { }
    // Asked by the host's navigation policy for every navigation of the web
    // view that is no bridge call; true refuses the navigation.
    virtual bool shouldOverrideLoadWithRequest(const platform::UrlRequest&, platform::NavigationType) { return false; }

    // --- Page actions -------------------------------------------------------------
    virtual const TRLPluginActionTable& actions() const;

    // Ends every notification subscription of the plugin (also done at tear-down).
    void stopObserving() { m_observations.clear(); }

    // --- Older operations ---------------------------------------------------------
    // Evaluates the text in the plugin's web view; "" without one.
    std::string writeJavascript(const std::string& script);
    // Evaluate the result's older callback text through `evalJs`; answer "".
    std::string success(const TRLPluginResult& result, const std::string& callbackId);
    std::string error(const TRLPluginResult& result, const std::string& callbackId);

protected:
    // Adds a subscription that ends with the plugin (or `stopObserving`).
    void observe(std::string name, const void* sender, platform::NotificationCenter::Handler handler);

private:
    TRLRuntime& m_runtime;
    std::atomic<bool> m_hasPendingOperation { false };
    std::weak_ptr<platform::WebView> m_webView;
    std::weak_ptr<TRLViewController> m_viewController;
    std::weak_ptr<TRLCommandDelegate> m_commandDelegate;
    std::vector<platform::NotificationCenter::Observation> m_observations;
};

} // namespace trellis
