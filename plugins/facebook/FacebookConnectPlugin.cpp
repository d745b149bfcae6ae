// SPDX-License-Identifier: MIT
#include "FacebookConnectPlugin.h"

#include "TRLCommandDelegate.h"
#include "TRLRuntime.h"
#include "platform/net/Url.h"
#include "sdk/social/DesktopSocialSdk.h"

#include <algorithm>
#include <fmt/format.h>

namespace trellis {

namespace {

// The fallback answer for errors that carry no text of their own.
constexpr const char* kTryAgainLater = "Error. Please try again later.";

// Every argument as text; none when one is not text.
std::optional<std::vector<std::string>> textList(const Value& list)
{
    // An empty array gives an empty list, not none. A single non-string item anywhere rejects the
    // whole list.
    std::vector<std::string> texts;
    if (!list.is_array())
        return std::nullopt;
    for (const auto& item : list) {
        if (!item.is_string())
            return std::nullopt;
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

// ["a", "b"] becomes "(a, b)"; an empty list becomes "()".
std::string joined(const std::vector<std::string>& names)
{
    std::string list;
    for (const auto& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return "(" + list + ")";
}

} // namespace

// The actions dereference `m_sdk` without a check, so `sdk` must be set.
FacebookConnectPlugin::FacebookConnectPlugin(
    TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView, std::shared_ptr<social::SocialSdk> sdk)
    : TRLPlugin(runtime, std::move(webView))
    , m_sdk(std::move(sdk))
{
    runtime.log().write("Init FacebookConnect Session");
}

FacebookConnectPlugin::~FacebookConnectPlugin() = default;

// The heap cell is shared by every copy of the factory, so the SDK created for the first plugin is
// the one later plugins from this table entry receive.
void FacebookConnectPlugin::registerClass(TRLPluginClassTable& table, std::shared_ptr<social::SocialSdk> sdk)
{
    // Without an SDK, the first plugin makes the desktop's, without dialogs,
    // from the bundle's Info.plist; later plugins share it.
    auto shared = std::make_shared<std::shared_ptr<social::SocialSdk>>(std::move(sdk));
    table.add<FacebookConnectPlugin>(
        "FacebookConnectPlugin", [shared](TRLRuntime& runtime, std::shared_ptr<platform::WebView> webView) {
            auto& platform = runtime.platform();
            if (!*shared) {
                *shared = std::make_shared<social::DesktopSocialSdk>(platform.mainLoop, platform.clock, platform.log,
                    social::DesktopSettings::fromInfoDictionary(
                        platform.bundle.infoDictionary(), platform.folders.library()),
                    nullptr);
            }
            return std::make_shared<FacebookConnectPlugin>(runtime, std::move(webView), *shared);
        });
}

// No login callback is pending at this point, so `sessionStateChanged` answers nothing for this
// opening.
void FacebookConnectPlugin::pluginInitialize()
{
    m_userid.clear();
    // Opens only when the SDK holds a cached token; no login is waiting, so
    // the opening answers nobody.
    m_sdk->openActiveSession({}, false, sessionHandler());
    observe(platform::kApplicationDidBecomeActiveNotification, nullptr,
        [this](const platform::Notification&) { applicationDidBecomeActive(); });
}

void FacebookConnectPlugin::handleOpenURL(const platform::Notification& notification)
{
    // The host and the in-app browser post URLs the page itself navigated
    // to; only another application's URL may carry a login answer.
    if (notification.sender != TRLApplicationOpenURLSender())
        return;
    // The pointer form of `any_cast` gives null for a payload that is not a URL, so such
    // notifications are ignored.
    if (const auto* url = std::any_cast<platform::Url>(&notification.object))
        m_sdk->activeSession()->handleOpenURL(*url);
}

const TRLPluginActionTable& FacebookConnectPlugin::actions() const
{
    // The table is built once and serves every instance.
    static const auto table = TRLPluginActionTable::of<FacebookConnectPlugin>({
        { "login", &FacebookConnectPlugin::login },
        { "logout", &FacebookConnectPlugin::logout },
        { "getLoginStatus", &FacebookConnectPlugin::getLoginStatus },
        { "getAccessToken", &FacebookConnectPlugin::getAccessToken },
        { "logEvent", &FacebookConnectPlugin::logEvent },
        { "logPurchase", &FacebookConnectPlugin::logPurchase },
        { "showDialog", &FacebookConnectPlugin::showDialog },
        { "graphApi", &FacebookConnectPlugin::graphApi },
    });
    return table;
}

// --- Plumbing --------------------------------------------------------------------------

std::weak_ptr<FacebookConnectPlugin> FacebookConnectPlugin::weakSelf()
{
    // Needs the plugin to be owned by a shared_ptr; it is only called from actions and handlers,
    // after construction.
    return std::static_pointer_cast<FacebookConnectPlugin>(shared_from_this());
}

// On the main thread the task runs inline, before the caller returns; from any other thread it is
// queued on the main loop.
void FacebookConnectPlugin::onMain(std::function<void()> task)
{
    auto& loop = runtime().platform().mainLoop;
    if (loop.isMainThread())
        task();
    else
        loop.post(std::move(task));
}

social::SessionStateHandler FacebookConnectPlugin::sessionHandler()
{
    // The weak pointer is locked on the SDK's thread. The owning copy then travels into the posted
    // task, so the plugin lives until the task has run.
    return [weak = weakSelf()](std::shared_ptr<social::Session> session, social::SessionState state,
               std::optional<social::Error> error) {
        auto self = weak.lock();
        if (!self)
            return;
        self->onMain([self, session = std::move(session), state, error = std::move(error)] {
            self->sessionStateChanged(session, state, error);
        });
    };
}

social::SessionRequestHandler FacebookConnectPlugin::permissionHandler()
{
    return [weak = weakSelf()](std::shared_ptr<social::Session> session, std::optional<social::Error> error) {
        auto self = weak.lock();
        if (!self)
            return;
        self->onMain([self, session = std::move(session), error = std::move(error)] {
            // The state is read from the session when the task runs on the main thread, not when
            // the SDK answered.
            self->sessionStateChanged(session, session->state(), error);
        });
    };
}

void FacebookConnectPlugin::send(const TRLPluginResult& result, const std::optional<std::string>& callbackId)
{
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, callbackId);
}

void FacebookConnectPlugin::sendError(const std::string& message, const std::optional<std::string>& callbackId)
{
    send(TRLPluginResult::messageAsString(TRLPluginResultStatusError, message), callbackId);
}

// --- Session and login ---------------------------------------------------------------------

void FacebookConnectPlugin::sessionStateChanged(
    std::shared_ptr<social::Session>, social::SessionState state, std::optional<social::Error> error)
{
    // Both closed states clear the token and the user id. An error-free open asks for the current
    // user, whose answer is handled by `meAnswered`. An extended token answers a pending login at
    // once with the known user id. Other states only go on to the error handling below.
    switch (state) {
    case social::SessionState::ClosedLoginFailed:
    case social::SessionState::Closed:
        m_sdk->activeSession()->closeAndClearTokenInformation();
        m_userid.clear();
        break;
    case social::SessionState::Open:
        if (!error) {
            m_sdk->startForMe([weak = weakSelf()](Value user, std::optional<social::Error> error) {
                auto self = weak.lock();
                if (!self)
                    return;
                self->onMain(
                    [self, user = std::move(user), error = std::move(error)] { self->meAnswered(user, error); });
            });
        }
        break;
    case social::SessionState::OpenTokenExtended:
        if (!error && m_loginCallbackId)
            send(TRLPluginResult::messageAsDictionary(TRLPluginResultStatusOK, responseObject()), m_loginCallbackId);
        break;
    default:
        break;
    }
    // The error check runs after the switch, so a closed state with an error both clears the
    // session and answers the login with the error.
    if (!error)
        return;
    runtime().log().format("FacebookConnect: the login failed: {}", error->description);
    // An error that asks to be shown but carries no text still ends the
    // login: the page must not wait for ever.
    auto message = errorMessage(*error).value_or(kTryAgainLater);
    if (m_loginCallbackId)
        sendError(message, m_loginCallbackId);
}

void FacebookConnectPlugin::meAnswered(const Value& user, const std::optional<social::Error>& error)
{
    if (error || !user.is_object() || !user.contains("id")) {
        runtime().log().format("FacebookConnect: the login failed: the user could not be read: {}",
            error ? error->description : std::string("the answer has no id"));
        m_userid.clear();
        // The login opened a session but cannot say who logged in: answer
        // it instead of leaving it waiting.
        if (m_loginCallbackId)
            sendError(kTryAgainLater, m_loginCallbackId);
        return;
    }
    const auto& id = user["id"];
    // A numeric id is stored as its JSON text, so 12345 becomes "12345".
    m_userid = id.is_string() ? id.get<std::string>() : id.dump();
    if (m_loginCallbackId)
        send(TRLPluginResult::messageAsDictionary(TRLPluginResultStatusOK, responseObject()), m_loginCallbackId);
}

// Checked in order: text meant for the user (none when that text is empty), then a reopen-session
// error, then cancellation, then the generic fallback.
std::optional<std::string> FacebookConnectPlugin::errorMessage(const social::Error& error)
{
    if (error.shouldNotifyUser) {
        if (error.userMessage.empty())
            return std::nullopt;
        return error.userMessage;
    }
    if (error.category == social::ErrorCategory::AuthenticationReopenSession) {
        const Value* level = error.parsedJSONResponse ? &*error.parsedJSONResponse : nullptr;
        // Walks `body`, then `error`, then `error_subcode` of the parsed response. Any missing
        // level or non-object leaves `level` null and gives the "no longer valid" message.
        for (const char* key : { "body", "error", "error_subcode" }) {
            if (!level || !level->is_object() || !level->contains(key)) {
                level = nullptr;
                break;
            }
            level = &(*level)[key];
        }
        bool removed = false;
        // The subcode may arrive as a number or as text. Text is read with `atoi`, so "458x"
        // counts as 458, and text that is not a number reads as 0.
        if (level && level->is_number())
            removed = level->get<double>() == 458;
        else if (level && level->is_string())
            removed = std::atoi(level->get<std::string>().c_str()) == 458;
        return removed ? "The app was removed. Please log in again."
                       : "Your current session is no longer valid. Please log in again.";
    }
    if (error.category == social::ErrorCategory::UserCancelled)
        return "Permission denied.";
    return kTryAgainLater;
}

bool FacebookConnectPlugin::isPublishPermission(std::string_view permission)
{
    // Prefixes decide most cases: "publish_actions" and "manage_pages" are publish permissions,
    // while "email" is a read permission.
    return permission.starts_with("publish") || permission.starts_with("manage") || permission == "ads_management"
        || permission == "create_event" || permission == "rsvp_event";
}

bool FacebookConnectPlugin::areAllPermissionsReadPermissions(const std::vector<std::string>& permissions)
{
    return std::none_of(permissions.begin(), permissions.end(), [](const auto& p) { return isPublishPermission(p); });
}

// A session that is not open yields only {"status":"unknown"}.
Value FacebookConnectPlugin::responseObject() const
{
    auto session = m_sdk->activeSession();
    Value status = Value::object();
    if (!session->isOpen()) {
        status["status"] = "unknown";
        return status;
    }
    // `expiresIn` is whole seconds left, formatted without decimals; for example, 1000.4 seconds
    // becomes "1000". It is "0" when there is no expiry date or the date has passed.
    std::string expiresIn = "0";
    if (auto expiration = session->expirationDate()) {
        double interval = *expiration - runtime().platform().clock.wallSeconds();
        if (interval > 0)
            expiresIn = fmt::format("{:.0f}", interval);
    }
    status["status"] = "connected";
    status["authResponse"] = Value {
        { "accessToken", session->accessToken() },
        { "expiresIn", expiresIn },
        { "secret", "..." },
        { "session_key", true },
        { "sig", "..." },
        { "userID", m_userid },
    };
    return status;
}

void FacebookConnectPlugin::login(const TRLInvokedUrlCommand& command)
{
    const auto& arguments = command.arguments();
    if (!arguments.is_array() || arguments.empty()) {
        sendError("No permissions specified at login", command.callbackId());
        return;
    }
    auto permissions = textList(arguments);
    if (!permissions) {
        sendError(kInvalidArguments, command.callbackId());
        return;
    }
    // The callback is stored before any branch, so every later error or answer for this login
    // reaches it.
    m_loginCallbackId = command.callbackId();

    auto session = m_sdk->activeSession();
    if (session->isOpen()) {
        bool publish = false;
        bool read = false;
        // Stops as soon as both kinds have been seen, since the mix is refused either way.
        for (const auto& permission : *permissions) {
            (isPublishPermission(permission) ? publish : read) = true;
            if (publish && read)
                break;
        }
        if (publish && read)
            sendError("Your app can't ask for both read and write permissions.", m_loginCallbackId);
        else if (publish)
            session->requestNewPublishPermissions(*permissions, social::DefaultAudience::Friends, permissionHandler());
        else
            session->requestNewReadPermissions(*permissions, permissionHandler());
        return;
    }
    // A closed session may only be opened with read permissions. The opening below passes `true`,
    // unlike the silent opening in `pluginInitialize`.
    if (!areAllPermissionsReadPermissions(*permissions)) {
        sendError("You can only ask for read permissions initially", m_loginCallbackId);
        return;
    }
    m_sdk->openActiveSession(*permissions, true, sessionHandler());
}

void FacebookConnectPlugin::logout(const TRLInvokedUrlCommand& command)
{
    // Answers OK even when the session was already closed.
    auto session = m_sdk->activeSession();
    if (session->isOpen())
        session->closeAndClearTokenInformation();
    send(TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), command.callbackId());
}

void FacebookConnectPlugin::getLoginStatus(const TRLInvokedUrlCommand& command)
{
    send(TRLPluginResult::messageAsDictionary(TRLPluginResultStatusOK, responseObject()), command.callbackId());
}

void FacebookConnectPlugin::getAccessToken(const TRLInvokedUrlCommand& command)
{
    auto session = m_sdk->activeSession();
    if (session->isOpen())
        send(TRLPluginResult::messageAsString(TRLPluginResultStatusOK, session->accessToken()), command.callbackId());
    else
        sendError("Session not open.", command.callbackId());
}

void FacebookConnectPlugin::applicationDidBecomeActive()
{
    m_sdk->appEvents().activateApp();
}

// --- App events ----------------------------------------------------------------------------

void FacebookConnectPlugin::logEvent(const TRLInvokedUrlCommand& command)
{
    const auto& arguments = command.arguments();
    const std::size_t count = arguments.is_array() ? arguments.size() : 0;
    auto name = command.argumentAtIndex(0);
    auto parameters = command.argumentAtIndex(1);
    auto valueToSum = command.argumentAtIndex(2);
    // The name must be text. Parameters, when given, must be an object. With three or more
    // arguments the third must be a number. For example, ["buy", {}, 9.99] takes the value-to-sum
    // form.
    if (count == 0 || !name || !name->is_string() || (parameters && !parameters->is_object())
        || (count >= 3 && (!valueToSum || !valueToSum->is_number()))) {
        sendError(kInvalidArguments, command.callbackId());
        return;
    }
    auto delegate = commandDelegate();
    // Without a command delegate, nothing is logged and nothing is answered.
    if (!delegate)
        return;
    // The task holds the command and the SDK, not the plugin: it touches no
    // field of the plugin off the main thread.
    delegate->runInBackground(
        [sdk = m_sdk, command, weakDelegate = std::weak_ptr<TRLCommandDelegate>(delegate), count] {
            auto name = command.argumentAtIndex(0)->get<std::string>();
            // A missing parameters argument defaults to an empty object. With a single argument it
            // is not used.
            auto parameters = command.argumentAtIndex(1, Value::object());
            auto& logger = sdk->appEvents();
            if (count == 1)
                logger.logEvent(name);
            else if (count == 2)
                logger.logEvent(name, parameters);
            else
                logger.logEvent(name, command.argumentAtIndex(2)->get<double>(), parameters);
            // The delegate is held weakly, so if it is gone by the time the background work ends,
            // the answer is dropped.
            if (auto delegate = weakDelegate.lock())
                delegate->sendPluginResult(
                    TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), command.callbackId());
        });
}

void FacebookConnectPlugin::logPurchase(const TRLInvokedUrlCommand& command)
{
    auto amount = command.argumentAtIndex(0);
    auto currency = command.argumentAtIndex(1);
    // The amount must be a number and the currency a non-empty string. The purchase is logged and
    // answered on the calling thread.
    if (!amount || !amount->is_number() || amount->is_boolean() || !currency || !currency->is_string()
        || currency->get<std::string>().empty()) {
        sendError(kInvalidArguments, command.callbackId());
        return;
    }
    m_sdk->appEvents().logPurchase(amount->get<double>(), currency->get<std::string>());
    send(TRLPluginResult::resultWithStatus(TRLPluginResultStatusOK), command.callbackId());
}

// --- Graph requests ----------------------------------------------------------------------------

void FacebookConnectPlugin::graphApi(const TRLInvokedUrlCommand& command)
{
    // Each request answers its own call, also while another is in flight.
    const std::optional<std::string> callbackId = command.callbackId();
    m_graphCallbackId = callbackId;
    auto path = command.argumentAtIndex(0);
    auto needed = command.argumentAtIndex(1);
    // Starts as an empty list, so when no permissions are named the path is called directly. A
    // named list with any non-text item is rejected.
    std::optional<std::vector<std::string>> neededNames = std::vector<std::string>();
    if (needed)
        neededNames = textList(*needed);
    if (!path || !path->is_string() || path->get<std::string>().empty() || !neededNames) {
        sendError(kInvalidArguments, callbackId);
        return;
    }

    auto session = m_sdk->activeSession();
    const auto granted = session->permissions();
    std::vector<std::string> missing;
    // Keeps the names not yet granted, in the page's order, duplicates included. Only these are
    // requested.
    for (const auto& name : *neededNames) {
        if (std::find(granted.begin(), granted.end(), name) == granted.end())
            missing.push_back(name);
    }
    if (missing.empty()) {
        makeGraphCall(path->get<std::string>(), callbackId);
        return;
    }
    session->requestNewReadPermissions(missing,
        [weak = weakSelf(), path = path->get<std::string>(), callbackId](
            std::shared_ptr<social::Session> session, std::optional<social::Error> error) {
            auto self = weak.lock();
            if (!self)
                return;
            // A refused permission request answers with the error's description, and the graph
            // call is not made.
            self->onMain([self, session = std::move(session), path, callbackId, error = std::move(error)] {
                if (error) {
                    self->sendError(error->description, callbackId);
                    return;
                }
                self->runtime().log().format("new permissions {}", joined(session->permissions()));
                self->makeGraphCall(path, callbackId);
            });
        });
}

std::string FacebookConnectPlugin::loggablePath(std::string_view path)
{
    // Cuts at the first "?" or "#", so "me/friends?fields=name" logs as "me/friends". A path with
    // neither is logged whole.
    return std::string(path.substr(0, path.find_first_of("?#")));
}

void FacebookConnectPlugin::makeGraphCall(const std::string& path, const std::optional<std::string>& callbackId)
{
    runtime().log().format("Graph Path = {}", loggablePath(path));
    // Each request captures its own callback id, so overlapping requests answer their own calls.
    m_sdk->startForGraphPath(path, [weak = weakSelf(), callbackId](Value result, std::optional<social::Error> error) {
        auto self = weak.lock();
        if (!self)
            return;
        self->onMain([self, callbackId, result = std::move(result), error = std::move(error)] {
            // The log gets the error's description, while the page gets its localized description.
            if (error) {
                self->runtime().log().format("FacebookConnect: the Graph request failed: {}", error->description);
                self->sendError(error->localizedDescription, callbackId);
            } else {
                self->send(TRLPluginResult::messageAsDictionary(TRLPluginResultStatusOK, result), callbackId);
            }
        });
    });
}

} // namespace trellis
