// SPDX-License-Identifier: MIT
#include "FakeSocialSdk.h"

#include <utility>

namespace social {

namespace {

// Removes and returns the oldest entry, so answers match requests first-in, first-out. The vector
// must not be empty.
template <typename T> T takeFirst(std::vector<T>& items)
{
    T item = std::move(items.front());
    items.erase(items.begin());
    return item;
}

} // namespace

void FakeSession::closeAndClearTokenInformation()
{
    // Every call is counted and clears the token data, but Closed is reported only when the
    // session was not already closed.
    ++closeCount;
    token.clear();
    expiration.reset();
    granted.clear();
    // Closing a closed session changes nothing and reports nothing.
    bool wasClosed = currentState == SessionState::Closed || currentState == SessionState::ClosedLoginFailed;
    currentState = SessionState::Closed;
    if (!wasClosed && stateHandler && m_sdk) {
        // The shared pointer is taken from the SDK through `m_sdk`, the back-pointer set in the
        // constructor.
        auto self = std::static_pointer_cast<FakeSession>(m_sdk->session);
        m_sdk->deliver([handler = stateHandler, self] { handler(self, SessionState::Closed, std::nullopt); });
    }
}

void FakeSession::requestNewReadPermissions(std::vector<std::string> permissions, SessionRequestHandler handler)
{
    // Requests are queued. `finishPermissionRequest` answers the most recent one and does not
    // remove it.
    permissionRequests.push_back({ std::move(permissions), false, DefaultAudience::None, std::move(handler) });
}

void FakeSession::requestNewPublishPermissions(
    std::vector<std::string> permissions, DefaultAudience audience, SessionRequestHandler handler)
{
    permissionRequests.push_back({ std::move(permissions), true, audience, std::move(handler) });
}

bool FakeSession::handleOpenURL(const Url& url)
{
    // Records each URL and always reports it as handled.
    openedUrls.push_back(url.absoluteString());
    return true;
}

FakeSocialSdk::FakeSocialSdk()
    : session(std::make_shared<FakeSession>())
{
    // The back-pointer lets the session deliver callbacks, such as its Closed notice, through
    // `deliver`.
    session->m_sdk = this;
}

bool FakeSocialSdk::openActiveSession(
    const std::vector<std::string>& readPermissions, bool allowLoginUI, SessionStateHandler handler)
{
    // Every open is recorded and replaces the session's handler. Only a set `cachedToken` opens
    // the session, delivers Open and returns true.
    opens.push_back({ readPermissions, allowLoginUI, handler });
    session->stateHandler = handler;
    if (!cachedToken)
        return false;
    session->token = *cachedToken;
    session->currentState = SessionState::Open;
    deliver([handler, self = session] { handler(self, SessionState::Open, std::nullopt); });
    return true;
}

void FakeSocialSdk::startForMe(RequestHandler handler)
{
    meRequests.push_back(std::move(handler));
}

void FakeSocialSdk::startForGraphPath(const std::string& path, RequestHandler handler)
{
    graphRequests.push_back({ path, std::move(handler) });
}

bool FakeSocialSdk::canPresentMessageDialog(const LinkShareParams& params)
{
    // Message and share checks record their parameters in the same list, and each answers from its
    // own flag.
    canPresentAsked.push_back(params);
    return messageDialogAvailable;
}

void FakeSocialSdk::presentMessageDialog(const std::optional<Url>& link, DialogHandler handler)
{
    // Link dialogs store a `DialogHandler`, while web dialogs store a `WebDialogHandler` in
    // another slot. `finishDialog` or `finishWebDialog` must match the kind of the oldest queued
    // dialog.
    dialogs.push_back({ "message", link, {}, std::move(handler), {} });
}

bool FakeSocialSdk::canPresentShareDialog(const LinkShareParams& params)
{
    canPresentAsked.push_back(params);
    return shareDialogAvailable;
}

void FakeSocialSdk::presentShareDialog(const std::optional<Url>& link, DialogHandler handler)
{
    dialogs.push_back({ "share", link, {}, std::move(handler), {} });
}

void FakeSocialSdk::presentWebDialogModally(
    std::shared_ptr<Session>, const std::string& dialog, const DialogParameters& parameters, WebDialogHandler handler)
{
    dialogs.push_back({ dialog, std::nullopt, parameters, {}, std::move(handler) });
}

void FakeSocialSdk::logEvent(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    // Events are recorded under `m_mutex` along with the calling thread's id, so tests can check
    // which thread logged them.
    m_events.push_back({ name, std::nullopt, std::nullopt, std::this_thread::get_id() });
}

void FakeSocialSdk::logEvent(const std::string& name, const Value& parameters)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back({ name, std::nullopt, parameters, std::this_thread::get_id() });
}

