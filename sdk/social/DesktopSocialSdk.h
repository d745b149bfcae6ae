// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/loop/MainLoop.h"
#include "sdk/social/HttpClient.h"
#include "sdk/social/SocialSdk.h"
#include "sdk/social/WebDialogPresenter.h"

#include <filesystem>
#include <memory>
#include <variant>

namespace social {

// Where the desktop SDK finds the service and the app.
struct DesktopSettings {
    std::string appId;
    // The app's client token: app events without a logged-in user use
    // "<app id>|<client token>". Without one they are not sent.
    std::string clientToken;
    // Where the dialogs send the browser when they end; caught, never loaded.
    std::string redirectUrl { "https://www.facebook.com/connect/login_success.html" };
    // The service's dialogs ("dialog/oauth", ...) and Graph API, each ending in "/".
    std::string dialogBaseUrl { "https://www.facebook.com/v19.0/" };
    std::string graphBaseUrl { "https://graph.facebook.com/v19.0/" };
    // The cached token (owner-only file); empty: no cache.
    std::filesystem::path tokenCacheFile;
    HttpLimits http;

    // From the bundle's Info.plist: "FacebookAppID", "FacebookClientToken",
    // "FacebookRedirectURL", "FacebookDialogBaseURL", "FacebookGraphBaseURL"
    // and "FacebookAllowLoopbackHTTP" (a boolean: `http.allowLoopbackHttp`)
    // (absent keys keep the defaults); the cache lives in `dataFolder`.
    static constexpr const char* kAllowLoopbackHttpKey = "FacebookAllowLoopbackHTTP";
    static DesktopSettings fromInfoDictionary(const platform::Value& info, const std::filesystem::path& dataFolder);
};

// The social-network SDK of the desktop: the real service over HTTPS.
//
// - Login and permission requests show the OAuth 2.0 dialog (implicit flow)
//   through the presenter; the redirect's fragment gives the token, its
//   lifetime and the granted scopes, or the error ("access_denied" is the
//   user declining). A closed dialog is a cancelled login. The token is
//   cached in an owner-only file and opens the next session without the
//   dialog while it has not expired.
// - "me" and Graph paths are GET requests to the Graph base URL with the
//   token in the Authorization header; errors in the answer are classified
//   (category, user message, the parsed answer).
// - App events and purchases are posted to "<app id>/activities".
// - The message, share and other dialogs are web dialogs in the presenter.
// Requests run on threads of the SDK's own; every handler runs on the main
// thread, always on a later turn. The destructor ends running requests and
// joins them; handlers not yet run are dropped. Never logs a token. Says in
// the log when plain http to the loopback is allowed.
class DesktopSocialSdk final : public SocialSdk {
public:
    // `presenter` may be null (no window system): logins and dialogs then fail.
    DesktopSocialSdk(platform::MainLoop& mainLoop, const platform::Clock& clock, platform::Log& log,
        DesktopSettings settings, std::shared_ptr<WebDialogPresenter> presenter);
    ~DesktopSocialSdk() override;
    DesktopSocialSdk(const DesktopSocialSdk&) = delete;
    DesktopSocialSdk& operator=(const DesktopSocialSdk&) = delete;

    std::shared_ptr<Session> activeSession() override;
    bool openActiveSession(
        const std::vector<std::string>& readPermissions, bool allowLoginUI, SessionStateHandler handler) override;
    void startForMe(RequestHandler handler) override;
    void startForGraphPath(const std::string& path, RequestHandler handler) override;
    AppEventsLogger& appEvents() override;
    bool canPresentMessageDialog(const LinkShareParams& params) override;
    void presentMessageDialog(const std::optional<Url>& link, DialogHandler handler) override;
    bool canPresentShareDialog(const LinkShareParams& params) override;
    void presentShareDialog(const std::optional<Url>& link, DialogHandler handler) override;
    void presentWebDialogModally(std::shared_ptr<Session> session, const std::string& dialog,
        const DialogParameters& parameters, WebDialogHandler handler) override;

    // The classified error of a Graph answer (HTTP status and body text);
    // none when the answer is a success.
    static std::optional<Error> errorFromAnswer(long status, const std::string& body);
    // What a login dialog gave.
    struct Grant {
        std::string token;
        std::optional<double> expiration;
        std::optional<std::vector<std::string>> scopes;
    };
    // The login dialog's redirect (its fragment's and its query's fields)
    // read at wall time `now`: the grant, or the error it names. A token
    // that is not printable ASCII once decoded is refused.
    static std::variant<Grant, Error> readLoginRedirect(const Url& url, double now);
    // "a=b&c=d" as decoded pairs, in order ("+" stays).
    static std::vector<std::pair<std::string, std::string>> parseForm(std::string_view text);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace social
