// SPDX-License-Identifier: MIT
#include "DesktopSocialSdk.h"

#include "platform/loop/ThreadWorkQueue.h"

#include <algorithm>
#include <fmt/format.h>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace social {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr long kUserCancelledDialogCode = 4201;

Error makeError(ErrorCategory category, long code, std::string localized, std::string detail = {})
{
    Error error;
    error.code = code;
    error.category = category;
    error.description = detail.empty() ? localized : localized + " (" + detail + ")";
    error.localizedDescription = std::move(localized);
    return error;
}

// A service base URL (from the settings) that requests may not go to.
Error notAllowedBase(std::string_view which)
{
    return makeError(ErrorCategory::Other, -1022, "The service address is not allowed.",
        fmt::format("the {} base URL is not https (plain http only to the loopback, where allowed)", which));
}

Error httpError(const HttpResult& result)
{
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

std::string lookup(const Fields& fields, std::string_view name)
{
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    return {};
}

bool has(const Fields& fields, std::string_view name)
{
    return std::any_of(fields.begin(), fields.end(), [&](const auto& field) { return field.first == name; });
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

std::string joinList(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

// The fields of a redirect: its fragment's and its query's.
Fields redirectFields(const Url& url)
{
    Fields fields = DesktopSocialSdk::parseForm(url.fragment().value_or(""));
    auto query = DesktopSocialSdk::parseForm(url.query().value_or(""));
    fields.insert(fields.end(), query.begin(), query.end());
    return fields;
}

// Whether the redirect's first "access_token" (fragment before query, as
// `redirectFields` orders them) has escapes that decode: the form reader
// keeps the raw text of a value that does not.
bool tokenEscapesDecode(const Url& url)
{
    for (const auto& part : { url.fragment(), url.query() }) {
        std::string_view text = part ? std::string_view(*part) : std::string_view();
        while (!text.empty()) {
            const auto end = text.find('&');
            const auto piece = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            const auto equals = piece.find('=');
            const auto name = piece.substr(0, equals);
            if (platform::percentDecode(name).value_or(std::string(name)) != "access_token")
                continue;
            const auto value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
            return platform::percentDecode(value).has_value();
        }
    }
    return true;
}

// A URL is the redirect when it is the redirect URL, whatever its query and fragment.
std::string withoutQuery(std::string_view text)
{
    return std::string(text.substr(0, text.find_first_of("?#")));
}

bool isDialogName(const std::string& name)
{
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '.';
    });
}

} // namespace

using Grant = DesktopSocialSdk::Grant;

class DesktopSession;

// The SDK's state, shared with its sessions, its request threads and the
// tasks it posts (which hold it weakly and do nothing once it is gone).
struct DesktopSocialSdk::Core : public std::enable_shared_from_this<Core>, public AppEventsLogger {
    Core(platform::MainLoop& loop, const platform::Clock& clock, platform::Log& log, DesktopSettings settings,
        std::shared_ptr<WebDialogPresenter> presenter)
        : mainLoop(loop)
        , clock(clock)
        , log(log)
        , settings(std::move(settings))
        , presenter(std::move(presenter))
        , http(this->settings.http)
        , queue(std::make_unique<platform::ThreadWorkQueue>(2))
    {
    }

    platform::MainLoop& mainLoop;
    const platform::Clock& clock;
    platform::Log& log;
    const DesktopSettings settings;
    const std::shared_ptr<WebDialogPresenter> presenter;
    const HttpClient http;
    std::atomic<bool> stopping { false };
    std::unique_ptr<platform::ThreadWorkQueue> queue;
    std::shared_ptr<DesktopSession> session; // main thread

    // The token app events go with (any thread).
    std::mutex tokenMutex;
    std::string userToken;

    void setUserToken(std::string token)
    {
        std::lock_guard lock(tokenMutex);
        userToken = std::move(token);
    }

    // Runs the task on a later turn of the main loop while the SDK lives.
    void post(std::function<void()> task)
    {
        mainLoop.post([weak = weak_from_this(), task = std::move(task)] {
            auto core = weak.lock();
            if (core && !core->stopping)
                task();
        });
    }

