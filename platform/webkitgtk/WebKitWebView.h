// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/WebView.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The toolkit's types, declared here so that this header needs no GTK or
// WebKit include (only the application's main and the engine include it).
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _GError GError;
typedef struct _WebKitUserContentFilterStore WebKitUserContentFilterStore;
typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;
typedef struct _WebKitURIRequest WebKitURIRequest;
typedef struct _GCancellable GCancellable;

namespace platform {

// The web view backed by a WebKitGTK web view widget. Main thread only.
//
// How WebKitGTK's signals become the delegate contract:
// - decide-policy (navigation action) asks `shouldStartLoadWithRequest`
//   inside the signal; the decision object is kept and completed exactly
//   once (used when the delegate allows, ignored otherwise, ignored if the
//   view goes away while the delegate answers). The page may run no script
//   until a fragment change of its own is answered (WebKit waits for the
//   answer to one the user made): while the delegate answers one,
//   synchronous evaluations answer "" at once. A hash bridge
//   signal (a fragment change beginning "%01" or "%02" in a view that serves
//   the bridge) is the exception: it is refused at once, and the delegate
//   is asked on a later turn of the main loop, where it can fetch the
//   page's commands; first, in the same script as that fetch, the page's
//   URL is put back as it was before the signal if the engine kept the
//   signal's fragment (it does when the page set it from a task of its own,
//   a timer or an event that is not the user's, or a frame set it through
//   top.location), so that the next signal is a navigation again and no
//   reload or copied link carries one. A document the main frame loads with
//   a signal's fragment still in its URL (a reload or back/forward visit
//   made before the URL was put back) drops it before its scripts run, and
//   the delegate is asked about the URL without it. WebKitGTK cannot tell a
//   main-frame decision from a subframe one, so the view guesses: a load it
//   started itself, a fragment change of the current page, a reload or a
//   back/forward move is main-frame; a URL of a scheme WebKit loads nothing
//   for is a subframe one; any other decision is a subframe one when an
//   iframe of the current page has that URL as its source (looked up by a
//   script in the page), else main-frame. A subframe request carries
//   the current page's URL as its main document URL; a main-frame one its
//   own URL.
// - With a frame report scheme (WebView::setFrameReportScheme), a user
//   script of the main frame catches each src of that scheme set on an
//   iframe of the main document that has a window, instead of the
//   navigation (whose next one, set in the page's next task, would replace
//   it before it is asked about), and hands its URL, as the navigation
//   would resolve it, to a script in a world of the view's own, which posts
//   it with its document's URL as a script message (no page script can
//   reach that handler). The delegate is asked about each, in order, as a
//   subframe navigation of type other with the current page's URL as its
//   main document URL; nothing navigates, whatever it answers. A report of
//   a document no longer shown (another origin than that of the document
//   committed last) is dropped and logged. A src of another scheme, or set on another
//   document's frame or on one without a window, navigates as before.
// - load-changed STARTED, COMMITTED and FINISHED are told as
//   `webViewDidStartLoad`, `webViewDidCommitLoad` and
//   `webViewDidFinishLoad`; load-failed as `didFailLoadWithError` (the
//   FINISHED that follows a failure is not told). WebKitGTK reports them for
//   the main frame only, so subframe loads are asked about but never told.
// - A cancelled load (stopped, replaced, or ended by policy) fails with
//   kUrlErrorCancelled; a load that outlives its request's time-out is
//   stopped and fails with kUrlErrorTimedOut.
// - Navigation requests carry their sender: this view, its servesBridge
//   flag, its documentGeneration() when WebKit asked (the number grows at
//   each load-changed COMMITTED) and the main-frame guess above, but no
//   origin: WebKit names no requesting document (a fragment change of the
//   page may come from a frame of another origin that navigates the top
//   window).
// - `request()` is the request of the last allowed main-frame navigation,
//   made current when its load starts (WebKit's own URI still shows the old
//   page then); a fragment change of the page leaves it as it is, and a load
//   that fails before it commits gives back the shown page's request.
// - The registered "UserAgent" default (or, without one, WebKit's own agent)
//   is applied when `loadRequest`/`loadHtmlString` is called and when a
//   page-initiated main-frame navigation is allowed.
// - New-window navigations (target "_blank", window.open) keep WebKit's
//   default: no window is created and the delegate is not asked.
// - Evaluation waits for the page by iterating the main context, so other
//   signals (and the delegate calls they make) may arrive during it.
//   Evaluations may nest up to kMaxNestedEvaluations; a deeper one runs
//   without being waited for, and it and one that outlives the evaluation
//   time-out answer "". `evaluateJavaScript` waits for nothing: the
//   expressions asked for in one turn of the main loop go to the page as one
//   script on the next turn (or before a synchronous evaluation or a load,
//   whichever comes first), and their answers come later, in order. Those
//   asked for by a document that was replaced meanwhile (load-changed
//   COMMITTED starts a new one) are dropped, logged, and answer "". WebKit
//   runs a script in whatever document the main frame holds when the web
//   process gets it: while the view gives its documents tokens, the script
//   first checks, in the page, that its document holds a token of the
//   document shown when it was sent, and otherwise runs nothing and answers
//   "" (logged once for each document that sent such scripts).
// - A subresource allow-list becomes a WebKit content filter (see
//   ContentRules.h), compiled in a store folder of the view's own that goes
//   away with it. It fails closed: inside the call a filter refusing every
//   http(s) and ws(s) subresource is put in place at once, and the list's own
//   filter replaces it once compiled. The call waits for that (iterating the
//   main context, like evaluation) at most kFilterCompileTimeout seconds; a
//   list still compiling then is applied when done, one that fails to
//   compile never (both logged). Setting another list (or none) drops one
//   still compiling.
class WebKitWebView final : public WebView {
public:
    static constexpr long kUrlErrorTimedOut = -1001;
    static constexpr long kUrlErrorUnsupportedUrl = -1002;
    static constexpr long kUrlErrorFileDoesNotExist = -1100;
    static constexpr int kMaxNestedEvaluations = 16;
    static constexpr double kFilterCompileTimeout = 10.0;

