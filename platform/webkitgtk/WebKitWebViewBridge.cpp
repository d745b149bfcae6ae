// SPDX-License-Identifier: MIT
// WebKitWebView: the bridge's side in the engine: the documents' tokens, who
// sent a request, the scripts that carry the page's signals, and the
// messages and frame reports they post.
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/CallbackGuard.h"
#include "platform/webkitgtk/WebKitWebView.h"
#include "platform/webkitgtk/WebKitWebViewPrivate.h"

#include <algorithm>
#include <utility>
#include <webkit2/webkit2.h>

namespace platform {

using webkit_internal::escapeForUrlParser;

namespace {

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
// `handler`, after `from` (a script expression naming the document it came
// from) and a line break.
std::string ownWorldPoster(const char* handler, const std::string& event, const std::string& from)
{
    return "(function(){var channel=window.webkit.messageHandlers." + std::string(handler) + ",from=" + from
        + ";document.addEventListener('" + event
        + "',function(e){if(typeof e.detail==='string'&&e.detail)channel.postMessage(from+'\\n'+e.detail);},"
          "true);})();";
}

} // namespace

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
    const bool shown = std::any_of(m_shownBridgeTokens.begin(), m_shownBridgeTokens.end(), tokenStarts);
    if (shown || std::any_of(m_tokensSinceCommit.begin(), m_tokensSinceCommit.end(), tokenStarts)) {
        // Only the main frame's bridge script of the document the token was
        // given to knows it: that document sent the request, and it is
        // judged as that document, whatever load the view has started
        // since. A token given out since the last commit belongs to a
        // document not shown yet, whose origin nobody knows.
        std::string rest = request.url.absoluteString();
        rest.erase(rest.find(prefix), prefix.size() - 1);
        if (auto url = Url::parse(rest))
            request.url = *url;
        sender.mainFrame = true;
        sender.origin = shown ? m_documentOrigin : std::nullopt;
    }
    return sender;
}

bool WebKitWebView::isShownDocumentToken(std::string_view token) const
{
    return !token.empty()
        && std::find(m_shownBridgeTokens.begin(), m_shownBridgeTokens.end(), token) != m_shownBridgeTokens.end();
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
    if (m_bridgeScripts[3]) {
        webkit_user_content_manager_remove_script(content, m_bridgeScripts[3]);
        webkit_user_script_unref(std::exchange(m_bridgeScripts[3], nullptr));
    }
    if (!m_bridgeScripts[2])
        return;
    // The bridge's side of the navigation bridge's catch, in its own world
    // of the main frame: it posts each batch behind the same token, so the
    // batch is judged as the document that holds it.
    const std::string bridgeSide = ownWorldPoster(kBridgeMessages, kBridgeBatchEvent, "'" + m_bridgeToken + "'");
    m_bridgeScripts[3] = webkit_user_script_new_for_world(bridgeSide.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, m_bridgeScripts[3]);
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
    if (m_bridgeScheme.empty())
        return;
    installNavigationBridgeCatch();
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
    // The bridge's side goes with the document's token
    // (installBridgeTokenScript).
    m_bridgeScripts[2] = webkit_user_script_new(pageSide.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, m_bridgeScripts[2]);
}

std::optional<WebKitWebView::PageMessage> WebKitWebView::readPageMessage(
    const std::string& text, const char* what, const std::optional<std::string>& shown)
{
    const auto lineBreak = text.find('\n');
    auto from
        = lineBreak == std::string::npos ? std::nullopt : Url::parse(escapeForUrlParser(text.substr(0, lineBreak)));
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
    // Posted by the bridge's own script in the main frame: the token of its
    // document, a line break, the batch. It is judged as the document that
    // holds the token: one no longer shown (or not shown yet) sends nothing.
    const auto lineBreak = text.find('\n');
    if (!servesBridge() || lineBreak == std::string::npos) {
        m_log.write("WebKitWebView: an unreadable bridge message was dropped");
        return;
    }
    if (!isShownDocumentToken(std::string_view(text).substr(0, lineBreak))) {
        m_log.write("WebKitWebView: a bridge message of a document no longer shown was dropped");
        return;
    }
    auto url = Url::parse("qav://ready");
    UrlRequest request(*url);
    request.body = text.substr(lineBreak + 1);
    request.mainDocumentUrl = m_current ? m_current->url : *url;
    request.sender = navigationSender(true);
    request.sender->origin = m_documentOrigin;
    auto weakThis = std::weak_ptr<View>(shared_from_this());
    deliverBridgeSignal(
        [weakThis, request = std::move(request)] {
            auto self = std::static_pointer_cast<WebKitWebView>(weakThis.lock());
            if (!self)
                return;
            if (auto delegate = self->delegate())
                delegate->shouldStartLoadWithRequest(*self, request, NavigationType::Other);
        },
        false);
}