    // Runs the request on the SDK's threads; `done` gets its result on the main thread.
    void request(HttpRequest request, std::function<void(const HttpResult&)> done)
    {
        queue->submit([weak = weak_from_this(), request = std::move(request), done = std::move(done)]() mutable {
            auto core = weak.lock();
            if (!core || core->stopping)
                return;
            auto result = core->http.perform(std::move(request), &core->stopping);
            core->post([result = std::move(result), done = std::move(done)] { done(result); });
        });
    }

    std::optional<std::string> bearer() const;

    // --- Graph ------------------------------------------------------------------------
    void graph(const std::string& path, RequestHandler handler)
    {
        auto base = Url::parse(settings.graphBaseUrl);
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
        if (auto token = bearer())
            request.headers.emplace_back("Authorization", "Bearer " + *token);
        this->request(std::move(request), [handler](const HttpResult& result) {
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
            handler(value.is_object() ? value : Value { { "data", value } }, std::nullopt);
        });
    }

    // The Graph URL of a path; none when the path would leave the Graph base.
    std::optional<Url> graphUrl(std::string path) const
    {
        auto base = Url::parse(settings.graphBaseUrl);
        path.erase(0, path.find_first_not_of('/'));
        auto url = Url::parse(settings.graphBaseUrl + platform::percentEscapeForUrl(path));
        if (!base || !url || !http.allows(*url) || url->schemeLowercased() != base->schemeLowercased()
            || url->host() != base->host() || url->port() != base->port())
            return std::nullopt;
        return url;
    }

    // --- Dialogs ------------------------------------------------------------------------
    std::optional<Url> dialogUrl(const std::string& dialog, Fields fields) const
    {
        fields.insert(fields.begin(), { { "app_id", settings.appId }, { "redirect_uri", settings.redirectUrl } });
        fields.emplace_back("display", "popup");
        return Url::parse(settings.dialogBaseUrl + "dialog/" + dialog + "?" + HttpClient::formEncode(fields));
    }

    // Shows a dialog page; `done` gets the outcome, or an error when it cannot show.
    void showDialog(std::optional<Url> url,
        std::function<void(std::optional<WebDialogPresenter::Outcome>, std::optional<Error>)> done)
    {
        std::optional<Error> refusal;
        if (!presenter)
            refusal = makeError(ErrorCategory::Other, -1, "There is no window to show the dialog in.");
        else if (!url || !http.allows(*url))
            refusal = notAllowedBase("dialog");
        if (refusal) {
            post([done, refusal = *refusal] { done(std::nullopt, refusal); });
            return;
        }
        const std::string redirect = withoutQuery(settings.redirectUrl);
        auto isRedirect
            = [redirect](const Url& candidate) { return withoutQuery(candidate.absoluteString()) == redirect; };
        bool shown = presenter->present(
            *url, isRedirect, [weak = weak_from_this(), done](WebDialogPresenter::Outcome outcome) {
                auto core = weak.lock();
                if (core && !core->stopping)
                    done(std::move(outcome), std::nullopt);
            });
        if (!shown) {
            post([done] { done(std::nullopt, makeError(ErrorCategory::Other, -2, "Another dialog is showing.")); });
        }
    }