    static std::shared_ptr<WebKitWebView> create(
        WebKitWebContext* context, const UserDefaults& defaults, Log& log, Rect frame);
    ~WebKitWebView() override;
    WebKitWebView(const WebKitWebView&) = delete;
    WebKitWebView& operator=(const WebKitWebView&) = delete;

    // The widget to place in a window; owned by this view.
    GtkWidget* widget() const;
    ::WebKitWebView* webKitView() const { return m_view; }

    // The user agent WebKitGTK gives the view, used while no "UserAgent"
    // default is registered.
    const std::string& engineUserAgent() const { return m_engineUserAgent; }

    void setEvaluationTimeout(double seconds) { m_evaluationTimeout = seconds; }
    // How long setting a subresource allow-list waits for its filter (see
    // above); 0 waits not at all.
    void setFilterWaitTimeout(double seconds) { m_filterWaitSeconds = seconds; }

    // Writes the visible part of the page as a PNG file. Waits (iterating the
    // main context) at most `timeoutSeconds`. Returns the failure, if any.
    std::optional<Error> writeSnapshotPng(const std::filesystem::path& file, double timeoutSeconds = 10);

    // Runs `done` on the main loop once the page has drawn two more frames
    // (so what a load or a script changed is on screen), or once
    // `timeoutSeconds` passed. Not inside the call.
    void afterNextPaint(std::function<void()> done, double timeoutSeconds = 5);

    // Properties WebKitGTK has no setting for: `hasProperty` answers false.
    static const std::vector<WebViewProperty>& missingProperties();