void FakeSocialSdk::logEvent(const std::string& name, double valueToSum, const Value& parameters)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back({ name, valueToSum, parameters, std::this_thread::get_id() });
}

void FakeSocialSdk::logPurchase(double amount, const std::string& currency)
{
    std::lock_guard lock(m_mutex);
    // A purchase is recorded as an event named "purchase", with the amount as its value and the
    // currency as its parameter.
    m_events.push_back({ "purchase", amount, Value { { "currency", currency } }, std::this_thread::get_id() });
}

void FakeSocialSdk::activateApp()
{
    std::lock_guard lock(m_mutex);
    ++m_activations;
}

std::vector<FakeSocialSdk::LoggedEvent> FakeSocialSdk::loggedEvents() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

int FakeSocialSdk::activations() const
{
    std::lock_guard lock(m_mutex);
    return m_activations;
}

void FakeSocialSdk::reportState(SessionState state, std::optional<Error> error, std::string token)
{
    // Open states take the given token, and closed states clear the token and expiration. Any
    // other state keeps the token as it is.
    if (isOpenState(state)) {
        session->token = std::move(token);
    } else if (state == SessionState::Closed || state == SessionState::ClosedLoginFailed) {
        session->token.clear();
        session->expiration.reset();
    }
    session->currentState = state;
    // The handler comes from the most recent open, so `openActiveSession` must have been called at
    // least once.
    auto handler = opens.back().handler;
    deliver([handler, self = session, state, error] { handler(self, state, error); });
}

void FakeSocialSdk::finishPermissionRequest(std::optional<Error> error, std::vector<std::string> grant)
{
    auto request = session->permissionRequests.back();
    if (!error) {
        // Granted permissions are appended and may repeat. Only a success moves the state to
        // OpenTokenExtended.
        session->granted.insert(session->granted.end(), grant.begin(), grant.end());
        session->currentState = SessionState::OpenTokenExtended;
    }
    deliver([handler = request.handler, self = session, error] { handler(self, error); });
}

void FakeSocialSdk::answerMe(Value result, std::optional<Error> error)
{
    // Answers the oldest pending request.
    auto handler = takeFirst(meRequests);
    deliver([handler, result, error] { handler(result, error); });
}

void FakeSocialSdk::answerGraph(Value result, std::optional<Error> error)
{
    auto call = takeFirst(graphRequests);
    deliver([handler = call.handler, result, error] { handler(result, error); });
}

void FakeSocialSdk::finishDialog(Value results, std::optional<Error> error)
{
    auto call = takeFirst(dialogs);
    deliver([handler = call.handler, results, error] { handler(results, error); });
}

void FakeSocialSdk::finishWebDialog(WebDialogResult result, std::optional<Url> url, std::optional<Error> error)
{
    auto call = takeFirst(dialogs);
    deliver([handler = call.webHandler, result, url, error] { handler(result, url, error); });
}

Error FakeSocialSdk::error(ErrorCategory category, std::string description)
{
    Error error;
    // Every fake error has code 1, and its description is prefixed with "FakeError 1: ".
    error.code = 1;
    error.description = "FakeError 1: " + description;
    error.localizedDescription = std::move(description);
    error.category = category;
    return error;
}

void FakeSocialSdk::deliver(const std::function<void()>& call)
{
    // By default the callback runs inline. With `callFromOtherThread` set, it runs on a new thread
    // that is joined, so delivery is still finished before this returns.
    if (!callFromOtherThread) {
        call();
        return;
    }
    std::thread thread(call);
    thread.join();
}

} // namespace social