    // The login dialog for `permissions`.
    void showLogin(const std::vector<std::string>& permissions, bool rerequest,
        std::function<void(std::optional<Grant>, std::optional<Error>)> done)
    {
        Fields fields { { "client_id", settings.appId }, { "redirect_uri", settings.redirectUrl },
            { "response_type", "token,granted_scopes" }, { "scope", joinList(permissions) }, { "display", "popup" } };
        if (rerequest)
            fields.emplace_back("auth_type", "rerequest");
        auto url = Url::parse(settings.dialogBaseUrl + "dialog/oauth?" + HttpClient::formEncode(fields));
        showDialog(url, [this, done](std::optional<WebDialogPresenter::Outcome> outcome, std::optional<Error> error) {
            if (error)
                return done(std::nullopt, std::move(error));
            using Kind = WebDialogPresenter::Outcome::Kind;
            if (outcome->kind == Kind::Closed)
                return done(std::nullopt, makeError(ErrorCategory::UserCancelled, 4201, "The login was cancelled."));
            if (outcome->kind == Kind::Failed || !outcome->url)
                return done(std::nullopt,
                    makeError(ErrorCategory::Retry, -1004, "The login page could not be loaded.", outcome->message));
            auto read = readLoginRedirect(*outcome->url, clock.wallSeconds());
            if (auto* grant = std::get_if<Grant>(&read))
                return done(std::move(*grant), std::nullopt);
            return done(std::nullopt, std::get<Error>(std::move(read)));
        });
    }

    // --- Token cache ----------------------------------------------------------------------
    std::optional<Grant> loadCache() const
    {
        if (settings.tokenCacheFile.empty())
            return std::nullopt;
        std::ifstream file(settings.tokenCacheFile);
        if (!file)
            return std::nullopt;
        std::stringstream text;
        text << file.rdbuf();
        auto cached = Value::parse(text.str(), nullptr, false);
        if (!cached.is_object() || cached.value("appId", Value()) != settings.appId || !cached.contains("accessToken")
            || !cached["accessToken"].is_string() || cached["accessToken"].get<std::string>().empty())
            return std::nullopt;
        Grant grant;
        grant.token = cached["accessToken"].get<std::string>();
        if (cached.contains("expirationDate") && cached["expirationDate"].is_number()) {
            grant.expiration = cached["expirationDate"].get<double>();
            if (*grant.expiration <= clock.wallSeconds())
                return std::nullopt;
        }
        std::vector<std::string> permissions;
        for (const auto& item : cached.value("permissions", Value::array())) {
            if (item.is_string())
                permissions.push_back(item.get<std::string>());
        }
        grant.scopes = permissions;
        return grant;
    }

    void saveCache(const std::string& token, std::optional<double> expiration, const std::vector<std::string>& granted)
    {
        if (settings.tokenCacheFile.empty())
            return;
        Value cached { { "appId", settings.appId }, { "accessToken", token }, { "permissions", granted } };
        if (expiration)
            cached["expirationDate"] = *expiration;
        const auto text = cached.dump();
        const auto file = settings.tokenCacheFile;
        const auto temporary = file.string() + ".new";
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        // Readable by the owner only, from the moment it exists.
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool written = fd >= 0 && ::fchmod(fd, 0600) == 0
            && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
            std::filesystem::remove(temporary, ignored);
            log.write("Social SDK: the session could not be cached.");
        }
    }

    void clearCache()
    {
        std::error_code ignored;
        if (!settings.tokenCacheFile.empty())
            std::filesystem::remove(settings.tokenCacheFile, ignored);
    }

    // --- App events (any thread) ------------------------------------------------------------
    void send(Value event)
    {
        if (settings.appId.empty())
            return;
        std::string token;
        {
            std::lock_guard lock(tokenMutex);
            token = userToken;
        }
        if (token.empty() && !settings.clientToken.empty())
            token = settings.appId + "|" + settings.clientToken;
        if (token.empty()) {
            log.write("Social SDK: app event not sent: no user and no client token.");
            return;
        }
        event["_logTime"] = static_cast<long long>(clock.wallSeconds());
        HttpRequest request;
        request.method = "POST";
        request.url = settings.graphBaseUrl + platform::percentEscapeQueryComponent(settings.appId) + "/activities";
        request.headers.emplace_back("Authorization", "Bearer " + token);
        request.body = HttpClient::formEncode(
            { { "event", "CUSTOM_APP_EVENTS" }, { "custom_events", Value::array({ event }).dump() },
                { "advertiser_tracking_enabled", "0" }, { "application_tracking_enabled", "0" } });
        this->request(std::move(request), [weak = weak_from_this()](const HttpResult& result) {
            auto core = weak.lock();
            if (!core)
                return;
            if (result.failure != HttpFailure::None)
                core->log.format("Social SDK: app event not recorded: {}", httpError(result).description);
            else if (auto error = errorFromAnswer(result.status, result.body))
                core->log.format("Social SDK: app event not recorded: {}", error->description);
        });
    }

    static Value withParameters(const std::string& name, const Value& parameters)
    {
        Value event = parameters.is_object() ? parameters : Value::object();
        event["_eventName"] = name;
        return event;
    }

    void logEvent(const std::string& name) override { send(withParameters(name, Value::object())); }
    void logEvent(const std::string& name, const Value& parameters) override { send(withParameters(name, parameters)); }
    void logEvent(const std::string& name, double valueToSum, const Value& parameters) override
    {
        auto event = withParameters(name, parameters);
        event["_valueToSum"] = valueToSum;
        send(std::move(event));
    }
    void logPurchase(double amount, const std::string& currency) override
    {
        send(Value { { "_eventName", "fb_mobile_purchase" }, { "_valueToSum", amount }, { "fb_currency", currency } });
    }
    void activateApp() override { send(Value { { "_eventName", "fb_mobile_activate_app" } }); }
};

