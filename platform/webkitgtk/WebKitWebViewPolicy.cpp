// SPDX-License-Identifier: MIT
// WebKitWebView: navigation questions (the policy decision) and who sent a request.
#include "platform/webkitgtk/WebKitWebView.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/CallbackGuard.h"
#include "platform/foundation/GObjectPtr.h"
#include "platform/webkitgtk/SoupHeaders.h"

#include <algorithm>
#include <cctype>
#include <gtk/gtk.h>
#include <utility>
#include <webkit2/webkit2.h>

namespace platform {

namespace {

// Holds WebKit's decision object and completes it exactly once; a decision
// left open when the holder goes away is ignored.
class DecisionHolder {
public:
    explicit DecisionHolder(WebKitPolicyDecision* decision)
        : m_decision(GObjectPtr<WebKitPolicyDecision>::retain(decision))
    {
    }
    ~DecisionHolder()
    {
        if (!m_completed)
            webkit_policy_decision_ignore(m_decision.get());
    }
    DecisionHolder(const DecisionHolder&) = delete;
    DecisionHolder& operator=(const DecisionHolder&) = delete;

    void use()
    {
        if (!std::exchange(m_completed, true))
            webkit_policy_decision_use(m_decision.get());
    }
    void ignore()
    {
        if (!std::exchange(m_completed, true))
            webkit_policy_decision_ignore(m_decision.get());
    }

private:
    GObjectPtr<WebKitPolicyDecision> m_decision;
    bool m_completed { false };
};

NavigationType navigationTypeFor(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return NavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return NavigationType::FormResubmitted;
    case WEBKIT_NAVIGATION_TYPE_OTHER:
        break;
    }
    return NavigationType::Other;
}

// WebKit keeps characters such as "[" and "]" unescaped in queries and
// fragments (location.hash = '%01["x"]'); escape them so the URL parses.
std::string escapeQueryAndFragment(const std::string& uri)
{
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/?%";
    std::size_t start = uri.find_first_of("?#");
    if (start == std::string::npos)
        return uri;
    std::string escaped = uri.substr(0, start + 1);
    bool inFragment = uri[start] == '#';
    for (std::size_t i = start + 1; i < uri.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(uri[i]);
        if (c == '#' && !inFragment) {
            inFragment = true;
            escaped += '#';
        } else if (std::isalnum(c) && c < 0x80) {
            escaped += static_cast<char>(c);
        } else if (allowed.find(static_cast<char>(c)) != std::string_view::npos) {
            escaped += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 0xF];
        }
    }
    return escaped;
}

// The hash bridge's signal: a fragment that begins "%01" or "%02" as written.
bool isHashBridgeSignal(const Url& url)
{
    const auto& fragment = url.fragment();
    return fragment && (fragment->starts_with("%01") || fragment->starts_with("%02"));
}

// A document-start script that sends an XMLHttpRequest opened on
// "/!qav_exec..." to `target` + "/!qav_exec...".
std::string bridgeXhrRewrite(const std::string& target)
{
    return "(function(){var open=XMLHttpRequest.prototype.open;"
           "XMLHttpRequest.prototype.open=function(method,url){"
           "if(typeof url==='string'&&url.indexOf('/!qav_exec')===0){"
           "arguments[1]='"
        + target + "'+url;}return open.apply(this,arguments);};})();";
}

std::string_view withoutFragment(std::string_view uri)
{
    return uri.substr(0, uri.find('#'));
}

// The text of a script message that is a string (none for any other value).
std::optional<std::string> messageText(WebKitJavascriptResult* result)
{
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return std::nullopt;
    char* chars = jsc_value_to_string(value);
    std::string text = chars ? chars : "";
    g_free(chars);
    return text;
}

