// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Value.h"
#include "platform/net/Url.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The social-network SDK: one process-wide active session (login, token,
// permissions), the current-user and Graph requests, the app-events logger,
// the message and share dialogs and modal web dialogs. Two implementations:
// FakeSocialSdk (tests drive its outcomes) and DesktopSocialSdk (the real
// service over HTTPS, its dialogs in a window of their own).
namespace social {

using platform::Url;
using platform::Value;

// Where a session stands. The open states are Open and OpenTokenExtended,
// the closed ones ClosedLoginFailed and Closed.
enum class SessionState {
    Created, // no token
    CreatedTokenLoaded, // a cached token is loaded, not yet opened
    CreatedOpening, // the login interface is showing
    Open,
    OpenTokenExtended, // open, and its token was renewed or widened
    ClosedLoginFailed,
    Closed,
};

bool isOpenState(SessionState state);
const char* sessionStateName(SessionState state);

// What kind of failure an error is: what the caller should do about it.
enum class ErrorCategory {
    Other,
    Retry, // transient: the same request may succeed later
    AuthenticationReopenSession, // the login is no longer valid: log in again
    Permissions, // the token lacks a permission the request needs
    Server, // the service failed
    Throttling, // too many requests
    UserCancelled, // the user declined a login, a permission request or a dialog
    BadRequest, // the request itself was refused (bad path or arguments)
};

// An error of the SDK with its classification.
struct Error {
    long code { 0 };
    // The full text of the error, for logs (never holds a token).
    std::string description;
    // A short text for the page.
    std::string localizedDescription;
    ErrorCategory category { ErrorCategory::Other };
    // Whether the error should be shown to the user, with `userMessage` (which may be empty).
    bool shouldNotifyUser { false };
    std::string userMessage;
    // For a failed request: {"code": <HTTP status>, "body": <the parsed answer>}.
    std::optional<Value> parsedJSONResponse;
};

enum class DefaultAudience { None, OnlyMe, Friends, Everyone };

class Session;

// A session change: the session, the state it is now in, the error that came with it.
using SessionStateHandler = std::function<void(std::shared_ptr<Session>, SessionState, std::optional<Error>)>;
// The end of a permission request: the session and the error, if any.
using SessionRequestHandler = std::function<void(std::shared_ptr<Session>, std::optional<Error>)>;
// The end of a current-user or Graph request: the answer (an object) or the error.
using RequestHandler = std::function<void(Value result, std::optional<Error>)>;
// The end of a message or share dialog: its result dictionary and the error, if any.
using DialogHandler = std::function<void(Value results, std::optional<Error>)>;
enum class WebDialogResult { Completed, NotCompleted };
// The end of a web dialog: whether it completed, the URL it ended on, the error.
using WebDialogHandler = std::function<void(WebDialogResult, std::optional<Url> resultUrl, std::optional<Error>)>;

// A login session. Main thread only. Handlers given to a session are kept
// until they have been called and may run on any thread.
class Session {
public:
    virtual ~Session() = default;

    virtual SessionState state() const = 0;
    bool isOpen() const { return isOpenState(state()); }
    // The access token text ("" without one). Never log it.
    virtual std::string accessToken() const = 0;
    // Seconds since 1970 at which the token expires; none when it does not.
    virtual std::optional<double> expirationDate() const = 0;
    virtual std::vector<std::string> permissions() const = 0;

    // Closes the session (state Closed, reported to the handler it was opened
    // with) and forgets its token, cached copy included.
    virtual void closeAndClearTokenInformation() = 0;
    // Asks the user for more permissions for the open session.
    virtual void requestNewReadPermissions(std::vector<std::string> permissions, SessionRequestHandler handler) = 0;
    virtual void requestNewPublishPermissions(
        std::vector<std::string> permissions, DefaultAudience audience, SessionRequestHandler handler)
        = 0;
    // A URL another application opened us with; true when it was for this session.
    virtual bool handleOpenURL(const Url& url) = 0;
};

// Records app events with the service. Any thread.
class AppEventsLogger {
public:
    virtual ~AppEventsLogger() = default;
    virtual void logEvent(const std::string& name) = 0;
    virtual void logEvent(const std::string& name, const Value& parameters) = 0;
    virtual void logEvent(const std::string& name, double valueToSum, const Value& parameters) = 0;
    virtual void logPurchase(double amount, const std::string& currency) = 0;
    // The application became active.
    virtual void activateApp() = 0;
};

// A web dialog's parameters by name, in the order given.
using DialogParameters = std::vector<std::pair<std::string, std::string>>;

// What a link share shows; the can-present tests look at all of it.
struct LinkShareParams {
    std::optional<Url> link;
    std::string name;
    std::string caption;
    std::optional<Url> picture;
    std::string description;
};

// The SDK. Main thread only, but for `appEvents()`, whose logger any thread
// may use.
class SocialSdk {
public:
    virtual ~SocialSdk() = default;

    // The active session (a new one in state Created until a session opened).
    virtual std::shared_ptr<Session> activeSession() = 0;
    // Makes a new active session and opens it: from a cached token when there
    // is one that is still valid, else, when `allowLoginUI`, through the
    // login interface, asking for `readPermissions`. The handler hears every
    // later state change of that session. True when the session opened from
    // the cache (the handler still hears it).
    virtual bool openActiveSession(
        const std::vector<std::string>& readPermissions, bool allowLoginUI, SessionStateHandler handler)
        = 0;

    // The current user ("me") of the active session.
    virtual void startForMe(RequestHandler handler) = 0;
    // A Graph request for a path (an optional query included), method GET.
    virtual void startForGraphPath(const std::string& path, RequestHandler handler) = 0;

    virtual AppEventsLogger& appEvents() = 0;

    virtual bool canPresentMessageDialog(const LinkShareParams& params) = 0;
    virtual void presentMessageDialog(const std::optional<Url>& link, DialogHandler handler) = 0;
    virtual bool canPresentShareDialog(const LinkShareParams& params) = 0;
    virtual void presentShareDialog(const std::optional<Url>& link, DialogHandler handler) = 0;
    // The web dialog `dialog` (e.g. "feed") with its parameters, for the session.
    virtual void presentWebDialogModally(std::shared_ptr<Session> session, const std::string& dialog,
        const DialogParameters& parameters, WebDialogHandler handler)
        = 0;
};

} // namespace social