class DesktopSession final : public Session, public std::enable_shared_from_this<DesktopSession> {
public:
    explicit DesktopSession(std::weak_ptr<DesktopSocialSdk::Core> core)
        : m_core(std::move(core))
    {
    }

    SessionState state() const override { return m_state; }
    std::string accessToken() const override { return m_token; }
    std::optional<double> expirationDate() const override { return m_expiration; }
    std::vector<std::string> permissions() const override { return m_permissions; }

    void closeAndClearTokenInformation() override
    {
        const bool wasClosed = m_state == SessionState::Closed || m_state == SessionState::ClosedLoginFailed;
        forget();
        m_state = SessionState::Closed;
        auto core = m_core.lock();
        if (!core)
            return;
        core->clearCache();
        core->setUserToken({});
        if (!wasClosed && m_handler) {
            core->post([self = shared_from_this(), handler = m_handler] {
                handler(self, SessionState::Closed, std::nullopt);
            });
        }
    }

    void requestNewReadPermissions(std::vector<std::string> permissions, SessionRequestHandler handler) override
    {
        reauthorize(std::move(permissions), std::move(handler));
    }

    void requestNewPublishPermissions(
        std::vector<std::string> permissions, DefaultAudience, SessionRequestHandler handler) override
    {
        reauthorize(std::move(permissions), std::move(handler));
    }

    // The desktop's dialogs answer through their window, not through URLs
    // opened by other applications.
    bool handleOpenURL(const Url&) override { return false; }

    // The handler that hears the session's changes from now on.
    void replaceHandler(SessionStateHandler handler) { m_handler = std::move(handler); }

    // Opens the session: from the cache, or (when allowed) through the login dialog.
    bool open(const std::vector<std::string>& permissions, bool allowLoginUI, SessionStateHandler handler)
    {
        m_handler = std::move(handler);
        auto core = m_core.lock();
        if (auto cached = core->loadCache()) {
            m_state = SessionState::CreatedTokenLoaded;
            grant(*cached, {}, SessionState::Open);
            return true;
        }
        if (!allowLoginUI)
            return false;
        m_state = SessionState::CreatedOpening;
        core->showLogin(permissions, false,
            [self = shared_from_this(), permissions](std::optional<Grant> grant, std::optional<Error> error) {
                if (self->m_state != SessionState::CreatedOpening)
                    return; // closed meanwhile
                if (error) {
                    self->forget();
                    self->m_state = SessionState::ClosedLoginFailed;
                    if (self->m_handler)
                        self->m_handler(self, SessionState::ClosedLoginFailed, std::move(error));
                    return;
                }
                self->grant(*grant, permissions, SessionState::Open);
            });
        return false;
    }

private:
    void forget()
    {
        m_token.clear();
        m_expiration.reset();
        m_permissions.clear();
    }