// A script of the view's own world in the main frame: it posts the detail of
// each `event` the page's side dispatches on the document to the handler
// `handler`, after the URL of the document it came from and a line break.
std::string ownWorldPoster(const char* handler, const std::string& event)
{
    return "(function(){var channel=window.webkit.messageHandlers." + std::string(handler)
        + ";document.addEventListener('" + event
        + "',function(e){if(typeof e.detail==='string'&&e.detail)channel.postMessage(location.href+'\\n'+e.detail);},"
          "true);})();";
}

} // namespace

bool WebKitWebView::isSameDocumentNavigation(const std::string& uri) const
{
    const char* current = webkit_web_view_get_uri(m_view);
    if (!current || uri.find('#') == std::string::npos)
        return false;
    return withoutFragment(uri) == withoutFragment(current);
}

RequestSender WebKitWebView::navigationSender(bool mainFrame)
{
    // WebKit names no requester for a navigation, so its origin stays
    // unknown: a fragment change of the page may come from the page's own
    // document or from any frame that may navigate it (a cross-origin or
    // data: frame setting top.location), and a frame's URL does not give
    // its origin (a sandboxed frame's is opaque).
    RequestSender sender;
    sender.webView = std::static_pointer_cast<WebView>(shared_from_this());
    sender.servesBridge = servesBridge();
    sender.mainFrame = mainFrame;
    sender.document = documentGeneration();
    return sender;
}

RequestSender WebKitWebView::takeSchemeRequestSender(UrlRequest& request)
{
    RequestSender sender;
    sender.webView = std::static_pointer_cast<WebView>(shared_from_this());
    sender.servesBridge = servesBridge();
    sender.document = documentGeneration();
    // Set by WebKit; a page cannot set an Origin header. WebKit sends "null"
    // for file: documents as for data: ones.
    sender.origin = request.header("Origin");
    const std::string& path = request.url.percentEncodedPath();
    std::string prefix;
    auto tokenStarts = [&](const std::string& token) {
        prefix = "/" + token + "/";
        return path.starts_with(prefix);
    };
    if (std::any_of(m_shownBridgeTokens.begin(), m_shownBridgeTokens.end(), tokenStarts)
        || std::any_of(m_tokensSinceCommit.begin(), m_tokensSinceCommit.end(), tokenStarts)) {
        // Only the main frame's bridge script of the document shown knows
        // this token: that document sent it, and its origin is the main
        // frame's.
        std::string rest = request.url.absoluteString();
        rest.erase(rest.find(prefix), prefix.size() - 1);
        if (auto url = Url::parse(rest))
            request.url = *url;
        sender.mainFrame = true;
        if (!sender.origin || *sender.origin == "null")
            sender.origin = shownOrigin();
    }
    return sender;
}

std::string WebKitWebView::newBridgeToken()
{
    std::string token;
    for (int i = 0; i < 4; ++i)
        token += fmt::format("{:08x}", g_random_int());
    return token;
}

void WebKitWebView::rotateBridgeToken()
{
    if (!servesBridge() || m_bridgeScheme.empty())
        return;
    m_bridgeToken = newBridgeToken();
    m_tokensSinceCommit.push_back(m_bridgeToken);
    if (m_tokensSinceCommit.size() > kMaxBridgeTokens)
        m_tokensSinceCommit.erase(m_tokensSinceCommit.begin());
    installBridgeTokenScript();
}

void WebKitWebView::bridgeDocumentCommitted()
{
    // The new document holds one of the tokens given out since the last
    // commit (only a main-frame document gets one); every earlier one
    // belonged to a document that is gone.
    if (m_tokensSinceCommit.empty()) {
        // No navigation decision was seen for it: it got the token given
        // out last, and later documents get a new one.
        m_shownBridgeTokens.clear();
        if (!m_bridgeToken.empty())
            m_shownBridgeTokens.push_back(m_bridgeToken);
        rotateBridgeToken();
        return;
    }
    m_shownBridgeTokens = std::exchange(m_tokensSinceCommit, {});
}

