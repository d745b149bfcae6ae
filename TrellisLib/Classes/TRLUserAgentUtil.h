// SPDX-License-Identifier: MIT
#pragma once

#include "platform/Platform.h"
#include "platform/foundation/NotificationCenter.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace trellis {

// The web engine's default user agent, cached across launches, and the
// user-agent lock. Every web view sends the text registered under
// "UserAgent" when its load begins; the lock lets one holder at a time
// register its user agent and load (the host from its start request to its
// first page-load end, the in-app browser window while it is open).
//
// One per process, kept by TRLRuntime. Main thread only; no locks.
class TRLUserAgentUtil {
public:
    // Called with the new token while the lock is held.
    using LockCallback = std::function<void(std::int64_t token)>;

    static constexpr const char* kUserAgentKey = "Trellis-User-Agent";
    static constexpr const char* kUserAgentVersionKey = "Trellis-User-Agent-Version";
    static constexpr const char* kRegisteredUserAgentKey = "UserAgent";

    explicit TRLUserAgentUtil(platform::Platform& platform);
    TRLUserAgentUtil(const TRLUserAgentUtil&) = delete;
    TRLUserAgentUtil& operator=(const TRLUserAgentUtil&) = delete;

    // The engine's default user agent. Answered from the cache; else from the
    // user defaults when they hold it for this device model, system version
    // and locale; else read once from a zero-size web view and stored.
    std::string originalUserAgent();
    // The current locale changed: the cached value no longer holds.
    void onAppLocaleDidChange();

    // Runs `callback` with a new token at once when the lock is free, else
    // queues it (first in, first out) until the holders before it release.
    void acquireLock(LockCallback callback);
    // Gives the lock up on behalf of the holder whose token `token` holds,
    // and sets it to 0. Hands the lock straight to the first waiter (whose
    // callback may store its token in `token` again). A `token` of 0 does
    // nothing; a stale token is logged and changes nothing.
    void releaseLock(std::int64_t& token);
    // Registers `userAgent` as the "UserAgent" default for the holder of
    // `token` (0 while the lock is free); a stale token is logged only.
    void setUserAgent(const std::string& userAgent, std::int64_t token);

    std::int64_t currentToken() const { return m_currentToken; }
    std::size_t waitingCount() const { return m_waiting.size(); }

private:
    platform::Platform& m_platform;
    std::optional<std::string> m_cachedDefaultUserAgent;
    std::int64_t m_currentToken { 0 };
    std::int64_t m_tokenCounter { 0 };
    std::deque<LockCallback> m_waiting;
    platform::NotificationCenter::Observation m_localeObservation;
};

} // namespace trellis