    // The custom scheme of the XHR exec bridge (set by the engine before the
    // view is used). While the view serves the bridge, a user script in every
    // frame sends an XMLHttpRequest opened on "/!qav_exec..." to
    // "<scheme>://localhost/!qav_exec..."; in the main frame to
    // "<scheme>://localhost/<token>/!qav_exec...", the token being a random
    // text that no other frame's script holds, new for each document the
    // main frame loads (a document's token is good only while it is shown;
    // the back/forward cache is off meanwhile, so that no document comes
    // back with an old one). A view without servesBridge runs neither.
    void setBridgeScheme(std::string scheme) { m_bridgeScheme = std::move(scheme); }
    // While the view serves the bridge and has its fetch script, the main
    // frame's script also catches the navigation bridge's signal (an iframe
    // of the main document given a "qav:" src): instead of the navigation,
    // a microtask takes the page's batch with the fetch script and hands it
    // to a script in a world of the bridge's own, which posts it, behind its
    // document's token, as a script message (no page script, nor a frame's,
    // can reach that handler); the view hands it to its delegate as the
    // signal's request with the batch as the body, from the main frame with
    // the origin of the document committed last (dropped, and logged, when
    // the token is not that document's). A message that arrives while a
    // hash signal still waits for its later turn is handed over after it,
    // so the delegate hears the two in the order the page made them. (One
    // evaluation round trip and the navigation's policy trip fewer per
    // call.) A page without the fetch script's bridge navigates as before.
    //
    // One rule for "the document": a call belongs to the document that holds
    // its token, and is judged as that document (its origin is the one the
    // view read at its load-changed COMMITTED), at every moment of a
    // navigation: the URL WebKit shows is a pending load's as soon as the
    // application starts one, while the old document still runs and calls.

    // Writes the console messages and uncaught errors of the view's pages
    // (every frame) to the log, as "CONSOLE LEVEL TEXT (page URL)": a user
    // script of each document hands them, as the page's console took them,
    // to a script of the view's own world, which posts them with its
    // document's URL. The text and the URL go through the log's escaping
    // and cap, so no page can write a line break, a terminal escape or an
    // endless line. Set before the first page loads.
    void setWritesPageConsole(bool on);

    // The view behind a WebKit web view; nullptr for one no view of ours made.
    static WebKitWebView* fromWebKitView(::WebKitWebView* view);
    // The sender of a custom-scheme request this view made: its Origin
    // header (WebKit's); for a bridge request carrying a token of the main
    // frame's documents, the main frame with the origin of the document the
    // token was given to (none for a document not shown yet), the token
    // taken out of the request's URL. Otherwise the frame is unknown.
    RequestSender takeSchemeRequestSender(UrlRequest& request);