void WebKitWebView::installBridgeTokenScript()
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    if (m_bridgeScripts[1]) {
        webkit_user_content_manager_remove_script(content, m_bridgeScripts[1]);
        webkit_user_script_unref(std::exchange(m_bridgeScripts[1], nullptr));
    }
    // Runs after the every-frame rewrite (added before it): "/!qav_exec"
    // goes to the bridge scheme with the token in front.
    // The page's bridge script may also carry a hash signal's batch with the
    // token in front of it ("%02" TOKEN BATCH); frames of other origins
    // cannot read the main document's globals.
    const std::string script = bridgeXhrRewrite(m_bridgeScheme + "://localhost/" + m_bridgeToken)
        + "Object.defineProperty(window,'" + kHashTokenName + "',{value:'" + m_bridgeToken + "'});";
    m_bridgeScripts[1] = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, m_bridgeScripts[1]);
}

WebKitWebView* WebKitWebView::fromWebKitView(::WebKitWebView* view)
{
    return view ? static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(view), kViewKey)) : nullptr;
}

void WebKitWebView::servesBridgeChanged()
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    for (WebKitUserScript*& script : m_bridgeScripts) {
        if (script) {
            webkit_user_content_manager_remove_script(content, script);
            webkit_user_script_unref(std::exchange(script, nullptr));
        }
    }
    // A document restored from the back/forward cache would keep a token
    // given out for an earlier visit: while the view serves the bridge,
    // every visit loads its document anew.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(m_view), !servesBridge());
    if (!servesBridge())
        return;
    // A hash signal the engine kept in the page's URL goes along into a
    // reload or a back/forward visit made before the URL was put back (the
    // page reloads in the task that signalled). The document loaded with it
    // drops it before any script of its own runs (so in the page's world,
    // where its history state lives): its first signal is a navigation, and
    // its URL carries no batch.
    m_bridgeScripts[4] = webkit_user_script_new(
        "(function(){var h=location.hash.slice(1,4);if(h==='%01'||h==='%02')"
        "history.replaceState(history.state,'',location.href.slice(0,location.href.indexOf('#')));})();",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, m_bridgeScripts[4]);
    installNavigationBridgeCatch();
    if (m_bridgeScheme.empty())
        return;
    // Every frame: "/!qav_exec" goes to the bridge scheme. The main frame's
    // own copy, which runs after it there, adds a token of the document's
    // (a new one for each document the main frame loads), so the engine can
    // tell the main document's requests from a frame's, and a token one
    // document read is no good for the next.
    const std::string allFrames = bridgeXhrRewrite(m_bridgeScheme + "://localhost");
    m_bridgeScripts[0] = webkit_user_script_new(allFrames.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, m_bridgeScripts[0]);
    if (m_bridgeToken.empty())
        rotateBridgeToken();
    else
        installBridgeTokenScript();
}

void WebKitWebView::installNavigationBridgeCatch()
{
    if (bridgeFetchScript().empty())
        return;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    if (!m_bridgeMessagesRegistered) {
        // In a script world of the bridge's own: no script of the pages
        // (the main document's or a frame's) can reach the handler.
        m_bridgeMessagesRegistered = webkit_user_content_manager_register_script_message_handler_in_world(
            content, kBridgeMessages, kBridgeWorld);
        g_signal_connect(content, "script-message-received::trellisBridge",
            G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                guardCallback("WebKitWebView bridge message", [&] {
                    if (auto text = messageText(result))
                        static_cast<WebKitWebView*>(data)->bridgeMessage(*text);
                });
            }),
            this);
    }
    // The page's side, in the main frame: the fetch runs in a microtask, so
    // that the commands the page queues in the rest of its turn go along; a
    // fetch that throws (the page has another bridge) lets the navigation go
    // ahead after all. The batch goes to the bridge's world as a document
    // event (the page's own batch, which the page may see).
    const std::string event = kBridgeBatchEvent;
    const std::string pageSide
        = "(function(){var src=Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype,'src'),"
          "dispatch=EventTarget.prototype.dispatchEvent,Custom=CustomEvent,done=Promise.resolve(),waiting=null;"
          "if(!src||!src.set)return;"
          "function hand(){var signal=waiting,batch;waiting=null;"
          "try{batch=("
        + bridgeFetchScript()
        + ");}catch(e){src.set.call(signal[0],signal[1]);return;}"
          "if(typeof batch==='string'&&batch)dispatch.call(document,new Custom('"
        + event
        + "',{detail:batch}));}"
          "Object.defineProperty(HTMLIFrameElement.prototype,'src',{configurable:true,enumerable:src.enumerable,"
          "get:src.get,set:function(v){"
          "if(typeof v==='string'&&v.slice(0,4)==='qav:'&&this.ownerDocument===document){"
          "if(!waiting){waiting=[this,v];done.then(hand);}return;}"
          "src.set.call(this,v);}});})();";
    // The bridge's side, in its own world of the main frame: it posts the
    // batch with the URL of the document it came from.
    const std::string bridgeSide = ownWorldPoster(kBridgeMessages, event);
    m_bridgeScripts[2] = webkit_user_script_new(pageSide.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    m_bridgeScripts[3] = webkit_user_script_new_for_world(bridgeSide.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, m_bridgeScripts[2]);
    webkit_user_content_manager_add_script(content, m_bridgeScripts[3]);
}