void WebKitWebView::deliverBridgeSignal(std::function<void()> delivery, bool later)
{
    if (!later && m_bridgeDeliveries.empty()) {
        delivery();
        return;
    }
    m_bridgeDeliveries.push_back(std::move(delivery));
    if (m_bridgeDeliverySource)
        return;
    m_bridgeDeliverySource = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<WebKitWebView*>(data);
            self->m_bridgeDeliverySource = 0;
            guardCallback("WebKitWebView bridge signal", [&] {
                auto protector = self->shared_from_this();
                // Those that arrive meanwhile (a delegate's evaluation
                // iterates the main context) join the back of the queue.
                while (!self->m_bridgeDeliveries.empty()) {
                    auto delivery = std::move(self->m_bridgeDeliveries.front());
                    self->m_bridgeDeliveries.pop_front();
                    delivery();
                }
            });
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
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
    const std::string ownSide = ownWorldPoster(kFrameReports, event, "location.href");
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
        url = Url::parse(escapeForUrlParser(message->payload));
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

std::optional<Url> WebKitWebView::withoutShownToken(const Url& url) const
{
    const std::string& text = url.absoluteString();
    const auto hash = text.find('#');
    if (hash == std::string::npos || (text.compare(hash + 1, 3, "%02") != 0 && text.compare(hash + 1, 3, "%01") != 0))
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
    // The engine allows a page 100 history rewrites per 10 s: beyond that,
    // the fragment is replaced instead (by an empty one where the page had
    // none, as a replace without one would load the page again).
    evaluateJavaScript("(function(u){var h=location.hash.slice(1,4);if(h!=='%01'&&h!=='%02')return;"
                       "try{history.replaceState(history.state,'',u);}"
                       "catch(e){location.replace(u.indexOf('#')<0?u+'#':u);}})("
            + Value(url).dump() + ")",
        [](std::string) {});
}

void WebKitWebView::setWritesPageConsole(bool on)
{
    if (!on || m_pageConsoleScripts[0])
        return;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    webkit_user_content_manager_register_script_message_handler_in_world(content, kPageConsole, kBridgeWorld);
    g_signal_connect(content, "script-message-received::trellisPageConsole",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            guardCallback("WebKitWebView page console", [&] {
                if (auto text = messageText(result))
                    static_cast<WebKitWebView*>(data)->pageConsoleMessage(*text);
            });
        }),
        this);
    // The page's side: each console method still does what it did (the
    // inspector shows it), and also hands its message on; so do uncaught
    // errors and unhandled rejections.
    const std::string event = kPageConsoleEvent;
    const std::string pageSide
        = "(function(){var dispatch=EventTarget.prototype.dispatchEvent,Custom=CustomEvent,"
          "stringify=JSON.stringify,join=Array.prototype.join,map=Array.prototype.map;"
          "function text(v){if(typeof v==='string')return v;"
          "if(v&&typeof v==='object'&&!(v instanceof Error)){try{var j=stringify(v);if(typeof j==='string')return j;}"
          "catch(e){}}try{return String(v);}catch(e){return '?';}}"
          "function hand(level,values){try{dispatch.call(document,new Custom('"
        + event
        + "',{detail:level+'\\n'+join.call(map.call(values,text),' ')}));}catch(e){}}"
          "[['log','LOG'],['info','INFO'],['warn','WARN'],['error','ERROR'],['debug','DEBUG']].forEach(function(m){"
          "var original=console[m[0]];if(typeof original!=='function')return;"
          "console[m[0]]=function(){hand(m[1],arguments);return original.apply(this,arguments);};});"
          "addEventListener('error',function(e){hand('JS "
          "ERROR',[e.error!==undefined&&e.error!==null?e.error:e.message]);});"
          "addEventListener('unhandledrejection',function(e){hand('JS ERROR',['Unhandled Promise Rejection: "
          "'+text(e.reason)]);});"
          "})();";
    const std::string ownSide = ownWorldPoster(kPageConsole, event, "location.href");
    m_pageConsoleScripts[0] = webkit_user_script_new(pageSide.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    m_pageConsoleScripts[1] = webkit_user_script_new_for_world(ownSide.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, m_pageConsoleScripts[0]);
    webkit_user_content_manager_add_script(content, m_pageConsoleScripts[1]);
}

void WebKitWebView::pageConsoleMessage(const std::string& text)
{
    const auto urlEnd = text.find('\n');
    const auto levelEnd = urlEnd == std::string::npos ? std::string::npos : text.find('\n', urlEnd + 1);
    if (levelEnd == std::string::npos)
        return;
    m_log.format("CONSOLE {} {} (page {})", text.substr(urlEnd + 1, levelEnd - urlEnd - 1), text.substr(levelEnd + 1),
        text.substr(0, urlEnd));
}

} // namespace platform
