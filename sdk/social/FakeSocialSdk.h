// SPDX-License-Identifier: MIT
#pragma once

#include "sdk/social/SocialSdk.h"

#include <mutex>
#include <thread>

namespace social {

class FakeSocialSdk;

// Test double of a session: plain fields a test sets; permission requests
// wait until the test finishes them through the SDK.
class FakeSession final : public Session {
public:
    SessionState state() const override { return currentState; }
    std::string accessToken() const override { return token; }
    std::optional<double> expirationDate() const override { return expiration; }
    std::vector<std::string> permissions() const override { return granted; }
    void closeAndClearTokenInformation() override;
    void requestNewReadPermissions(std::vector<std::string> permissions, SessionRequestHandler handler) override;
    void requestNewPublishPermissions(
        std::vector<std::string> permissions, DefaultAudience audience, SessionRequestHandler handler) override;
    bool handleOpenURL(const Url& url) override;

    SessionState currentState { SessionState::Created };
    std::string token;
    std::optional<double> expiration;
    std::vector<std::string> granted;

    // What was asked of the session.
    struct PermissionRequest {
        std::vector<std::string> permissions;
        bool publish { false };
        DefaultAudience audience { DefaultAudience::None };
        SessionRequestHandler handler;
    };
    std::vector<PermissionRequest> permissionRequests;
    int closeCount { 0 };
    std::vector<std::string> openedUrls;
    // The handler the session was opened with (hears closings).
    SessionStateHandler stateHandler;

private:
    friend class FakeSocialSdk;
    FakeSocialSdk* m_sdk { nullptr };
};

// Test double of the SDK: records every call and keeps its handler; the test
// then finishes the call with the outcome it wants. Handlers run inline on
// the test's thread, or, with `callFromOtherThread`, on another thread that
// the finishing call joins before it returns.
class FakeSocialSdk final : public SocialSdk, public AppEventsLogger {
public:
    FakeSocialSdk();

    // --- SocialSdk -------------------------------------------------------------
    std::shared_ptr<Session> activeSession() override { return session; }
    bool openActiveSession(
        const std::vector<std::string>& readPermissions, bool allowLoginUI, SessionStateHandler handler) override;
    void startForMe(RequestHandler handler) override;
    void startForGraphPath(const std::string& path, RequestHandler handler) override;
    AppEventsLogger& appEvents() override { return *this; }
    bool canPresentMessageDialog(const LinkShareParams& params) override;
    void presentMessageDialog(const std::optional<Url>& link, DialogHandler handler) override;
    bool canPresentShareDialog(const LinkShareParams& params) override;
    void presentShareDialog(const std::optional<Url>& link, DialogHandler handler) override;
    void presentWebDialogModally(std::shared_ptr<Session> session, const std::string& dialog,
        const DialogParameters& parameters, WebDialogHandler handler) override;

    // --- AppEventsLogger (any thread) -----------------------------------------------
    void logEvent(const std::string& name) override;
    void logEvent(const std::string& name, const Value& parameters) override;
    void logEvent(const std::string& name, double valueToSum, const Value& parameters) override;
    void logPurchase(double amount, const std::string& currency) override;
    void activateApp() override;

    // --- What the test sets -------------------------------------------------------------
    bool callFromOtherThread { false };
    // A cached token: opening without the login interface opens the session with it.
    std::optional<std::string> cachedToken;
    bool messageDialogAvailable { false };
    bool shareDialogAvailable { false };

    // --- What was asked -----------------------------------------------------------------
    std::shared_ptr<FakeSession> session;
    struct OpenCall {
        std::vector<std::string> permissions;
        bool allowLoginUI { false };
        SessionStateHandler handler;
    };
    std::vector<OpenCall> opens;
    std::vector<RequestHandler> meRequests;
    struct GraphCall {
        std::string path;
        RequestHandler handler;
    };
    std::vector<GraphCall> graphRequests;
    struct DialogCall {
        std::string kind; // "message", "share" or the web dialog's name
        std::optional<Url> link;
        DialogParameters parameters;
        DialogHandler handler;
        WebDialogHandler webHandler;
    };
    std::vector<DialogCall> dialogs;
    std::vector<LinkShareParams> canPresentAsked;
    struct LoggedEvent {
        std::string name;
        std::optional<double> valueToSum;
        std::optional<Value> parameters;
        std::thread::id thread;
    };
    std::vector<LoggedEvent> loggedEvents() const;
    int activations() const;

    // --- Finishing what was asked ----------------------------------------------------
    // Reports a state change (and error) to the handler of the last opening;
    // an open state opens the session with `token`.
    void reportState(SessionState state, std::optional<Error> error = std::nullopt, std::string token = "TOKEN");
    // Ends the last permission request of the session; `grant` is added to
    // its permissions when there is no error.
    void finishPermissionRequest(std::optional<Error> error, std::vector<std::string> grant = {});
    // Answers the oldest current-user request.
    void answerMe(Value result, std::optional<Error> error = std::nullopt);
    // Answers the oldest Graph request.
    void answerGraph(Value result, std::optional<Error> error = std::nullopt);
    // Ends the oldest dialog.
    void finishDialog(Value results, std::optional<Error> error = std::nullopt);
    void finishWebDialog(WebDialogResult result, std::optional<Url> url, std::optional<Error> error = std::nullopt);

    // An error of a category, classified as the real SDK would.
    static Error error(ErrorCategory category, std::string description = "failed");

    // Runs `call` inline or on another thread (joined), as the test chose.
    void deliver(const std::function<void()>& call);

private:
    mutable std::mutex m_mutex;
    std::vector<LoggedEvent> m_events;
    int m_activations { 0 };
};

} // namespace social