std::optional<WebKitWebView::PageMessage> WebKitWebView::readPageMessage(
    const std::string& text, const char* what, const std::optional<std::string>& shown)
{
    const auto lineBreak = text.find('\n');
    auto from = lineBreak == std::string::npos ? std::nullopt : Url::parse(escapeQueryAndFragment(text.substr(0, lineBreak)));
    if (!from) {
        m_log.format("WebKitWebView: an unreadable {} was dropped", what);
        return std::nullopt;
    }
    // A message of a document that was replaced meanwhile is not the shown
    // document's.
    std::string origin = originOf(*from);
    if (shown != origin) {
        m_log.format("WebKitWebView: a {} of a document no longer shown was dropped", what);
        return std::nullopt;
    }
    return PageMessage { std::move(origin), text.substr(lineBreak + 1) };
}

void WebKitWebView::bridgeMessage(const std::string& text)
{
    // Posted by the bridge's own script in the main frame: the URL of its
    // document, a line break, the batch.
    if (!servesBridge()) {
        m_log.write("WebKitWebView: an unreadable bridge message was dropped");
        return;
    }
    auto message = readPageMessage(text, "bridge message", shownOrigin());
    if (!message)
        return;
    auto url = Url::parse("qav://ready");
    UrlRequest request(*url);
    request.body = std::move(message->payload);
    request.mainDocumentUrl = m_current ? m_current->url : *url;
    request.sender = navigationSender(true);
    request.sender->origin = std::move(message->origin);
    auto protector = shared_from_this();
    if (auto delegate = this->delegate())
        delegate->shouldStartLoadWithRequest(*this, request, NavigationType::Other);
}