    // --- Signal entry points (called by the file-local GLib trampolines) ----
    bool decidePolicy(WebKitPolicyDecision* decision);
    void loadChanged(int loadEvent);
    void loadFailed(const GError* error);
    // The web process crashed or was killed: the view shows nothing. Logged;
    // the page is reloaded the first time (a page that kills its process
    // every time is not reloaded forever).
    void webProcessTerminated(int reason);

protected:
    void loadRequestImpl(const UrlRequest&) override;
    void loadHtmlStringImpl(const std::string& html, const std::optional<Url>& baseUrl) override;
    std::string evaluateScriptImpl(const std::string& script) override;
    void evaluateJavaScriptImpl(const std::string& expression, std::function<void(std::string)> completion) override;
    std::shared_ptr<const UrlRequest> currentRequestImpl() const override { return m_current; }
    std::optional<std::string> documentOriginImpl() const override { return m_documentOrigin; }
    void stopLoadingImpl() override;
    bool canGoBackImpl() const override;
    bool canGoForwardImpl() const override;
    void goBackImpl() override;
    void goForwardImpl() override;
    bool hasPropertyImpl(WebViewProperty) const override;
    void setPropertyImpl(WebViewProperty, const Value&) override;
    std::optional<Value> propertyImpl(WebViewProperty) const override;
    void setSubresourceAllowListImpl(const std::optional<std::vector<SubresourceAllowRule>>&) override;
    void servesBridgeChanged() override;
    void frameReportSchemeChanged() override;

private:
    static constexpr const char* kBridgeMessages = "trellisBridge";
    // The script world of the view's own scripts (the bridge's, the frame
    // reports'): page scripts cannot reach what lives there (their message
    // handlers).
    static constexpr const char* kBridgeWorld = "trellis-bridge";
    static constexpr const char* kFrameReports = "trellisFrameReport";
    static constexpr const char* kPageConsole = "trellisPageConsole";
    // The document event that hands a console message ("LEVEL", a line
    // break, the text) from the page's world to the view's.
    static constexpr const char* kPageConsoleEvent = "trellis-page-console";
    // A "trellisPageConsole" script message: the URL of the document, a line
    // break, the level, a line break, the text.
    void pageConsoleMessage(const std::string& text);
    // The document event that hands a caught frame report's URL from the
    // page's world to the view's.
    static constexpr const char* kFrameReportEvent = "trellis-frame-report";
    // A "trellisFrameReport" script message: the URL of the document that
    // sent it, a line break, then the report's URL.
    void frameReportMessage(const std::string& text);
    // A message of the view's own script in the main frame ("URL of its
    // document", a line break, the payload): the payload and the origin of
    // that document. None (logged as `what`) when unreadable or when that
    // origin is not `shown`, the origin of the document shown.
    struct PageMessage {
        std::string origin;
        std::string payload;
    };
    std::optional<PageMessage> readPageMessage(
        const std::string& text, const char* what, const std::optional<std::string>& shown);
    // The document event that hands the navigation bridge's batch from the
    // page's world to the bridge's.
    static constexpr const char* kBridgeBatchEvent = "trellis-bridge-batch";
    void installNavigationBridgeCatch();
    // A "trellisBridge" script message: the bridge token of the document
    // that sent it, a line break, then the batch. Only the shown document's
    // token sends the batch on; another is dropped and logged as a document
    // not shown yet (its load has not committed) or no longer shown.
    void bridgeMessage(const std::string& text);
    static std::string newBridgeToken();
    // A new token for the next document of the main frame (the one shown
    // keeps its own until another document replaces it).
    void rotateBridgeToken();
    void installBridgeTokenScript();
    // At load-changed COMMITTED: only the new document's token is accepted.
    void bridgeDocumentCommitted();
    // Hands a bridge signal's question to the delegate in the order the
    // signals arrived: a hash signal's on a later turn (`later`), a bridge
    // message's at once unless an earlier signal still waits (then behind
    // it), so no signal overtakes one the page made before. The answers of
    // evaluations go the same way (they carry the page's pending batch): one
    // WebKit dispatch may hand over many of the page's messages, a hash
    // signal and the answers the page sent after it among them, before the
    // signal's turn comes.
    void deliverBridgeSignal(std::function<void()> delivery, bool later);
    std::deque<std::function<void()>> m_bridgeDeliveries;
    unsigned m_bridgeDeliverySource { 0 };
    // Puts the page's URL back as it was before a hash bridge signal, when
    // the engine kept the signal's fragment in it.
    void restoreUrlAfterHashSignal(const std::string& before);
    // The main document reads its token under this name (its bridge script
    // puts it in front of a hash signal's batch).
    static constexpr const char* kHashTokenName = "trellisHashToken";
    // Whether `token` was given to the document shown (the one committed
    // last): a call behind it is that document's.
    bool isShownDocumentToken(std::string_view token) const;
    // A hash signal "%01" TOKEN or "%02" TOKEN BATCH with the shown
    // document's token: the URL with the token taken out. None for any
    // other URL.
    std::optional<Url> withoutShownToken(const Url& url) const;
    static constexpr const char* kViewKey = "trellis-web-view";

