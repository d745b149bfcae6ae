// SPDX-License-Identifier: MIT
#include "TRLUserAgentUtil.h"

#include <fmt/format.h>

namespace trellis {

TRLUserAgentUtil::TRLUserAgentUtil(platform::Platform& platform)
    : m_platform(platform)
{
}

std::string TRLUserAgentUtil::originalUserAgent()
{
    // The cached value stays until a locale change clears it.
    if (m_cachedDefaultUserAgent)
        return *m_cachedDefaultUserAgent;

    // The locale observer is added once, on the first call that finds nothing cached.
    if (!m_localeObservation) {
        m_localeObservation = m_platform.notifications.observe(platform::kCurrentLocaleDidChangeNotification, nullptr,
            [this](const platform::Notification&) { onAppLocaleDidChange(); });
    }

    auto& device = m_platform.device;
    // Model, system version and locale are joined into one string; when any of them differs from
    // the stored one, the agent is derived again.
    const std::string version
        = fmt::format("{} {} {}", device.model(), device.systemVersion(), device.localeIdentifier());

    auto& defaults = m_platform.defaults;
    const auto storedVersion = defaults.string(kUserAgentVersionKey);
    m_cachedDefaultUserAgent = defaults.string(kUserAgentKey);

    // Recomputed when no agent is stored or the stored version string differs; otherwise the
    // stored agent is used as is.
    if (!m_cachedDefaultUserAgent || storedVersion != version) {
        // An engine that knows its user agent saves a throwaway web view and
        // its page process (and waiting for them) at start-up.
        m_cachedDefaultUserAgent = m_platform.webEngine.engineUserAgent();
        if (!m_cachedDefaultUserAgent) {
            // Fallback: a zero-sized web view is created just to evaluate navigator.userAgent.
            auto webView = m_platform.webEngine.createWebView(platform::Rect {});
            m_cachedDefaultUserAgent = webView->stringByEvaluatingJavaScriptFromString("navigator.userAgent");
        }
        defaults.set(kUserAgentKey, *m_cachedDefaultUserAgent);
        defaults.set(kUserAgentVersionKey, version);
        defaults.synchronize();
    }
    return *m_cachedDefaultUserAgent;
}

void TRLUserAgentUtil::onAppLocaleDidChange()
{
    m_cachedDefaultUserAgent.reset();
}

void TRLUserAgentUtil::acquireLock(LockCallback callback)
{
    // Only one holder at a time; later callers wait in arrival order and are called on release,
    // each with a fresh token.
    if (m_currentToken != 0) {
        m_waiting.push_back(std::move(callback));
        return;
    }
    // Tokens count up from 1, so 0 always means that no one holds the lock.
    m_currentToken = ++m_tokenCounter;
    callback(m_currentToken);
}

void TRLUserAgentUtil::releaseLock(std::int64_t& token)
{
    if (token == 0)
        return;
    // A token that is not the current one is logged and ignored, and the caller's copy is left
    // unchanged.
    if (token != m_currentToken) {
        m_platform.log.format("Got token {}, expected {}", token, m_currentToken);
        return;
    }
    // The caller's token is zeroed, so releasing it a second time does nothing.
    token = 0;
    if (m_waiting.empty()) {
        m_currentToken = 0;
        return;
    }
    LockCallback next = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_currentToken = ++m_tokenCounter;
    m_platform.log.format("Gave lock {}", m_currentToken);
    next(m_currentToken);
}

void TRLUserAgentUtil::setUserAgent(const std::string& userAgent, std::int64_t token)
{
    // Only the current holder may register an agent; any other token is logged and ignored.
    if (token != m_currentToken) {
        m_platform.log.format("Got token {}, expected {}", token, m_currentToken);
        return;
    }
    m_platform.defaults.registerDefault(kRegisteredUserAgentKey, userAgent);
}

} // namespace trellis