    // Takes a token and reports `state` (on a later turn).
    void grant(const Grant& grant, const std::vector<std::string>& asked, SessionState state)
    {
        auto core = m_core.lock();
        if (!core)
            return;
        m_token = grant.token;
        m_expiration = grant.expiration;
        if (grant.scopes) {
            m_permissions = *grant.scopes;
        } else {
            for (const auto& permission : asked) {
                if (std::find(m_permissions.begin(), m_permissions.end(), permission) == m_permissions.end())
                    m_permissions.push_back(permission);
            }
        }
        m_state = state;
        core->saveCache(m_token, m_expiration, m_permissions);
        core->setUserToken(m_token);
        if (state == SessionState::Open && m_handler) {
            core->post([self = shared_from_this(), handler = m_handler, state] { handler(self, state, std::nullopt); });
        }
    }

    void reauthorize(std::vector<std::string> permissions, SessionRequestHandler handler)
    {
        auto core = m_core.lock();
        if (!core)
            return;
        if (!isOpen()) {
            core->post([self = shared_from_this(), handler] {
                handler(self, makeError(ErrorCategory::Other, -3, "The session is not open."));
            });
            return;
        }
        core->showLogin(permissions, true,
            [self = shared_from_this(), permissions, handler](std::optional<Grant> grant, std::optional<Error> error) {
                if (!self->isOpen()) {
                    handler(self, makeError(ErrorCategory::Other, -3, "The session is not open."));
                    return;
                }
                if (!error)
                    self->grant(*grant, permissions, SessionState::OpenTokenExtended);
                handler(self, std::move(error));
            });
    }

    std::weak_ptr<DesktopSocialSdk::Core> m_core;
    SessionState m_state { SessionState::Created };
    std::string m_token;
    std::optional<double> m_expiration;
    std::vector<std::string> m_permissions;
    SessionStateHandler m_handler;
};

DesktopSettings DesktopSettings::fromInfoDictionary(
    const platform::Value& info, const std::filesystem::path& dataFolder)
{
    DesktopSettings settings;
    auto text = [&](const char* key, std::string& into) {
        if (info.is_object() && info.contains(key) && info[key].is_string())
            into = info[key].get<std::string>();
    };
    text("FacebookAppID", settings.appId);
    text("FacebookClientToken", settings.clientToken);
    text("FacebookRedirectURL", settings.redirectUrl);
    text("FacebookDialogBaseURL", settings.dialogBaseUrl);
    text("FacebookGraphBaseURL", settings.graphBaseUrl);
    for (auto* base : { &settings.dialogBaseUrl, &settings.graphBaseUrl }) {
        if (!base->empty() && base->back() != '/')
            *base += '/';
    }
    settings.tokenCacheFile = dataFolder / "SocialSession.json";
    return settings;
}

DesktopSocialSdk::DesktopSocialSdk(platform::MainLoop& mainLoop, const platform::Clock& clock, platform::Log& log,
    DesktopSettings settings, std::shared_ptr<WebDialogPresenter> presenter)
    : m_core(std::make_shared<Core>(mainLoop, clock, log, std::move(settings), std::move(presenter)))
{
}

DesktopSocialSdk::~DesktopSocialSdk()
{
    // Ends the transfers in flight and joins the request threads; tasks
    // already posted find the SDK stopping and do nothing.
    m_core->stopping = true;
    m_core->queue.reset();
}

std::shared_ptr<Session> DesktopSocialSdk::activeSession()
{
    if (!m_core->session)
        m_core->session = std::make_shared<DesktopSession>(m_core);
    return m_core->session;
}

bool DesktopSocialSdk::openActiveSession(
    const std::vector<std::string>& readPermissions, bool allowLoginUI, SessionStateHandler handler)
{
    // One login dialog at a time. An opening while the dialog of the active
    // session is up joins it: that session stays active (the token it gets
    // is the one requests use) and the newest handler hears how it ends.
    if (m_core->session && m_core->session->state() == SessionState::CreatedOpening) {
        m_core->log.write("Social SDK: a login dialog is already showing; the new login waits for it.");
        m_core->session->replaceHandler(std::move(handler));
        return false;
    }
    auto session = std::make_shared<DesktopSession>(m_core);
    m_core->session = session;
    return session->open(readPermissions, allowLoginUI, std::move(handler));
}

