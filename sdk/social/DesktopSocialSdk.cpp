// SPDX-License-Identifier: MIT
#include "DesktopSocialSdk.h"

#include "DesktopSocialSdkCore.h"

namespace social {

namespace desktop {

Error makeError(ErrorCategory category, long code, std::string localized, std::string detail)
{
    Error error;
    error.code = code;
    error.category = category;
    // The description is built before localized is moved away; the detail is added in parentheses
    // only when it is non-empty. For example, "Login failed" with detail "timeout" gives "Login
    // failed (timeout)", while localizedDescription stays "Login failed".
    error.description = detail.empty() ? localized : localized + " (" + detail + ")";
    error.localizedDescription = std::move(localized);
    return error;
}

} // namespace desktop

// http is built from this->settings, the member, because the settings parameter has already been
// moved from; this works because settings is declared before http.
DesktopSocialSdk::Core::Core(platform::MainLoop& loop, const platform::Clock& clock, platform::Log& log,
    DesktopSettings settings, std::shared_ptr<WebDialogPresenter> presenter)
    : mainLoop(loop)
    , clock(clock)
    , log(log)
    , settings(std::move(settings))
    , presenter(std::move(presenter))
    , http(this->settings.http)
    , queue(std::make_unique<platform::ThreadWorkQueue>(2))
{
}

void DesktopSocialSdk::Core::setUserToken(std::string token)
{
    // The lock is needed because app events can read userToken from any thread.
    std::lock_guard lock(tokenMutex);
    userToken = std::move(token);
}

void DesktopSocialSdk::Core::post(std::function<void()> task)
{
    // The task holds the core weakly and checks stopping, so once the SDK is destroyed, or its
    // destructor has begun, posted tasks are dropped.
    mainLoop.post([weak = weak_from_this(), task = std::move(task)] {
        auto core = weak.lock();
        if (core && !core->stopping)
            task();
    });
}

void DesktopSocialSdk::Core::request(HttpRequest request, std::function<void(const HttpResult&)> done)
{
    queue->submit([weak = weak_from_this(), request = std::move(request), done = std::move(done)]() mutable {
        auto core = weak.lock();
        if (!core || core->stopping)
            return;
        // perform runs on a queue thread and receives the stopping flag; the result is then handed
        // to post, so done runs on the main thread and is dropped if the SDK is stopping.
        auto result = core->http.perform(std::move(request), &core->stopping);
        core->post([result = std::move(result), done = std::move(done)] { done(result); });
    });
}

std::optional<std::string> DesktopSocialSdk::Core::bearer() const
{
    // There is no bearer unless a session exists, is open and has a non-empty token.
    if (!session || !session->isOpen() || session->accessToken().empty())
        return std::nullopt;
    return session->accessToken();
}

DesktopSettings DesktopSettings::fromInfoDictionary(
    const platform::Value& info, const std::filesystem::path& dataFolder)
{
    DesktopSettings settings;
    auto text = [&](const char* key, std::string& into) {
        // Only string values of an object are taken; a missing key or a value of another type
        // keeps the default.
        if (info.is_object() && info.contains(key) && info[key].is_string())
            into = info[key].get<std::string>();
    };
    text("FacebookAppID", settings.appId);
    text("FacebookClientToken", settings.clientToken);
    text("FacebookRedirectURL", settings.redirectUrl);
    text("FacebookDialogBaseURL", settings.dialogBaseUrl);
    text("FacebookGraphBaseURL", settings.graphBaseUrl);
    // A bundle developed against a local stand-in of the service.
    if (info.is_object() && info.contains(kAllowLoopbackHttpKey) && info[kAllowLoopbackHttpKey].is_boolean())
        settings.http.allowLoopbackHttp = info[kAllowLoopbackHttpKey].get<bool>();
    // Adds a trailing slash so relative paths append beneath the base; for example, "api" becomes
    // "api/". An empty base stays empty.
    for (auto* base : { &settings.dialogBaseUrl, &settings.graphBaseUrl }) {
        if (!base->empty() && base->back() != '/')
            *base += '/';
    }
    // The cache path is always set here, so settings built this way always have a token cache in
    // dataFolder.
    settings.tokenCacheFile = dataFolder / "SocialSession.json";
    return settings;
}

DesktopSocialSdk::DesktopSocialSdk(platform::MainLoop& mainLoop, const platform::Clock& clock, platform::Log& log,
    DesktopSettings settings, std::shared_ptr<WebDialogPresenter> presenter)
    : m_core(std::make_shared<Core>(mainLoop, clock, log, std::move(settings), std::move(presenter)))
{
    if (m_core->settings.http.allowLoopbackHttp)
        log.write("Social SDK: plain http is allowed to 127.0.0.1, ::1 and localhost (FacebookAllowLoopbackHTTP); "
                  "every other address needs https.");
}

DesktopSocialSdk::~DesktopSocialSdk()
{
    // Ends the transfers in flight and joins the request threads; tasks
    // already posted find the SDK stopping and do nothing.
    m_core->stopping = true;
    // stopping is set before the queue is reset, so tasks that start during the join return at
    // once, and running perform calls can see the flag.
    m_core->queue.reset();
}

std::shared_ptr<Session> DesktopSocialSdk::activeSession()
{
    // The session is made lazily and is not opened here; it only becomes open through
    // openActiveSession.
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
    // The new session becomes the active one before it opens, so activeSession and bearer see it
    // even while its login dialog is up.
    m_core->session = session;
    return session->open(readPermissions, allowLoginUI, std::move(handler));
}

void DesktopSocialSdk::startForMe(RequestHandler handler)
{
    // A fixed Graph path that asks for only the id and name fields.
    m_core->graph("me?fields=id,name", std::move(handler));
}

void DesktopSocialSdk::startForGraphPath(const std::string& path, RequestHandler handler)
{
    m_core->graph(path, std::move(handler));
}

AppEventsLogger& DesktopSocialSdk::appEvents()
{
    // The core itself is the AppEventsLogger; the reference is valid at least as long as this SDK
    // object holds m_core.
    return *m_core;
}

} // namespace social
