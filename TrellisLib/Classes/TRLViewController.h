// SPDX-License-Identifier: MIT
#pragma once

#include "TRLLifeCycleEvents.h"
#include "TRLPluginRegistry.h"
#include "TRLScreenOrientationDelegate.h"
#include "TRLStartPage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/net/Url.h"
#include "platform/net/UrlRequest.h"
#include "platform/ui/View.h"
#include "platform/ui/WebViewDelegate.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class WebView;
}

namespace trellis {

class TRLCommandDelegate;
class TRLCommandDelegateImpl;
class TRLCommandQueue;
class TRLConfigParser;
class TRLPlugin;
class TRLRuntime;
class TRLSettings;
class TRLWebViewDelegate;
class TRLWhitelist;

// A configuration the application cannot start with (no config.xml, or a
// malformed one). Start-up stops before any page is loaded; `message` is
// the line already logged.
struct TRLConfigurationError {
    std::string message;
};

// The host: owns the page's web view and everything that serves the page in
// it (command queue, command delegate, plugin registry, settings, access
// list). Its parts live in owned helpers: the plugins in TRLPluginRegistry,
// the navigation policy in TRLDecideNavigation, the start and error pages
// with the user-agent lock in TRLStartPage, life-cycle notifications to
// page events in TRLLifeCycleEvents. It is the delegate of its page-load proxy, which forwards the web
// view's navigation questions and load events to it. Main thread only.
//
// Made through `create` (or a subclass's own factory that calls
// `initialize` right after construction), because the queue and the
// command delegate it makes refer back to it weakly.
//
// Tear-down (destructor), in this order: leaves the request interceptor,
// stops observing notifications, detaches and drops the web view, releases
// the user-agent lock, disposes the command queue, then every plugin once.
class TRLViewController : public platform::WebViewDelegate,
                          public TRLScreenOrientationDelegate,
                          public std::enable_shared_from_this<TRLViewController> {
public:
    static std::shared_ptr<TRLViewController> create(TRLRuntime& runtime);
    ~TRLViewController() override;
    TRLViewController(const TRLViewController&) = delete;
    TRLViewController& operator=(const TRLViewController&) = delete;

    TRLRuntime& runtime() const { return m_runtime; }

    // --- Configuration ------------------------------------------------------
    // Takes a configuration as config.xml would give it (tests and hosts that
    // read no config.xml). The registry starts empty.
    void configure(std::map<std::string, std::string> pluginsMap, std::shared_ptr<TRLSettings> settings,
        std::shared_ptr<const TRLWhitelist> whitelist, std::vector<std::string> startupPluginNames = {});

    // --- Fields -------------------------------------------------------------
    const std::shared_ptr<platform::WebView>& webView() const { return m_webView; }
    // The host's main web view: it serves the app's bridge (servesBridge);
    // a view it replaces no longer does.
    void setWebView(std::shared_ptr<platform::WebView> webView);
    const std::shared_ptr<TRLCommandQueue>& commandQueue() const { return m_commandQueue; }
    std::shared_ptr<TRLCommandDelegate> commandDelegate() const;
    const std::shared_ptr<TRLCommandDelegateImpl>& commandDelegateImpl() const { return m_commandDelegate; }

    // Registry: class name -> plugin object.
    const std::map<std::string, std::shared_ptr<TRLPlugin>>& pluginObjects() const { return m_plugins.objects(); }
    // Plugin map: lower-cased service name -> class name.
    std::map<std::string, std::string>& pluginsMap() { return m_plugins.pluginsMap(); }
    const std::map<std::string, std::string>& pluginsMap() const { return m_plugins.pluginsMap(); }
    const std::vector<std::string>& startupPluginNames() const { return m_plugins.startupPluginNames(); }

    const std::shared_ptr<TRLSettings>& settings() const { return m_settings; }
    // Case-insensitive access to the settings dictionary.
    std::optional<std::string> settingForKey(std::string_view key) const;
    void setSetting(std::string value, std::string_view key);

    const std::shared_ptr<const TRLWhitelist>& whitelist() const { return m_whitelist; }

    const std::string& wwwFolderName() const { return m_pages.wwwFolderName(); }
    void setWwwFolderName(std::string name) { m_pages.setWwwFolderName(std::move(name)); }
    const std::string& startPage() const { return m_pages.startPage(); }
    void setStartPage(std::string page) { m_pages.setStartPage(std::move(page)); }
    const std::string& baseUserAgent() const { return m_baseUserAgent; }
    void setBaseUserAgent(std::string userAgent) { m_baseUserAgent = std::move(userAgent); }

    // "%@ (%lld)": the base user agent (or the engine's own) and the
    // controller id. Built on first request and kept.
    std::string userAgent();
    // A random positive 63-bit number, unique among the live hosts.
    std::int64_t controllerId() const { return m_controllerId; }

    // --- Plugin registry ----------------------------------------------------
    // The plugin for a service name (matched lower-cased through the plugin
    // map), created, registered and initialised on first use; nullptr when
    // the map has no entry (silently) or the class does not exist (logged).
    std::shared_ptr<TRLPlugin> getCommandInstance(std::string_view serviceName);
    // Gives the plugin the host and the command delegate, stores it under the
    // class name (disposing a different plugin stored there before) and runs
    // its `pluginInitialize`.
    void registerPlugin(std::shared_ptr<TRLPlugin> plugin, const std::string& className);
    // The same, keyed by the plugin's own class name; the plugin map also
    // gets the lower-cased plugin name.
    void registerPluginWithPluginName(std::shared_ptr<TRLPlugin> plugin, const std::string& pluginName);

    // --- Bridge entry ways ----------------------------------------------------
    // The navigation and hash bridges: the navigation policy asks this first.
    // Scheme "qav" (exact): fetch from the page and run the queue. A raw
    // fragment beginning "%01" or "%02": enqueue the unescaped rest (or fetch
    // when there is none), then run the queue with replies deferred. Answers
    // true when the request was a bridge call (the navigation is refused).
    // The request's sender, as the engine reports it, must be trusted with
    // what the signal carries (TRLBridgeTrustFor): a poke for "qav" and a
    // fragment without a batch, commands for a batch; otherwise the signal
    // is logged and dropped.
    bool handleBridgeNavigation(const platform::UrlRequest& request);
    // Whether the document the web view shows is trusted with commands (its
    // origin, judged as a sender's by TRLBridgeTrustFor): the batches the
    // page hands back (to a fetch, or with an evaluation's answer) run only
    // then.
    bool pageIsTrustedWithCommands() const;

    // --- Page-load proxy delegate ----------------------------------------------
    // The navigation policy, first rule that applies: bridge signals (refused
    // after the hand-over), plugins' shouldOverrideLoadWithRequest (a yes
    // refuses), file URLs (allowed), the inline missing-start-page HTML
    // (allowed once), "about" (refused), "data" (allowed), schemes the access
    // list governs (its answer, rejections logged); any other scheme, "tel"
    // included (no web view shows it), is refused and handed to the
    // application that opens it, or else to the plugins as
    // TRLPluginHandleOpenURLNotification.
    bool shouldStartLoadWithRequest(
        platform::WebView& webView, const platform::UrlRequest& request, platform::NavigationType type) override;
    // A top-level page load started: newer web storage backups are restored
    // (TRLLocalStorage, when the host has it).
    void webViewDidStartLoad(platform::WebView& webView) override;
    // A new page's document replaced the old one: "Resetting plugins due to
    // page load.", the bridge's request counter reset,
    // TRLPluginResetNotification. Done at the commit, not at the start: a
    // load that fails before it leaves the page, its counter and its plugins
    // as they were.
    void webViewDidCommitLoad(platform::WebView& webView) override;
    // "Finished load of: %@", the user-agent lock released, the network
    // activity indicator hidden, TRLPageDidLoadNotification.
    void webViewDidFinishLoad(platform::WebView& webView) override;
    // The user-agent lock released, "Failed to load webpage with error: %@",
    // and for a real failure the error page ("ErrorUrl") with the message in
    // its query. No error page for a cancelled load (-999), for a navigation
    // cutting into an awaited one (domain "TRLWebViewDelegate", code 1), or
    // when the failing load was the error page itself.
    void didFailLoadWithError(platform::WebView& webView, const platform::Error& error) override;

    // --- Start-up -----------------------------------------------------------------
    // Set by the one-time initialisation when config.xml is missing or
    // malformed; the host then loads nothing.
    const std::optional<TRLConfigurationError>& configurationError() const { return m_configurationError; }
    // Set when the view loads and web storage left elsewhere could not be
    // moved into place: the host then makes no web view, so that no empty
    // store is started in its place (the data folder is unusable).
    const std::optional<TRLConfigurationError>& storageError() const { return m_storageError; }
    // Orientation numbers from Info.plist (1 portrait, 2 upside down, 3
    // landscape right, 4 landscape left).
    const std::vector<int>& supportedOrientations() const { return m_supportedOrientations; }
    // Each recognised "UIInterfaceOrientation..." name in list order (repeats
    // kept); a missing list or one without a recognised name gives portrait.
    static std::vector<int> parseInterfaceOrientations(const std::optional<platform::Value>& list);

    // The host's view, loaded on first use: its creation runs `viewDidLoad`.
    const std::shared_ptr<platform::View>& view();
    bool isViewLoaded() const { return static_cast<bool>(m_view); }

    // The start page's URL: unchanged when it contains "://", else the www
    // folder joined to it when the folder contains "://", else the bundle file
    // with the start page's query and fragment kept. None when the file is
    // missing.
    std::optional<platform::Url> appUrl() const;
    // The error page ("ErrorUrl"): a URL with "://", else a bundle file under
    // www (query and fragment dropped); none when unset or missing.
    std::optional<platform::Url> errorUrl() const;

    // Set while the inline missing-start-page HTML is being loaded; cleared by
    // that load's first navigation answer, finish or failure.
    bool loadFromString() const { return m_pages.loadFromString(); }
    // Whether the start page was missing when it was to be loaded.
    bool startPageMissing() const { return m_pages.startPageMissing(); }
    // The user-agent lock token the host holds, 0 when none.
    std::int64_t userAgentLockToken() const { return m_pages.lockToken(); }

    // --- Life-cycle handlers ------------------------------------------------------
    // Observed from the one-time initialisation on; any sender. Leaving the
    // foreground fires "resign" and "pause" in the page at once, before the
    // handler returns; returning fires "resume" and "active" through the
    // command delegate's `evalJs` (at once while the queue runs a command,
    // else on a later turn of the main loop).
    virtual void onAppWillResignActive(const platform::Notification&);
    virtual void onAppDidEnterBackground(const platform::Notification&);
    virtual void onAppWillEnterForeground(const platform::Notification&);
    virtual void onAppDidBecomeActive(const platform::Notification&);
    // Empties the temporary directory (inside the file operation queue).
    virtual void onAppWillTerminate(const platform::Notification&);
    // Hands a waiting `openURL` to the page (the dormant open-URL path).
    virtual void onPageDidLoad(const platform::Notification&);

    // The application's memory-warning notification lands here. Each plugin
    // with a pending operation is logged ("Plugin '%@' has a pending
    // operation, memory purge is delayed for didReceiveMemoryWarning."); when
    // none has one, `releaseMemoryOnWarning` runs, otherwise it is skipped
    // for this warning. Plugins get `onMemoryWarning` through their own
    // observers.
    virtual void didReceiveMemoryWarning();

    // --- Orientation answers (TRLScreenOrientationDelegate) -----------------------
    // Degrees the page sees: 1 -> 0, 2 -> 180, 3 -> 90, 4 -> -90, other -> 0.
    static int mapIosOrientationToJsOrientation(int orientation);
    // Asks the page's window.shouldRotateToOrientation with the degrees; a
    // non-empty answer is read as a boolean, an empty one (no function, no
    // answer, no web view) falls back to `supportsOrientation`.
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    // The mask of 1..4 for which the (overridable) question above says yes,
    // asked in this order.
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotate() override { return true; }
    // Whether Info.plist's orientation list holds the orientation.
    bool supportsOrientation(int orientation) const;

    // The orientation the interface is shown in now (the main screen's).
    int interfaceOrientation() const;

    // --- Status bar -------------------------------------------------------------------
    // Two values the status bar plugin keeps on the host (unset at first).
    // The host's answers to the status bar's questions read them; they are
    // asked while the host is the window's root view controller and the
    // application lets view controllers govern the bar.
    std::optional<bool> sb_hideStatusBar() const { return m_sbHideStatusBar; }
    void setSb_hideStatusBar(std::optional<bool> hidden) { m_sbHideStatusBar = hidden; }
    std::optional<int> sb_statusBarStyle() const { return m_sbStatusBarStyle; }
    void setSb_statusBarStyle(std::optional<int> style) { m_sbStatusBarStyle = style; }
    // `sb_hideStatusBar`, false when unset.
    virtual bool prefersStatusBarHidden() const { return m_sbHideStatusBar.value_or(false); }
    // `sb_statusBarStyle`, 0 (default) when unset.
    virtual int preferredStatusBarStyle() const { return m_sbStatusBarStyle.value_or(0); }
    // Makes the status bar ask its governing view controller again.
    void setNeedsStatusBarAppearanceUpdate();
    // The window's root view controller governs the application's status
    // bar with these answers, unless Info.plist says the application does
    // ("UIViewControllerBasedStatusBarAppearance" false).
    void becomeStatusBarAppearanceSource();
    // Whether the view lays out under the status bar (kept; the host's view
    // always fills the window here).
    bool wantsFullScreenLayout() const { return m_wantsFullScreenLayout; }
    void setWantsFullScreenLayout(bool wants) { m_wantsFullScreenLayout = wants; }

    // --- Dormant open-URL path -----------------------------------------------------
    // Nothing in this program calls it or sets `openURL`; opened URLs reach
    // the page through the open-URL plugin. Unless `pageLoaded`, the page's
    // document.readyState must be "loaded" or "complete", else the URL waits
    // in `openURL` for the next page load. Then handleOpenURL, when the page
    // defines it, gets the URL's text (escaped as a string literal),
    // evaluated directly in the web view.
    void processOpenUrl(const platform::Url& url, bool pageLoaded = false);
    std::optional<platform::Url> openURL() const;
    void setOpenURL(std::optional<platform::Url> url);

    // --- Public operations without a caller in this program ------------------------
    // True without an access list, else the list's answer (rejections logged).
    bool URLisAllowed(const platform::Url& url) const;
    // alert('<text>') in the page through `evalJs`, the text escaped for its
    // single-quoted string.
    void javascriptAlert(const std::string& text);
    // The user's Documents folder.
    std::optional<std::filesystem::path> applicationDocumentsDirectory() const;
    // The first scheme of the first URL type in Info.plist; none when either
    // list is missing or empty.
    std::optional<std::string> appURLScheme() const;
    // The property list "<name>.plist" of the bundle; none when missing or
    // unreadable.
    std::optional<platform::Value> getBundlePlist(std::string_view name) const;

protected:
    explicit TRLViewController(TRLRuntime& runtime);
    // The one-time initialisation: the command queue, then the command
    // delegate (which takes the queue); the life-cycle observers; the
    // orientations; the version and multitasking lines; config.xml. Runs
    // once; later calls do nothing.
    void initialize();
    // Runs once, when the view is first loaded: web view, page-load proxy,
    // preferences, start-up plugins, then the start page under the
    // user-agent lock.
    virtual void viewDidLoad();

    // --- Seams for later parts of the start-up --------------------------------------
    // Moves web storage left by older versions into the location of the
    // backup type (TRLLocalStorage's location fix, inside the runtime's file
    // operation queue). Answers what could not be moved.
    virtual std::optional<std::string> fixupDatabaseLocations(const std::string& backupType);
    // Makes the host known to the request interceptor.
    virtual void registerWithRequestInterceptor();
    // The view controller's own memory-warning handling. Nothing to release
    // in this program's host; subclasses may free what they can rebuild.
    virtual void releaseMemoryOnWarning() { }
    // The start-up plugins made outside the plugin map (the web storage plugin
    // when the backup type is "local", the open-URL plugin) come from the
    // plugin class table; a class the program does not contain is skipped.
    // Answers whether a plugin was registered.
    bool registerBuiltinPluginIfPresent(const std::string& className);
    bool initialized() const { return m_initialized; }

    // Disposes the command queue, then every plugin.
    void disposeCommandObjects();

private:
    void loadSettings();
    void printVersion();
    void printMultitaskingInfo();
    // Leaves the request interceptor's registry (tear-down, not overridable).
    void unregisterFromRequestInterceptor();
    void createQavView();
    TRLRuntime& m_runtime;
    std::int64_t m_controllerId;
    bool m_initialized { false };
    std::shared_ptr<TRLCommandDelegateImpl> m_commandDelegate;
    std::shared_ptr<TRLCommandQueue> m_commandQueue;
    std::optional<std::string> m_userAgent;
    std::shared_ptr<platform::WebView> m_webView;
    TRLPluginRegistry m_plugins;
    std::shared_ptr<const TRLWhitelist> m_whitelist;
    std::shared_ptr<TRLSettings> m_settings;
    TRLStartPage m_pages;
    std::string m_baseUserAgent;

    std::optional<TRLConfigurationError> m_configurationError;
    std::optional<TRLConfigurationError> m_storageError;
    std::unique_ptr<TRLConfigParser> m_configParser;
    std::vector<int> m_supportedOrientations;
    // Set by the first finished page load: until then the page cannot answer
    // orientation questions without making its asker wait for the engine.
    bool m_pageHasLoaded { false };
    TRLLifeCycleEvents m_lifeCycle;
    std::shared_ptr<platform::View> m_view;
    std::shared_ptr<TRLWebViewDelegate> m_webViewDelegate;
    std::optional<bool> m_sbHideStatusBar;
    std::optional<int> m_sbStatusBarStyle;
    bool m_wantsFullScreenLayout { false };
    mutable std::mutex m_openURLMutex;
    std::optional<platform::Url> m_openURL;
};

} // namespace trellis