void DesktopSocialSdk::startForMe(RequestHandler handler)
{
    m_core->graph("me?fields=id,name", std::move(handler));
}

void DesktopSocialSdk::startForGraphPath(const std::string& path, RequestHandler handler)
{
    m_core->graph(path, std::move(handler));
}

AppEventsLogger& DesktopSocialSdk::appEvents()
{
    return *m_core;
}

std::optional<std::string> DesktopSocialSdk::Core::bearer() const
{
    if (!session || !session->isOpen() || session->accessToken().empty())
        return std::nullopt;
    return session->accessToken();
}

namespace {

bool isWebLink(const std::optional<Url>& link)
{
    if (!link)
        return false;
    auto scheme = link->schemeLowercased();
    return (scheme == "https" || scheme == "http") && link->host() && !link->host()->empty();
}

// The end of a message or share dialog as its result dictionary.
void finishLinkDialog(
    std::optional<WebDialogPresenter::Outcome> outcome, std::optional<Error> error, const DialogHandler& handler)
{
    using Kind = WebDialogPresenter::Outcome::Kind;
    if (error)
        return handler(Value::object(), std::move(error));
    if (outcome->kind == Kind::Closed)
        return handler(Value { { "completionGesture", "cancel" } }, std::nullopt);
    if (outcome->kind == Kind::Failed || !outcome->url)
        return handler(Value::object(),
            makeError(ErrorCategory::Retry, -1004, "The dialog could not be loaded.", outcome->message));
    auto fields = redirectFields(*outcome->url);
    if (has(fields, "error_code")) {
        if (std::atol(lookup(fields, "error_code").c_str()) == kUserCancelledDialogCode)
            return handler(Value { { "completionGesture", "cancel" } }, std::nullopt);
        return handler(Value::object(),
            makeError(ErrorCategory::Other, std::atol(lookup(fields, "error_code").c_str()), "The dialog failed.",
                lookup(fields, "error_message")));
    }
    Value results { { "didComplete", true }, { "completionGesture", "post" } };
    for (const auto& [name, value] : fields)
        results[name] = value;
    handler(results, std::nullopt);
}

} // namespace

bool DesktopSocialSdk::canPresentMessageDialog(const LinkShareParams& params)
{
    return m_core->presenter && isWebLink(params.link);
}

void DesktopSocialSdk::presentMessageDialog(const std::optional<Url>& link, DialogHandler handler)
{
    auto url = m_core->dialogUrl("send", { { "link", link ? link->absoluteString() : "" } });
    m_core->showDialog(url, [handler](auto outcome, auto error) { finishLinkDialog(outcome, error, handler); });
}

bool DesktopSocialSdk::canPresentShareDialog(const LinkShareParams& params)
{
    return m_core->presenter && isWebLink(params.link);
}

void DesktopSocialSdk::presentShareDialog(const std::optional<Url>& link, DialogHandler handler)
{
    auto url = m_core->dialogUrl("share", { { "href", link ? link->absoluteString() : "" } });
    m_core->showDialog(url, [handler](auto outcome, auto error) { finishLinkDialog(outcome, error, handler); });
}

