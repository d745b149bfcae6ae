// SPDX-License-Identifier: MIT
// The desktop social SDK's requests to the service: Graph API calls and app
// events over HTTPS, and the errors their answers carry.
#include "DesktopSocialSdkCore.h"

#include <fmt/format.h>

namespace social {

using namespace desktop;

namespace desktop {

Error notAllowedBase(std::string_view which)
{
    // Code -1022 names which base URL was refused.
    auto error = makeError(ErrorCategory::Other, -1022, "The service address is not allowed.",
        fmt::format("the {} base URL is not https (plain http only to 127.0.0.1, ::1 or localhost, and only "
                    "with the Info.plist key FacebookAllowLoopbackHTTP true)", which));
    // The app's own settings are at fault, not the service: a login tells
    // the page so, as a Graph request does.
    error.shouldNotifyUser = true;
    // Copying the description into userMessage means the text shown to the user is the same one
    // the error reports.
    error.userMessage = error.localizedDescription;
    return error;
}

} // namespace desktop

namespace {

// The error of a request that got no answer.
Error httpError(const HttpResult& result)
{
    // Timeout maps to Retry -1001, too large to Server -1103, not allowed or too many redirects to
    // Other -1022, and cancelled to -999. Network, and the None case, fall through to Retry -1004.
    switch (result.failure) {
    case HttpFailure::TimedOut:
        return makeError(ErrorCategory::Retry, -1001, "The request timed out.", result.message);
    case HttpFailure::TooLarge:
        return makeError(ErrorCategory::Server, -1103, "The answer was too large.", result.message);
    case HttpFailure::NotAllowed:
    case HttpFailure::TooManyRedirects:
        return makeError(
            ErrorCategory::Other, -1022, "The request went to an address that is not allowed.", result.message);
    case HttpFailure::Cancelled:
        return makeError(ErrorCategory::Other, -999, "The request was cancelled.");
    case HttpFailure::Network:
    case HttpFailure::None:
        break;
    }
    return makeError(ErrorCategory::Retry, -1004, "The service could not be reached.", result.message);
}

} // namespace

void DesktopSocialSdk::Core::graph(const std::string& path, RequestHandler handler)
{
    auto base = Url::parse(settings.graphBaseUrl);
    // The base is checked before the path, so a disallowed base reports `notAllowedBase` rather
    // than an invalid path.
    if (!base || !http.allows(*base)) {
        post([handler] {
            handler(Value::object(), notAllowedBase("Graph"));
        });
        return;
    }
    auto url = graphUrl(path);
    if (!url) {
        post([handler] {
            handler(Value::object(), makeError(ErrorCategory::BadRequest, 100, "The Graph path is not valid."));
        });
        return;
    }
    HttpRequest request;
    request.url = url->absoluteString();
    // The Authorization header is sent only when a token is available. Otherwise the request goes
    // out without one.
    if (auto token = bearer())
        request.headers.emplace_back("Authorization", "Bearer " + *token);
    this->request(std::move(request), [handler](const HttpResult& result) {
        // Checked in order: transport failure, then an error in the answer (status 400 or above,
        // or an "error" object), then unreadable JSON.
        if (result.failure != HttpFailure::None) {
            handler(Value::object(), httpError(result));
            return;
        }
        if (auto error = errorFromAnswer(result.status, result.body)) {
            handler(Value::object(), std::move(error));
            return;
        }
        auto value = Value::parse(result.body, nullptr, false);
        if (value.is_discarded()) {
            handler(Value::object(), makeError(ErrorCategory::Server, -1017, "The answer could not be read."));
            return;
        }
        // A non-object answer such as an array is wrapped as {"data": value}, so the handler
        // always gets an object.
        handler(value.is_object() ? value : Value { { "data", value } }, std::nullopt);
    });
}

std::optional<Url> DesktopSocialSdk::Core::graphUrl(std::string path) const
{
    auto base = Url::parse(settings.graphBaseUrl);
    // Leading slashes are removed, so "/me" and "//me" both become "me" before being appended to
    // the base.
    path.erase(0, path.find_first_not_of('/'));
    auto url = Url::parse(settings.graphBaseUrl + platform::percentEscapeForUrl(path));
    // The result must keep the base's scheme, host and port and pass the allow check. A path that
    // changes the authority after escaping therefore gives no URL.
    if (!base || !url || !http.allows(*url) || url->schemeLowercased() != base->schemeLowercased()
        || url->host() != base->host() || url->port() != base->port())
        return std::nullopt;
    return url;
}

void DesktopSocialSdk::Core::send(Value event)
{
    // With no app id, events are dropped without any log.
    if (settings.appId.empty())
        return;
    std::string token;
    {
        // The user token is read under `tokenMutex`. When it is empty, the "appId|clientToken" app
        // token is used instead.
        std::lock_guard lock(tokenMutex);
        token = userToken;
    }
    if (token.empty() && !settings.clientToken.empty())
        token = settings.appId + "|" + settings.clientToken;
    if (token.empty()) {
        // Each distinct reason is logged only once per core, so a stream of events without a token
        // does not flood the log.
        logFailureOnce("Social SDK: app event not recorded: no user and no client token.");
        return;
    }
    // Refused before it is sent, naming the cause as a Graph request does.
    if (auto base = Url::parse(settings.graphBaseUrl); !base || !http.allows(*base)) {
        logFailureOnce("Social SDK: app event not recorded: " + notAllowedBase("Graph").description);
        return;
    }
    // The log time is whole seconds, truncated from the wall clock.
    event["_logTime"] = static_cast<long long>(clock.wallSeconds());
    HttpRequest request;
    request.method = "POST";
    // The app id is escaped as a query component before going into the "/activities" path.
    request.url = settings.graphBaseUrl + platform::percentEscapeQueryComponent(settings.appId) + "/activities";
    request.headers.emplace_back("Authorization", "Bearer " + token);
    // The event is sent as a one-element JSON array in custom_events, and both tracking flags are
    // always "0".
    request.body = HttpClient::formEncode(
        { { "event", "CUSTOM_APP_EVENTS" }, { "custom_events", Value::array({ event }).dump() },
            { "advertiser_tracking_enabled", "0" }, { "application_tracking_enabled", "0" } });
    // The weak reference drops results that arrive after the core is gone. A successful post is
    // silent.
    this->request(std::move(request), [weak = weak_from_this()](const HttpResult& result) {
        auto core = weak.lock();
        if (!core)
            return;
        if (result.failure != HttpFailure::None)
            core->logFailureOnce("Social SDK: app event not recorded: " + httpError(result).description);
        else if (auto error = errorFromAnswer(result.status, result.body))
            core->logFailureOnce("Social SDK: app event not recorded: " + error->description);
    });
}

void DesktopSocialSdk::Core::logFailureOnce(const std::string& line)
{
    {
        std::lock_guard lock(failureMutex);
        // `insert` returns false for a line that has already been logged, so each distinct line is
        // written once. The log write happens after the lock is released.
        if (!loggedFailures.insert(line).second)
            return;
    }
    log.format("{} (logged once per run)", line);
}

namespace {

// An app event: its parameters (when they are an object) and its name.
Value appEvent(const std::string& name, const Value& parameters)
{
    // Parameters that are not an object, such as an array or null, are discarded. `_eventName`
    // overwrites a parameter of the same name.
    Value event = parameters.is_object() ? parameters : Value::object();
    event["_eventName"] = name;
    return event;
}

} // namespace

void DesktopSocialSdk::Core::logEvent(const std::string& name)
{
    send(appEvent(name, Value::object()));
}

void DesktopSocialSdk::Core::logEvent(const std::string& name, const Value& parameters)
{
    send(appEvent(name, parameters));
}

void DesktopSocialSdk::Core::logEvent(const std::string& name, double valueToSum, const Value& parameters)
{
    auto event = appEvent(name, parameters);
    // Set after the parameters, so this replaces any `_valueToSum` the caller passed.
    event["_valueToSum"] = valueToSum;
    send(std::move(event));
}

void DesktopSocialSdk::Core::logPurchase(double amount, const std::string& currency)
{
    send(Value { { "_eventName", "fb_mobile_purchase" }, { "_valueToSum", amount }, { "fb_currency", currency } });
}

void DesktopSocialSdk::Core::activateApp()
{
    send(Value { { "_eventName", "fb_mobile_activate_app" } });
}

std::optional<Error> DesktopSocialSdk::errorFromAnswer(long status, const std::string& body)
{
    // Parsing does not throw: a body that is not JSON becomes a discarded value.
    auto parsed = Value::parse(body, nullptr, false);
    const bool hasError = parsed.is_object() && parsed.contains("error") && parsed["error"].is_object();
    // An answer is an error when the status is 400 or above, or when the body has an "error"
    // object. So a 200 with an error object is still an error.
    if (status < 400 && !hasError)
        return std::nullopt;
    const Value details = hasError ? parsed["error"] : Value::object();
    // A code may be a JSON number or a numeric string. Anything else, or a missing key, gives 0.
    auto number = [&](const char* key) -> long {
        if (!details.contains(key))
            return 0;
        const auto& value = details[key];
        if (value.is_number())
            return value.get<long>();
        return value.is_string() ? std::atol(value.get<std::string>().c_str()) : 0;
    };
    auto text = [&](const char* key) {
        return details.contains(key) && details[key].is_string() ? details[key].get<std::string>() : std::string();
    };
    const long code = number("code");
    const long subcode = number("error_subcode");

    Error error;
    // Without a code, the HTTP status becomes the code. A 503 with an empty body gives code 503 in
    // the Server category.
    error.code = code ? code : status;
    // The code checks run before the status fallback: code 190 with status 500 is
    // AuthenticationReopenSession. An unknown code with a status below 500 keeps `Error`'s default
    // category.
    if (code == 190 || code == 102)
        error.category = ErrorCategory::AuthenticationReopenSession;
    else if (code == 10 || (code >= 200 && code <= 299))
        error.category = ErrorCategory::Permissions;
    else if (code == 4 || code == 17 || code == 32 || code == 341 || code == 613)
        error.category = ErrorCategory::Throttling;
    else if (code == 1 || code == 2 || (details.contains("is_transient") && details["is_transient"] == true))
        error.category = ErrorCategory::Retry;
    else if (code == 100)
        error.category = ErrorCategory::BadRequest;
    else if (status >= 500)
        error.category = ErrorCategory::Server;
    error.userMessage = text("error_user_msg");
    // The user is to be notified only when the service supplied a user-facing message.
    error.shouldNotifyUser = !error.userMessage.empty();
    error.localizedDescription = text("message");
    if (error.localizedDescription.empty())
        error.localizedDescription = "The service answered with HTTP status " + std::to_string(status) + ".";
    // With code 190, subcode 5, type T and message M this reads "Graph error 190/5 (T): M".
    // Without a subcode, the "/5" part is left out.
    error.description = "Graph error " + std::to_string(code) + (subcode ? "/" + std::to_string(subcode) : "") + " ("
        + text("type") + "): " + error.localizedDescription;
    // The status and body are kept, with the body as the raw string when it is not JSON.
    error.parsedJSONResponse = Value { { "code", status }, { "body", parsed.is_discarded() ? Value(body) : parsed } };
    return error;
}

} // namespace social
