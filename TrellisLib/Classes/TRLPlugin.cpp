// SPDX-License-Identifier: MIT
#include "TRLPlugin.h"

#include "TRLCommandDelegate.h"
#include "TRLRuntime.h"
#include "platform/net/Url.h"
#include "platform/ui/WebView.h"

#include <set>

namespace trellis {

// The address of a function-local static is a unique, non-null pointer that stays the same for the
// whole run, so senders can be compared by identity; the byte itself is never read.
const void* TRLApplicationOpenURLSender()
{
    static const char sender = 0;
    return &sender;
}

void TRLPostWebViewNotification(
    platform::NotificationCenter& center, const std::string& name, const std::shared_ptr<platform::WebView>& webView)
{
    center.post(name, webView.get(), webView);
}

// The object is tried first as a shared_ptr, then as a weak_ptr, and only then is the sender
// compared. An expired weak_ptr locks to null, which never equals the non-null `webView`, so such
// a notification counts as not concerning it.
bool TRLNotificationConcernsWebView(const platform::Notification& notification, const platform::WebView* webView)
{
    if (!webView)
        return false;
    if (auto* object = std::any_cast<std::shared_ptr<platform::WebView>>(&notification.object))
        return object->get() == webView;
    if (auto* object = std::any_cast<std::weak_ptr<platform::WebView>>(&notification.object))
        return object->lock().get() == webView;
    return notification.sender == webView;
}

// Walks from this table up through its parents, and the first table holding the name wins. A
// subclass entry added under a parent's name therefore shadows the parent's action.
const TRLPluginActionTable::Action* TRLPluginActionTable::find(std::string_view name) const
{
    for (auto* table = this; table; table = table->m_parent) {
        auto it = table->m_actions.find(name);
        if (it != table->m_actions.end())
            return &it->second;
    }
    return nullptr;
}

std::vector<std::string> TRLPluginActionTable::names() const
{
    // A std::set drops a name served at several levels and yields the names in sorted order.
    std::set<std::string> names;
    for (auto* table = this; table; table = table->m_parent) {
        for (const auto& [name, action] : table->m_actions)
            names.insert(name);
    }
    return { names.begin(), names.end() };
}

TRLPlugin::TRLPlugin(TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView)
    : m_runtime(runtime)
    , m_webView(webView)
{
    // The plugin owns its subscriptions and they end before its members go,
    // so the handlers may use `this`.
    observe(platform::kApplicationWillTerminateNotification, nullptr, [this](const auto&) { onAppTerminate(); });
    observe(
        platform::kApplicationDidReceiveMemoryWarningNotification, nullptr, [this](const auto&) { onMemoryWarning(); });
    observe(TRLPluginHandleOpenURLNotification, nullptr,
        [this](const platform::Notification& notification) { handleOpenURL(notification); });
    // The weak link is locked on every reset. After `dispose` or once the view is gone, the lock
    // gives null and the reset is ignored.
    observe(TRLPluginResetNotification, nullptr, [this](const platform::Notification& notification) {
        auto view = m_webView.lock();
        if (TRLNotificationConcernsWebView(notification, view.get()))
            onReset();
    });
}

TRLPlugin::~TRLPlugin()
{
    // Ending the subscriptions at the start of teardown means no hook can be posted to a plugin
    // whose members are being destroyed.
    stopObserving();
}

void TRLPlugin::observe(std::string name, const void* sender, platform::NotificationCenter::Handler handler)
{
    m_observations.push_back(m_runtime.platform().notifications.observe(std::move(name), sender, std::move(handler)));
}

void TRLPlugin::dispose()
{
    // Only the three links are cleared; subscriptions stay until `stopObserving` or destruction.
    // Afterwards `writeJavascript` answers "" and `success`/`error` evaluate nothing.
    m_viewController.reset();
    m_commandDelegate.reset();
    m_webView.reset();
}

void TRLPlugin::handleOpenURL(const platform::Notification& notification)
{
    // The base only checks that the object is a URL.
    [[maybe_unused]] bool isUrl = std::any_cast<platform::Url>(&notification.object) != nullptr;
}

const TRLPluginActionTable& TRLPlugin::actions() const
{
    // One shared empty table with no parent: `find` answers nullptr for every name of a plugin
    // that does not override `actions`.
    static const TRLPluginActionTable none;
    return none;
}

std::string TRLPlugin::writeJavascript(const std::string& script)
{
    if (auto view = webView())
        return view->stringByEvaluatingJavaScriptFromString(script);
    return {};
}

std::string TRLPlugin::success(const TRLPluginResult& result, const std::string& callbackId)
{
    // The callback text is built only while a command delegate is alive. The answer is "" either
    // way.
    if (auto delegate = commandDelegate())
        delegate->evalJs(result.toSuccessCallbackString(callbackId, m_runtime.log()));
    return {};
}

std::string TRLPlugin::error(const TRLPluginResult& result, const std::string& callbackId)
{
    if (auto delegate = commandDelegate())
        delegate->evalJs(result.toErrorCallbackString(callbackId, m_runtime.log()));
    return {};
}

} // namespace trellis
