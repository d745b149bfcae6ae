// SPDX-License-Identifier: MIT
#include "TRLStartPage.h"

#include "TRLCommandDelegate.h"
#include "TRLRuntime.h"
#include "TRLUserAgentUtil.h"
#include "TRLWebViewDelegate.h"
#include "platform/net/UrlRequest.h"
#include "platform/ui/WebView.h"

#include <filesystem>
#include <utility>

namespace trellis {

namespace {

// The path is percent-decoded, falling back to the raw text if decoding fails, then looked up by
// the command delegate. Without a delegate there is no file.
std::optional<std::filesystem::path> bundleFile(const std::string& pathPart, const TRLCommandDelegate* resources)
{
    if (!resources)
        return std::nullopt;
    return resources->pathForResource(platform::percentDecode(pathPart).value_or(pathPart));
}

} // namespace

TRLStartPage::TRLStartPage(TRLRuntime& runtime)
    : m_runtime(runtime)
{
}

std::optional<platform::Url> TRLStartPage::appUrl(const TRLCommandDelegate* resources) const
{
    // A start page with a scheme is used as it is. Otherwise a www folder with a scheme gets "/"
    // and the start page appended.
    if (m_startPage.find("://") != std::string::npos)
        return platform::Url::parse(m_startPage);
    if (m_wwwFolderName.find("://") != std::string::npos)
        return platform::Url::parse(fmt::format("{}/{}", m_wwwFolderName, m_startPage));

    // For example, "index.html?x=1#top" splits into the file "index.html" and the rest "?x=1#top".
    const auto rest = m_startPage.find_first_of("?#");
    auto file = bundleFile(m_startPage.substr(0, rest), resources);
    if (!file)
        return std::nullopt;
    // The path is made absolute because a file URL needs an absolute path.
    auto url = platform::Url::fromFilePath(std::filesystem::absolute(*file));
    if (rest != std::string::npos) {
        // Query and fragment of the start page stay on the file's URL.
        if (auto withRest = url.resolve(std::string_view(m_startPage).substr(rest)))
            return withRest;
    }
    // If the query and fragment cannot be resolved, the plain file URL is returned.
    return url;
}

std::optional<platform::Url> TRLStartPage::errorUrl(
    const std::optional<std::string>& setting, const TRLCommandDelegate* resources)
{
    if (!setting)
        return std::nullopt;
    if (setting->find("://") != std::string::npos)
        return platform::Url::parse(*setting);
    // Unlike appUrl, a local error page keeps no query or fragment from the setting.
    auto file = bundleFile(setting->substr(0, setting->find_first_of("?#")), resources);
    if (!file)
        return std::nullopt;
    return platform::Url::fromFilePath(std::filesystem::absolute(*file));
}

void TRLStartPage::start(std::int64_t lockToken, const std::string& userAgent, platform::WebView* webView,
    const std::optional<platform::Url>& startUrl, const std::optional<platform::Url>& errorUrl)
{
    // The token is stored so that releaseLock frees the same lock after the load. The user agent
    // is set even without a web view.
    m_lockToken = lockToken;
    m_runtime.userAgentUtil().setUserAgent(userAgent, lockToken);
    if (!webView)
        return;

    if (startUrl) {
        platform::UrlRequest request(*startUrl);
        request.cachePolicy = platform::CachePolicy::UseProtocolCachePolicy;
        // The start page load times out after 20 seconds.
        request.timeoutInterval = 20.0;
        webView->loadRequest(request);
        return;
    }

    m_startPageMissing = true;
    const std::string message
        = fmt::format("ERROR: Start Page at '{}/{}' was not found.", m_wwwFolderName, m_startPage);
    m_runtime.log().write(message);
    // The error page is preferred; the inline page is used only when there is none or it cannot be
    // resolved.
    if (loadErrorPage(*webView, message, errorUrl))
        return;
    // The inline page's URL is an about URL, which the navigation policy lets
    // through only for this load.
    m_loadFromString = true;
    webView->loadHtmlString(fmt::format("<html><body> {} </body></html>", message), std::nullopt);
}

bool TRLStartPage::loadErrorPage(
    platform::WebView& webView, const std::string& message, const std::optional<platform::Url>& errorUrl)
{
    if (!errorUrl)
        return false;
    // As a relative reference of only a query, this keeps the error page's path and replaces any
    // query it had with the error text.
    auto url = errorUrl->resolve("?error=" + platform::percentEscapeQueryComponent(message));
    if (!url)
        return false;
    m_runtime.log().write(url->absoluteString());
    // This flag stops didFailLoad from loading the error page again if this load fails.
    m_loadingErrorPage = true;
    webView.loadRequest(platform::UrlRequest(*url));
    return true;
}

void TRLStartPage::didFinishLoad()
{
    // A finished load ends both special loads and releases the user-agent lock.
    m_loadFromString = false;
    m_loadingErrorPage = false;
    releaseLock();
}

void TRLStartPage::didFailLoad(
    platform::WebView& webView, const platform::Error& error, const std::optional<platform::Url>& errorUrl)
{
    // The lock is released first on every failure, including the ones ignored below.
    releaseLock();
    m_loadFromString = false;
    // The flag is read and cleared in one step, so it never outlives this failure.
    const bool failedLoadWasErrorPage = std::exchange(m_loadingErrorPage, false);

    const std::string message = fmt::format("Failed to load webpage with error: {}", error.localizedDescription);
    // The description may come from a page (an engine's message names the
    // URL it failed on).
    m_runtime.log().format("Failed to load webpage with error: {}", error.localizedDescription);

    // A cancel and a navigation cutting in are no failures of a page; a
    // failing error page would fail again on every reload.
    const bool cancelled = error.code == platform::kUrlErrorCancelled;
    const bool cutIn
        = error.domain == TRLWebViewDelegate::kErrorDomain && error.code == TRLWebViewDelegate::kErrorNavigationCutIn;
    if (cancelled || cutIn || failedLoadWasErrorPage)
        return;
    // The same message text goes to the error page as its error query.
    loadErrorPage(webView, message, errorUrl);
}

void TRLStartPage::releaseLock()
{
    m_runtime.userAgentUtil().releaseLock(m_lockToken);
}

} // namespace trellis
