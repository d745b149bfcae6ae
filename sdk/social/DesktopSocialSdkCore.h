// SPDX-License-Identifier: MIT
// The desktop social SDK's inside, shared by its files (not for its users):
// DesktopSocialSdk.cpp (settings, lifetime, the SDK's calls),
// DesktopSocialSdkGraph.cpp (Graph requests and app events),
// DesktopSocialSdkDialogs.cpp (web and login dialogs) and
// DesktopSocialSdkSession.cpp (the session and its token cache).
#pragma once

#include "DesktopSocialSdk.h"
#include "platform/loop/ThreadWorkQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace social {

namespace desktop {

using Fields = std::vector<std::pair<std::string, std::string>>;

// An error: its message for people, with the detail behind it in its description.
Error makeError(ErrorCategory category, long code, std::string localized, std::string detail = {});
// A service base URL (from the settings) that requests may not go to.
Error notAllowedBase(std::string_view which);

} // namespace desktop

using Grant = DesktopSocialSdk::Grant;

class DesktopSession;

// The SDK's state, shared with its sessions, its request threads and the
// tasks it posts (which hold it weakly and do nothing once it is gone).
struct DesktopSocialSdk::Core : public std::enable_shared_from_this<Core>, public AppEventsLogger {
    Core(platform::MainLoop& loop, const platform::Clock& clock, platform::Log& log, DesktopSettings settings,
        std::shared_ptr<WebDialogPresenter> presenter);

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
    void setUserToken(std::string token);

    // Runs the task on a later turn of the main loop while the SDK lives.
    void post(std::function<void()> task);
    // Runs the request on the SDK's threads; `done` gets its result on the main thread.
    void request(HttpRequest request, std::function<void(const HttpResult&)> done);
    // The open session's token, for the Authorization header.
    std::optional<std::string> bearer() const;

    // --- Graph (DesktopSocialSdkGraph.cpp) -----------------------------------------------------------------------
    // GET of a Graph path; `handler` gets the answer or its classified error.
    void graph(const std::string& path, RequestHandler handler);
    // The Graph URL of a path; none when the path would leave the Graph base.
    std::optional<Url> graphUrl(std::string path) const;

    // --- App events (DesktopSocialSdkGraph.cpp; any thread) ------------------------------------------------------
    void send(Value event);
    void logEvent(const std::string& name) override;
    void logEvent(const std::string& name, const Value& parameters) override;
    void logEvent(const std::string& name, double valueToSum, const Value& parameters) override;
    void logPurchase(double amount, const std::string& currency) override;
    void activateApp() override;
    // Logs an app event failure the first time its line comes in this run
    // (a repeating cause, such as no network, would log at every event).
    void logFailureOnce(const std::string& line);
    std::mutex failureMutex;
    std::set<std::string> loggedFailures;

    // --- Dialogs (DesktopSocialSdkDialogs.cpp) -------------------------------------------------------------------
    using DialogDone = std::function<void(std::optional<WebDialogPresenter::Outcome>, std::optional<Error>)>;
    std::optional<Url> dialogUrl(const std::string& dialog, desktop::Fields fields) const;
    // Shows a dialog page; `done` gets the outcome, or an error when it cannot show.
    void showDialog(std::optional<Url> url, DialogDone done);
    // The login dialog for `permissions`.
    void showLogin(const std::vector<std::string>& permissions, bool rerequest,
        std::function<void(std::optional<Grant>, std::optional<Error>)> done);

    // --- Token cache (DesktopSocialSdkSession.cpp) ---------------------------------------------------------------
    std::optional<Grant> loadCache() const;
    void saveCache(const std::string& token, std::optional<double> expiration, const std::vector<std::string>& granted);
    void clearCache();
};

// The desktop SDK's session: opened from the token cache or through the
// login dialog, closed by the page. Main thread.
class DesktopSession final : public Session, public std::enable_shared_from_this<DesktopSession> {
public:
    explicit DesktopSession(std::weak_ptr<DesktopSocialSdk::Core> core);

    SessionState state() const override { return m_state; }
    std::string accessToken() const override { return m_token; }
    std::optional<double> expirationDate() const override { return m_expiration; }
    std::vector<std::string> permissions() const override { return m_permissions; }

    void closeAndClearTokenInformation() override;
    void requestNewReadPermissions(std::vector<std::string> permissions, SessionRequestHandler handler) override;
    void requestNewPublishPermissions(
        std::vector<std::string> permissions, DefaultAudience, SessionRequestHandler handler) override;
    // The desktop's dialogs answer through their window, not through URLs
    // opened by other applications.
    bool handleOpenURL(const Url&) override { return false; }

    // The handler that hears the session's changes from now on.
    void replaceHandler(SessionStateHandler handler) { m_handler = std::move(handler); }
    // Opens the session: from the cache, or (when allowed) through the login dialog.
    bool open(const std::vector<std::string>& permissions, bool allowLoginUI, SessionStateHandler handler);

private:
    void forget();
    // Takes a token and reports `state` (on a later turn).
    void grant(const Grant& grant, const std::vector<std::string>& asked, SessionState state);
    void reauthorize(std::vector<std::string> permissions, SessionRequestHandler handler);

    std::weak_ptr<DesktopSocialSdk::Core> m_core;
    SessionState m_state { SessionState::Created };
    std::string m_token;
    std::optional<double> m_expiration;
    std::vector<std::string> m_permissions;
    SessionStateHandler m_handler;
};

} // namespace social