    WebKitWebView(WebKitWebContext* context, const UserDefaults& defaults, Log& log, Rect frame);

    bool ensureFilterStore();
    bool installBlockingFilter();
    std::string evaluate(const std::string& script);
    void flushQueuedEvaluations();
    void sendEvaluation(const std::string& script, std::function<void(std::string)> completion);
    bool isSameDocumentNavigation(const std::string& uri) const;
    // A script expression, for the page, that is true in the document shown
    // (one holding a token given out before it committed) and false in any
    // other; none when the view gives its documents no token.
    std::optional<std::string> shownDocumentCheck() const;
    // What a queued evaluation answers when it reached another document than
    // the one it was sent to, and ran nothing there.
    static constexpr const char* kAnotherDocument = "\x01trellis: another document";
    // Whether `answer` says so (logged once for each document that sent
    // such scripts).
    bool reachedAnotherDocument(const std::string& answer, std::uint64_t document);
    // Sends one expression, run only when `check` holds in the page.
    void sendCheckedEvaluation(const std::string& expression, std::function<void(std::string)> completion,
        const std::optional<std::string>& check);
    std::uint64_t m_lastDocumentReachedByMistake { 0 };
    // The URL of the document committed last, as the page's location reads
    // it: WebKit's own URI while no load is pending; while one is (from the
    // moment the application asks for it, or from a page's load's start,
    // until it commits or fails), the URI WebKit showed before it, as WebKit
    // already shows a load the application started.
    std::string documentUri() const;
    // A load of the main frame may replace the document from now on.
    void loadMayReplaceDocument();
    std::string m_documentUri; // WebKit's URI when the pending load began
    bool m_loadPending { false };
    // Navigation questions: WebKit does not say whether a navigation is a
    // frame's. When the URL does not tell, the page is asked, and the
    // decision is made when it answers.
    class DecisionHolder;
    struct Navigation {
        Url url;
        std::string uri; // as WebKit gave it
        std::string method;
        HeaderMap headers;
        NavigationType type;
        bool ownLoad;
        bool ownFragment;
        bool fragmentOnly;
    };
    std::optional<bool> isSubframeNavigationWithoutAsking(const Url& url, const std::string& uri) const;
    void askWhetherAFrameShows(const std::string& uri, std::function<void(bool)> answer);
    void decideNavigation(DecisionHolder& holder, Navigation navigation, bool mainFrame);
    RequestSender navigationSender(bool mainFrame);
    void applyRegisteredUserAgent();
    void startLoadTimeout(double seconds);
    void cancelLoadTimeout();
    void loadTimedOut();
    Error errorFor(const GError* error, bool timedOut) const;

    const UserDefaults& m_defaults;
    Log& m_log;
    ::WebKitWebView* m_view { nullptr };
    std::string m_engineUserAgent;
    double m_evaluationTimeout { 10.0 };