void DesktopSocialSdk::presentWebDialogModally(
    std::shared_ptr<Session>, const std::string& dialog, const DialogParameters& parameters, WebDialogHandler handler)
{
    using Kind = WebDialogPresenter::Outcome::Kind;
    std::optional<Url> url;
    if (isDialogName(dialog))
        url = m_core->dialogUrl(dialog, parameters);
    if (!url) {
        m_core->post([handler] {
            handler(WebDialogResult::NotCompleted, std::nullopt,
                makeError(ErrorCategory::BadRequest, 100, "The dialog name is not valid."));
        });
        return;
    }
    m_core->showDialog(url, [handler](std::optional<WebDialogPresenter::Outcome> outcome, std::optional<Error> error) {
        if (error)
            return handler(WebDialogResult::NotCompleted, std::nullopt, std::move(error));
        if (outcome->kind == Kind::Closed)
            return handler(WebDialogResult::NotCompleted, std::nullopt, std::nullopt);
        if (outcome->kind == Kind::Failed || !outcome->url)
            return handler(WebDialogResult::NotCompleted, std::nullopt,
                makeError(ErrorCategory::Retry, -1004, "The dialog could not be loaded.", outcome->message));
        auto fields = redirectFields(*outcome->url);
        if (has(fields, "error_code")) {
            const long code = std::atol(lookup(fields, "error_code").c_str());
            if (code == kUserCancelledDialogCode)
                return handler(WebDialogResult::NotCompleted, outcome->url, std::nullopt);
            return handler(WebDialogResult::NotCompleted, outcome->url,
                makeError(ErrorCategory::Other, code, "The dialog failed.", lookup(fields, "error_message")));
        }
        handler(WebDialogResult::Completed, outcome->url, std::nullopt);
    });
}

std::optional<Error> DesktopSocialSdk::errorFromAnswer(long status, const std::string& body)
{
    auto parsed = Value::parse(body, nullptr, false);
    const bool hasError = parsed.is_object() && parsed.contains("error") && parsed["error"].is_object();
    if (status < 400 && !hasError)
        return std::nullopt;
    const Value details = hasError ? parsed["error"] : Value::object();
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
    error.code = code ? code : status;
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
    error.shouldNotifyUser = !error.userMessage.empty();
    error.localizedDescription = text("message");
    if (error.localizedDescription.empty())
        error.localizedDescription = "The service answered with HTTP status " + std::to_string(status) + ".";
    error.description = "Graph error " + std::to_string(code) + (subcode ? "/" + std::to_string(subcode) : "") + " ("
        + text("type") + "): " + error.localizedDescription;
    error.parsedJSONResponse = Value { { "code", status }, { "body", parsed.is_discarded() ? Value(body) : parsed } };
    return error;
}

std::variant<DesktopSocialSdk::Grant, Error> DesktopSocialSdk::readLoginRedirect(const Url& url, double now)
{
    auto fields = redirectFields(url);
    if (auto token = lookup(fields, "access_token"); !token.empty()) {
        // A token goes into an Authorization header and the cache file: only
        // printable ASCII whose escapes decode can be one.
        const bool readable = tokenEscapesDecode(url) && std::all_of(token.begin(), token.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
        if (!readable)
            return makeError(ErrorCategory::Other, -1017, "The login failed.", "the access token could not be read");
        Grant grant;
        grant.token = std::move(token);
        const double expiresIn = std::atof(lookup(fields, "expires_in").c_str());
        if (expiresIn > 0 && std::isfinite(expiresIn))
            grant.expiration = now + expiresIn;
        if (has(fields, "granted_scopes"))
            grant.scopes = splitList(lookup(fields, "granted_scopes"));
        return grant;
    }
    if (lookup(fields, "error") == "access_denied" || lookup(fields, "error_reason") == "user_denied")
        return makeError(ErrorCategory::UserCancelled, kUserCancelledDialogCode, "The login was declined.");
    auto description = lookup(fields, "error_description");
    return makeError(ErrorCategory::Other, std::atol(lookup(fields, "error_code").c_str()), "The login failed.",
        description.empty() ? lookup(fields, "error") : description);
}

std::vector<std::pair<std::string, std::string>> DesktopSocialSdk::parseForm(std::string_view text)
{
    Fields fields;
    while (!text.empty()) {
        auto end = text.find('&');
        auto piece = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (piece.empty())
            continue;
        auto equals = piece.find('=');
        auto name = piece.substr(0, equals);
        auto value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        fields.emplace_back(platform::percentDecode(name).value_or(std::string(name)),
            platform::percentDecode(value).value_or(std::string(value)));
    }
    return fields;
}

} // namespace social