void WebKitWebView::frameReportSchemeChanged()
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    for (WebKitUserScript*& script : m_frameReportScripts) {
        if (script) {
            webkit_user_content_manager_remove_script(content, script);
            webkit_user_script_unref(std::exchange(script, nullptr));
        }
    }
    const std::string scheme = asciiLowercase(frameReportScheme());
    if (scheme.empty())
        return;
    // The scheme goes into the page's script: only a URL's whole scheme.
    auto probe = Url::parse(scheme + ":");
    if (!probe || probe->schemeLowercased() != scheme) {
        m_log.format("WebKitWebView: \"{}\" is no URL scheme; no frame reports are caught", frameReportScheme());
        return;
    }
    if (!m_frameReportsRegistered) {
        // In the world of the view's own scripts: no script of the pages can
        // post to the handler.
        m_frameReportsRegistered = webkit_user_content_manager_register_script_message_handler_in_world(
            content, kFrameReports, kBridgeWorld);
        g_signal_connect(content, "script-message-received::trellisFrameReport",
            G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                guardCallback("WebKitWebView frame report", [&] {
                    if (auto text = messageText(result))
                        static_cast<WebKitWebView*>(data)->frameReportMessage(*text);
                });
            }),
            this);
    }
    // The frame a report is set on takes one navigation at a time: the
    // engine asks about it only once the navigation has begun, and a second
    // src set in the page's next task replaces the first before that, so the
    // first is never asked about. So the main document's page script catches
    // a report src set on a frame of its own (one that could navigate: it
    // has a window) and hands its URL, resolved as the navigation would,
    // to the view's own world as a document event; any other src navigates.
    // The frame's src then reads the report's URL, as after a refused
    // navigation, until its src attribute changes. Only the main frame: a
    // frame's script setting a report on the main document's frame runs that
    // document's setter.
    const std::string event = kFrameReportEvent;
    const std::string pageSide
        = "(function(){var proto=HTMLIFrameElement.prototype,src=Object.getOwnPropertyDescriptor(proto,'src'),"
          "win=Object.getOwnPropertyDescriptor(proto,'contentWindow'),dispatch=EventTarget.prototype.dispatchEvent,"
          "attribute=Element.prototype.getAttribute,Custom=CustomEvent,Address=URL,shown=new WeakMap(),"
          "shownGet=WeakMap.prototype.get,shownSet=WeakMap.prototype.set,shownDelete=WeakMap.prototype.delete;"
          "if(!src||!src.set||!src.get||!win||!win.get)return;"
          "Object.defineProperty(proto,'src',{configurable:true,enumerable:src.enumerable,"
          "get:function(){var s=shownGet.call(shown,this);"
          "return s&&attribute.call(this,'src')===s[0]?s[1]:src.get.call(this);},"
          "set:function(v){if(this.ownerDocument===document&&win.get.call(this)){var u=null;"
          "try{u=new Address(v,document.baseURI);}catch(e){}"
          "if(u&&u.protocol==='"
        + scheme
        + ":'){shownSet.call(shown,this,[attribute.call(this,'src'),u.href]);"
          "dispatch.call(document,new Custom('"
        + event
        + "',{detail:u.href}));return;}}"
          "shownDelete.call(shown,this);src.set.call(this,v);}});})();";
    // The view's side, in its own world of the main frame: it posts each
    // report with the URL of the document it came from.
    const std::string ownSide = ownWorldPoster(kFrameReports, event);
    m_frameReportScripts[0] = webkit_user_script_new(pageSide.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    m_frameReportScripts[1] = webkit_user_script_new_for_world(ownSide.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, m_frameReportScripts[0]);
    webkit_user_content_manager_add_script(content, m_frameReportScripts[1]);
}

void WebKitWebView::frameReportMessage(const std::string& text)
{
    // Against the document committed last: the URL WebKit shows is a load's
    // own as soon as the application starts it, while the page it replaces
    // still runs (and may report) until that load commits, or fails.
    auto message = readPageMessage(text, "frame report", m_documentOrigin);
    if (!message)
        return;
    auto url = Url::parse(message->payload);
    if (!url)
        url = Url::parse(escapeQueryAndFragment(message->payload));
    if (!url || frameReportScheme().empty() || url->schemeLowercased() != asciiLowercase(frameReportScheme())) {
        m_log.write("WebKitWebView: a frame report of another scheme was dropped");
        return;
    }
    // The question the frame's navigation would have asked: a subframe's,
    // of type other. Nothing navigates, whatever the answer.
    UrlRequest request(*url);
    request.mainDocumentUrl = m_current ? m_current->url : *url;
    request.sender = navigationSender(false);
    auto protector = shared_from_this();
    if (auto delegate = this->delegate())
        delegate->shouldStartLoadWithRequest(*this, request, NavigationType::Other);
}

std::optional<std::string> WebKitWebView::shownOrigin() const
{
    const char* current = webkit_web_view_get_uri(m_view);
    auto shown = Url::parse(escapeQueryAndFragment(current ? current : ""));
    return shown ? std::optional(originOf(*shown)) : std::nullopt;
}