    std::shared_ptr<const UrlRequest> m_current; // made current at STARTED (or REDIRECTED)
    std::optional<std::string> m_documentOrigin; // of the URL WebKit shows at COMMITTED
    std::shared_ptr<const UrlRequest> m_shown; // the request of the document shown while a load has not committed
    bool m_committed { true }; // no load is between STARTED and COMMITTED
    std::shared_ptr<const UrlRequest> m_pending; // the last allowed main-frame navigation
    bool m_expectOwnLoad { false }; // the next decision is for loadRequest/loadHtmlString
    // That load only moves the shown document to another fragment: WebKit
    // scrolls, and no load starts.
    bool m_ownLoadSameDocument { false };
    bool m_loadFailed { false }; // swallow the FINISHED after a failure
    bool m_timedOut { false }; // the next failure is the time-out's stop
    double m_ownLoadTimeout { 0 }; // seconds, from the question about the load the application asked for
    bool m_ownLoadNotStarted { false }; // asked about and allowed, not started yet
    bool m_reloadedAfterCrash { false };
    unsigned m_loadTimeoutSource { 0 };
    // A load asked for while the view is not on screen (the first page,
    // while the application starts) goes to the engine once the window has
    // been laid out and painted: starting the engine's processes first would
    // keep the window from showing until then.
    unsigned m_deferredLoadSource { 0 };
    WebKitURIRequest* m_deferredLoad { nullptr };
    void cancelDeferredLoad();
    int m_evaluationDepth { 0 };
    struct QueuedEvaluation {
        std::string expression;
        std::function<void(std::string)> completion;
        std::uint64_t document; // the documentGeneration() it was asked for
    };
    std::vector<QueuedEvaluation> m_queuedEvaluations; // sent together on the next turn
    unsigned m_flushSource { 0 };
    // Set while the delegate answers a fragment change of the page, which
    // waits for the answer and runs no script meanwhile.
    bool m_pageWaitsForAnswer { false };
    struct PageWaitsScope {
        explicit PageWaitsScope(bool& flag)
            : m_flag(flag)
            , m_before(std::exchange(flag, true))
        {
        }
        ~PageWaitsScope() { m_flag = m_before; }
        PageWaitsScope(const PageWaitsScope&) = delete;
        PageWaitsScope& operator=(const PageWaitsScope&) = delete;
        bool& m_flag;
        bool m_before;
    };
    std::string m_bridgeScheme;
    // Tokens the view accepts: one of those given out before the shown
    // document committed is its own; one of those given out since may be
    // the next document's. Each navigation the view allows gives one out.
    static constexpr std::size_t kMaxBridgeTokens = 256;
    std::string m_bridgeToken; // given to the next document of the main frame
    std::vector<std::string> m_shownBridgeTokens; // given out before the shown document committed
    std::vector<std::string> m_tokensSinceCommit; // the last kMaxBridgeTokens given out since
    // The view's own scripts in its pages (platform/webkitgtk/scripts),
    // each in the content manager while it is set.
    struct UserScripts {
        // While the view serves the bridge: the XHR rewrite in every frame;
        // the main frame's with its document's token, and the token; the
        // navigation bridge's catch (the page's side, and the bridge
        // world's side behind the document's token); the removal of a hash
        // signal from the URL a document is loaded with.
        WebKitUserScript* xhrRewrite { nullptr };
        WebKitUserScript* documentToken { nullptr };
        WebKitUserScript* navigationCatch { nullptr };
        WebKitUserScript* batchPoster { nullptr };
        WebKitUserScript* hashSignalDrop { nullptr };
        // While the view has a frame report scheme: both sides of the catch.
        WebKitUserScript* frameReportCatch { nullptr };
        WebKitUserScript* frameReportPoster { nullptr };
        // While the view writes the page console: both sides.
        WebKitUserScript* pageConsole { nullptr };
        WebKitUserScript* pageConsolePoster { nullptr };
    } m_scripts;
    // Registers the message handler `handler` in the view's own world: each
    // message that is a string goes to `receive`. False when it could not.
    bool receiveOwnWorldMessages(const char* handler, void (WebKitWebView::*receive)(const std::string&));
    std::vector<unsigned long> m_messageSignals; // disconnected with the view
    // Puts `script` (none: nothing) in the place of the one in `slot`.
    void replaceUserScript(WebKitUserScript*& slot, WebKitUserScript* script);
    bool m_bridgeMessagesRegistered { false };
    bool m_frameReportsRegistered { false };
    WebKitUserContentFilterStore* m_filterStore { nullptr }; // made on first use
    WebKitUserContentFilter* m_blockingFilter { nullptr }; // refuses all; compiled on first use
    GCancellable* m_filterCancellable { nullptr }; // of the list compiling now
    unsigned long m_filterRequest { 0 }; // counts the lists set
    double m_filterWaitSeconds { kFilterCompileTimeout };
    std::filesystem::path m_filterFolder; // the store's folder, removed with the view
};

} // namespace platform
