// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/Url.h"
#include "platform/ui/WebViewDelegate.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class WebView;
}

namespace trellis {

class TRLCommandDelegate;
class TRLRuntime;

// The host's start and error pages and the user-agent lock it holds while
// its start page loads. Owned by one host. Main thread only.
class TRLStartPage {
public:
    explicit TRLStartPage(TRLRuntime& runtime);
    TRLStartPage(const TRLStartPage&) = delete;
    TRLStartPage& operator=(const TRLStartPage&) = delete;

    const std::string& wwwFolderName() const { return m_wwwFolderName; }
    void setWwwFolderName(std::string name) { m_wwwFolderName = std::move(name); }
    const std::string& startPage() const { return m_startPage; }
    void setStartPage(std::string page) { m_startPage = std::move(page); }

    // The start page's URL: unchanged when it contains "://", else the www
    // folder joined to it when the folder contains "://", else the bundle file
    // (found through `resources`) with the start page's query and fragment
    // kept. None when the file is missing.
    std::optional<platform::Url> appUrl(const TRLCommandDelegate* resources) const;
    // The error page for an "ErrorUrl" setting: a URL with "://", else a
    // bundle file under www (query and fragment dropped); none when unset or
    // missing.
    static std::optional<platform::Url> errorUrl(
        const std::optional<std::string>& setting, const TRLCommandDelegate* resources);

    // The lock has come to the host: keeps its token, sets `userAgent` for
    // it and loads `startUrl`; without one logs the missing start page and
    // loads the error page, or else the inline missing-start-page HTML.
    void start(std::int64_t lockToken, const std::string& userAgent, platform::WebView* webView,
        const std::optional<platform::Url>& startUrl, const std::optional<platform::Url>& errorUrl);
    // A page finished: the flags cleared, the lock released.
    void didFinishLoad();
    // A page failed: the lock released, the failure logged, and for a real
    // failure the error page with the message in its query. No error page
    // for a cancelled load, for a navigation cutting into an awaited one, or
    // when the failing load was the error page itself.
    void didFailLoad(
        platform::WebView& webView, const platform::Error& error, const std::optional<platform::Url>& errorUrl);

    // Whether the start page was not found when the start request was made
    // (the error page or the inline HTML was shown instead).
    bool startPageMissing() const { return m_startPageMissing; }
    // Set while the inline HTML is being loaded; the navigation policy lets
    // its first navigation through and clears it.
    bool loadFromString() const { return m_loadFromString; }
    void clearLoadFromString() { m_loadFromString = false; }
    // The lock token held, 0 when none.
    std::int64_t lockToken() const { return m_lockToken; }
    void releaseLock();

private:
    bool loadErrorPage(
        platform::WebView& webView, const std::string& message, const std::optional<platform::Url>& errorUrl);

    TRLRuntime& m_runtime;
    std::string m_wwwFolderName { "www" };
    std::string m_startPage { "index.html" };
    std::int64_t m_lockToken { 0 };
    bool m_loadFromString { false };
    bool m_startPageMissing { false };
    bool m_loadingErrorPage { false };
};

} // namespace trellis
