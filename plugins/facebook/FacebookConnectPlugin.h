// SPDX-License-Identifier: MIT
#pragma once

#include "TRLPlugin.h"
#include "TRLPluginClassTable.h"
#include "sdk/social/SocialSdk.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

// Login with read and publish permissions, the login status and the access
// token, logout, app events and purchases, the message, share and web
// dialogs and Graph requests, all through the social-network SDK.
//
// Logins share one pending callback id: a new login overwrites it, nothing
// clears it, and every login answer goes to the id stored when the answer
// is sent. Each dialog and each Graph request answers the call that
// started it, once, also while others are in flight; the last one's id is
// kept as the dialog and the Graph callback id. No answer keeps its
// callback.
//
// Threads: page actions run on the main thread. The SDK may call its
// handlers on any thread; every handler moves to the main thread before it
// touches the plugin, so the fields below are only used there. A handler
// that runs after the plugin went away does nothing. logEvent
// logs on the background queue and reads only its own command there.
class FacebookConnectPlugin : public TRLPlugin {
public:
    FacebookConnectPlugin(
        TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView, std::shared_ptr<social::SocialSdk> sdk);
    ~FacebookConnectPlugin() override;

    // Registers the class under "FacebookConnectPlugin"; its plugins use
    // `sdk`, or, without one, the desktop SDK without dialogs (made from the
    // bundle's Info.plist when the first plugin is made).
    static void registerClass(TRLPluginClassTable& table, std::shared_ptr<social::SocialSdk> sdk);

    // Opens the active session from a cached token (no login interface) and
    // starts recording activations of the application.
    void pluginInitialize() override;
    // An opened URL goes to the active session when another application
    // opened us with it (the application delegate's notification).
    void handleOpenURL(const platform::Notification& notification) override;

    const TRLPluginActionTable& actions() const override;

    // --- Page actions ----------------------------------------------------------------
    void login(const TRLInvokedUrlCommand& command);
    void logout(const TRLInvokedUrlCommand& command);
    void getLoginStatus(const TRLInvokedUrlCommand& command);
    void getAccessToken(const TRLInvokedUrlCommand& command);
    void logEvent(const TRLInvokedUrlCommand& command);
    void logPurchase(const TRLInvokedUrlCommand& command);
    void showDialog(const TRLInvokedUrlCommand& command);
    void graphApi(const TRLInvokedUrlCommand& command);

    // --- Operations --------------------------------------------------------------------
    // The one place where session changes become login answers. Main thread.
    void sessionStateChanged(
        std::shared_ptr<social::Session> session, social::SessionState state, std::optional<social::Error> error);
    void applicationDidBecomeActive();
    // The login status record: {"status": "connected"|"unknown", "authResponse": {...}}.
    Value responseObject() const;
    // Starts the Graph request for the path; its answer goes to `callbackId`.
    void makeGraphCall(const std::string& path, const std::optional<std::string>& callbackId);

    // Names starting "publish" or "manage", and "ads_management",
    // "create_event" and "rsvp_event" (exact, case-sensitive).
    static bool isPublishPermission(std::string_view permission);
    static bool areAllPermissionsReadPermissions(const std::vector<std::string>& permissions);
    // The text of a session error for the page; none when the error asks to
    // notify the user but gives no message.
    static std::optional<std::string> errorMessage(const social::Error& error);
    // A query text as a dictionary: pieces split at "&", key and value at
    // "=", both percent-decoded ("+" stays); "name[...]" keys collect their
    // values in an array under "name".
    static Value parseURLParams(std::string_view query);
    // The Graph path as it may be logged: without its query.
    static std::string loggablePath(std::string_view path);

    // --- Fields (main thread) ------------------------------------------------------------
    const std::string& userid() const { return m_userid; }
    void setUserid(std::string userid) { m_userid = std::move(userid); }
    const std::optional<std::string>& loginCallbackId() const { return m_loginCallbackId; }
    void setLoginCallbackId(std::optional<std::string> id) { m_loginCallbackId = std::move(id); }
    const std::optional<std::string>& dialogCallbackId() const { return m_dialogCallbackId; }
    void setDialogCallbackId(std::optional<std::string> id) { m_dialogCallbackId = std::move(id); }
    const std::optional<std::string>& graphCallbackId() const { return m_graphCallbackId; }
    void setGraphCallbackId(std::optional<std::string> id) { m_graphCallbackId = std::move(id); }

private:
    // The answer to an action called with arguments it cannot use.
    static constexpr const char* kInvalidArguments = "Invalid arguments";
    // SDK handlers hold the plugin weakly: the SDK keeps a session's handler
    // for the session's life, and the plugin holds the SDK.
    std::weak_ptr<FacebookConnectPlugin> weakSelf();
    // Runs the task on the main thread: at once when called there, else posted.
    void onMain(std::function<void()> task);
    social::SessionStateHandler sessionHandler();
    social::SessionRequestHandler permissionHandler();
    void send(const TRLPluginResult& result, const std::optional<std::string>& callbackId);
    void sendError(const std::string& message, const std::optional<std::string>& callbackId);
    void meAnswered(const Value& user, const std::optional<social::Error>& error);
    void presentWebDialog(const std::string& method, const social::DialogParameters& parameters,
        const std::optional<std::string>& callbackId);

    std::shared_ptr<social::SocialSdk> m_sdk;
    std::string m_userid;
    std::optional<std::string> m_loginCallbackId;
    std::optional<std::string> m_dialogCallbackId;
    std::optional<std::string> m_graphCallbackId;
};

} // namespace trellis