std::optional<Url> WebKitWebView::withoutShownToken(const Url& url) const
{
    const std::string& text = url.absoluteString();
    const auto hash = text.find('#');
    if (hash == std::string::npos || text.compare(hash + 1, 3, "%02") != 0)
        return std::nullopt;
    const std::size_t tokenStart = hash + 4;
    auto token = std::find_if(m_shownBridgeTokens.begin(), m_shownBridgeTokens.end(),
        [&](const std::string& token) { return !token.empty() && text.compare(tokenStart, token.size(), token) == 0; });
    if (token == m_shownBridgeTokens.end())
        return std::nullopt;
    return Url::parse(text.substr(0, tokenStart) + text.substr(tokenStart + token->size()));
}

void WebKitWebView::restoreUrlAfterHashSignal(const std::string& before)
{
    // The engine may keep a refused fragment in the page's location: it
    // waits for the answer only to a change made by the user (an input
    // event, or a script the application evaluates, and the timers it
    // sets); one the page makes from its own timers and events, or a frame
    // through top.location, is made at once and only then asked about. The
    // same signal again would then be no navigation, and a reload or a
    // copied link would carry it. The URL before the signal never carries
    // one itself.
    std::string url = before;
    if (auto hash = url.find('#'); hash != std::string::npos) {
        const std::string_view fragment = std::string_view(url).substr(hash + 1);
        if (fragment.starts_with("%01") || fragment.starts_with("%02"))
            url.erase(hash);
    }
    if (url.empty())
        return;
    evaluateJavaScript("(function(u){var h=location.hash.slice(1,4);"
                       "if(h==='%01'||h==='%02')history.replaceState(history.state,'',u);})("
            + Value(url).dump() + ")",
        [](std::string) { });
}

bool WebKitWebView::isSubframeNavigation(const Url& url, const std::string& uri)
{
    if (uri == "about:srcdoc")
        return true;
    if (!m_current)
        return false;
    // A scheme WebKit loads nothing for (another application's, the
    // navigation bridge's "qav") is taken as a frame's without asking the
    // page: no frame of either kind could show it, the page's URL is not
    // given up for it, and the page is not kept waiting for a script.
    static constexpr std::string_view kLoadable[] = { "http", "https", "file", "data", "about", "blob", "assets-library" };
    const std::string scheme = url.schemeLowercased();
    if (scheme != m_bridgeScheme && std::find(std::begin(kLoadable), std::end(kLoadable), scheme) == std::end(kLoadable))
        return true;
    static constexpr const char* probe
        = "(function(u){var f=document.querySelectorAll('iframe,frame');for(var i=0;i<f.length;i++){"
          "var s=f[i].src;if(s===u||(!s&&u==='about:blank'))return 1;}return 0;})(";
    std::string script = std::string(probe) + Value(uri).dump() + ")";
    return evaluate(script) == "1";
}

