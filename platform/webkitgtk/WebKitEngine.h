// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/webkitgtk/WebKitWebView.h"

#include <filesystem>
#include <functional>
#include <memory>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace platform {

class UrlLoadingSystem;

// Creates WebKitGTK web views that share one web context (cookies, cache,
// web storage and the custom URL schemes). Needs GTK initialised. Main
// thread only; outlives the views it made.
//
// Requests WebKitGTK lets the UI process answer go through the URL loading
// system (and so through its registered protocol handlers):
// - the XHR exec bridge: in a view that serves the bridge
//   (WebView::servesBridge), a user script, run at document start in every
//   frame, turns an XMLHttpRequest opened on a URL beginning "/!qav_exec"
//   into one on kBridgeScheme ("trellis-bridge://localhost/!qav_exec...";
//   the main frame's adds the view's token, see WebKitWebView).
//   The path, the query, the method, the headers (User-Agent, "rc",
//   "cmds", "vc") and the body arrive unchanged, with the sender (the view,
//   its flag and WebKit's Origin header) attached. A kBridgeScheme request
//   of a view that does not serve the bridge fails here;
// - "assets-library:" URLs.
// Both schemes are registered as secure and CORS-enabled; their answers
// carry the loader's status, header fields and body, plus
// "Cache-Control: no-store" and CORS headers that let any page read them.
// A load that fails (no handler took the request, or it failed) fails the
// request with the loader's error text. Without a loading system every such
// request fails.
// http(s) subresources and file: loads stay with WebKitGTK: the UI process
// cannot answer them, so an access-list rejection of one cannot become a
// 401. Instead a view's subresource allow-list refuses the http(s) ones
// (WebKitWebView), and the navigation policy refuses rejected top-level and
// frame loads.
// Where an engine keeps its website data (localStorage, IndexedDB, cookies,
// HSTS) and its caches. Empty folders: WebKitGTK's per-user defaults, which
// every program using them shares, and cookies kept in memory only. With a
// data folder the cookies are kept in "cookies.sqlite" inside it.
// `localStorage` and `indexedDB`, when set, move those two out of `data`.
struct WebsiteDataFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
    std::filesystem::path localStorage;
    std::filesystem::path indexedDB;
};

// The engine's cookies (WebKitGTK's cookie manager). Each call waits for
// the engine's answer, running the main context meanwhile (other callbacks
// may run inside it; watchdog 10 s, after which it answers what it has).
class WebKitCookieStorage final : public CookieStorage {
public:
    explicit WebKitCookieStorage(std::function<WebKitWebContext*()> context)
        : m_context(std::move(context))
    {
    }
    std::vector<Cookie> cookies() override;
    void deleteCookie(const Cookie& cookie) override;

private:
    std::function<WebKitWebContext*()> m_context;
};

class WebKitEngine final : public WebEngine {
public:
    static constexpr const char* kBridgeScheme = "trellis-bridge";
    static constexpr const char* kAssetsLibraryScheme = "assets-library";

    WebKitEngine(const UserDefaults& defaults, Log& log, UrlLoadingSystem* urlLoading = nullptr,
        const WebsiteDataFolders& dataFolders = {});
    ~WebKitEngine() override;
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;

    std::shared_ptr<WebView> createWebView(Rect frame) override;
    // Before the first view (or `context()`) only; later calls are logged
    // and change nothing.
    void setWebStorageFolder(const std::filesystem::path& folder) override;
    std::shared_ptr<WebKitWebView> createWebKitWebView(Rect frame);
    // The pages of views made from now on write their console messages
    // and uncaught errors to the log as "CONSOLE ..." lines (see
    // WebKitWebView::setWritesPageConsole).
    void setWritesPageConsole(bool on) { m_pageConsole = on; }
    // How many web views (each with its web process) the engine has made.
    std::size_t webViewsMade() const { return m_webViewsMade; }
    // Shared by every view of the engine; the first use makes the context.
    CookieStorage* cookieStorage() override { return &m_cookies; }
    // From the engine's default settings: no web view, no web process.
    std::optional<std::string> engineUserAgent() override;

    // Made on first use, with the data folders given so far.
    WebKitWebContext* context();

    // Entry point of the GLib trampoline: one request of a custom scheme.
    void handleSchemeRequest(WebKitURISchemeRequest* request);

private:
    const UserDefaults& m_defaults;
    Log& m_log;
    UrlLoadingSystem* m_urlLoading;
    WebsiteDataFolders m_dataFolders;
    WebKitWebContext* m_context { nullptr };
    std::size_t m_webViewsMade { 0 };
    bool m_pageConsole { false };
    WebKitCookieStorage m_cookies { [this] { return context(); } };
};

} // namespace platform