bool WebKitWebView::decidePolicy(WebKitPolicyDecision* decision)
{
    // Made first, so that a throwing delegate leaves the navigation ignored.
    DecisionHolder holder(decision);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
    const char* uriText = webkit_uri_request_get_uri(uriRequest);
    std::string uri = uriText ? uriText : "";
    auto url = Url::parse(uri);
    if (!url)
        url = Url::parse(escapeQueryAndFragment(uri));
    if (!url) {
        m_log.format("WebKitWebView: navigation to an unreadable URL refused: {}", uri);
        holder.ignore();
        return true;
    }

    auto protector = shared_from_this(); // the delegate may drop the view while it answers
    NavigationType type = navigationTypeFor(webkit_navigation_action_get_navigation_type(action));
    bool ownLoad = std::exchange(m_expectOwnLoad, false);
    if (ownLoad && m_timedOut) {
        holder.ignore();
        m_timedOut = false;
        m_pending = nullptr;
        if (auto delegate = this->delegate())
            delegate->didFailLoadWithError(*this, errorFor(nullptr, true));
        return true;
    }
    bool fragmentOnly = !ownLoad && type != NavigationType::Reload && isSameDocumentNavigation(uri);
    bool mainFrame = ownLoad || fragmentOnly || type == NavigationType::Reload || type == NavigationType::BackForward
        || !isSubframeNavigation(*url, uri);
    const bool revisit = type == NavigationType::Reload || type == NavigationType::BackForward
        || type == NavigationType::FormResubmitted;
    if (revisit && mainFrame && servesBridge() && isHashBridgeSignal(*url)) {
        // A hash signal the page's URL still had when the page reloaded (in
        // the task that signalled) or left: the document drops it as it
        // loads (see servesBridgeChanged), so the page asked about is the
        // URL without it, which the page's location then equals.
        if (auto page = Url::parse(std::string(withoutFragment(url->absoluteString()))))
            url = std::move(page);
    }

    UrlRequest request(*url);
    if (const char* method = webkit_uri_request_get_http_method(uriRequest))
        request.httpMethod = method;
    copySoupHeaders(webkit_uri_request_get_http_headers(uriRequest), request.headers);
    request.mainDocumentUrl = mainFrame || !m_current ? *url : m_current->url;
    request.sender = navigationSender(mainFrame);
    if (ownLoad && m_pending) {
        request.cachePolicy = m_pending->cachePolicy;
        request.timeoutInterval = m_pending->timeoutInterval;
        request.body = m_pending->body;
    }

    if (fragmentOnly && servesBridge() && isHashBridgeSignal(*url)) {
        // The page may be waiting for the answer (a change the user made)
        // and runs no script meanwhile, but the delegate fetches the page's
        // commands. So the signal is refused now (when the page waits, its
        // URL stays as it was) and the delegate is asked on a later turn.
        holder.ignore();
        auto carried = withoutShownToken(*url);
        if (carried) {
            // Only the shown document knows its token: the batch is its own.
            request.url = *carried;
            request.sender->mainFrame = true;
            request.sender->origin = shownOrigin();
        }
        const char* shown = webkit_web_view_get_uri(m_view);
        auto weakThis = std::weak_ptr<View>(shared_from_this());
        auto* task = new std::function<void()>(
            [weakThis, request = std::move(request), type, before = std::string(shown ? shown : ""),
                ownScript = carried.has_value()] {
                auto self = std::static_pointer_cast<WebKitWebView>(weakThis.lock());
                if (!self)
                    return;
                // Asked first, so that the page gets it in the same script
                // as the delegate's fetch: a signal the page makes after the
                // fetch is a navigation again. A signal behind the document's
                // token comes from the bridge script of the document, which
                // puts its URL back itself (at once, in the same task).
                if (!ownScript)
                    self->restoreUrlAfterHashSignal(before);
                if (auto delegate = self->delegate())
                    delegate->shouldStartLoadWithRequest(*self, request, type);
            });
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                guardCallback("WebKitWebView hash signal", [&] { (*static_cast<std::function<void()>*>(data))(); });
                return G_SOURCE_REMOVE;
            },
            task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return true;
    }

    bool allowed = true;
    if (auto delegate = this->delegate()) {
        // The page's own fragment change is answered at once, as the page
        // expects (a router reads its new location straight after setting
        // it); when the user made it, the page can run no script until then.
        std::optional<PageWaitsScope> waits;
        if (fragmentOnly)
            waits.emplace(m_pageWaitsForAnswer);
        allowed = delegate->shouldStartLoadWithRequest(*this, request, type);
    }
    if (!allowed) {
        holder.ignore();
        return true;
    }
    if (mainFrame) {
        m_pending = std::make_shared<const UrlRequest>(std::move(request));
        applyRegisteredUserAgent();
    }
    // Before the answer, so that the document this navigation makes gets a
    // new token. Every allowed navigation takes one, a frame's too (the
    // main-frame guess can be wrong): the document shown keeps its own.
    if (!fragmentOnly)
        rotateBridgeToken();
    holder.use();
    return true;
}

} // namespace platform
