// SPDX-License-Identifier: MIT
// WebKitWebView: the bridge's side in the engine: the documents' tokens, who
// sent a request, the scripts that carry the page's signals, and the
// messages and frame reports they post.
#include "platform/foundation/AsciiText.h"
#include "platform/foundation/CallbackGuard.h"
#include "platform/webkitgtk/WebKitPageScripts.h"
#include "platform/webkitgtk/WebKitWebView.h"
#include "platform/webkitgtk/WebKitWebViewPrivate.h"

#include <algorithm>
#include <utility>
#include <webkit2/webkit2.h>

namespace platform {

using webkit_internal::callPageScript;
using webkit_internal::escapeForUrlParser;
using webkit_internal::isHashSignalFragment;
using webkit_internal::scriptString;
namespace scripts = webkit_scripts;

namespace {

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
WebKitUserScript* userScript(
    const std::string& source, WebKitUserContentInjectedFrames frames, const char* world = nullptr)
{
    if (world)
        return webkit_user_script_new_for_world(
            source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    return webkit_user_script_new(
        source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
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

bool WebKitWebView::receiveOwnWorldMessages(const char* handler, void (WebKitWebView::*receive)(const std::string&))
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    if (!webkit_user_content_manager_register_script_message_handler_in_world(content, handler, kBridgeWorld))
        return false;
    struct Receiver {
        WebKitWebView* view;
        void (WebKitWebView::*receive)(const std::string&);
    };
    const std::string signal = std::string("script-message-received::") + handler;
    m_messageSignals.push_back(g_signal_connect_data(
        content, signal.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            guardCallback("WebKitWebView script message", [&] {
                auto* receiver = static_cast<Receiver*>(data);
                if (auto text = messageText(result))
                    (receiver->view->*receiver->receive)(*text);
            });
        }),
        new Receiver { this, receive }, [](gpointer data, GClosure*) { delete static_cast<Receiver*>(data); },
        GConnectFlags(0)));
    return true;
}

void WebKitWebView::replaceUserScript(WebKitUserScript*& slot, WebKitUserScript* script)
{
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    if (slot) {
        webkit_user_content_manager_remove_script(content, slot);
        webkit_user_script_unref(slot);
    }
    slot = script;
    if (slot)
        webkit_user_content_manager_add_script(content, slot);
}

void WebKitWebView::installBridgeTokenScript()
{
    // Runs after the every-frame rewrite (added before it): "/!qav_exec"
    // goes to the bridge scheme with the token in front.
    // The page's bridge script may also carry a hash signal's batch with the
    // token in front of it ("%02" TOKEN BATCH); frames of other origins
    // cannot read the main document's globals.
    replaceUserScript(m_scripts.documentToken,
        userScript(
            callPageScript(scripts::xhrRewrite, { scriptString(m_bridgeScheme + "://localhost/" + m_bridgeToken) })
                + ";"
                + callPageScript(scripts::documentToken, { scriptString(kHashTokenName), scriptString(m_bridgeToken) }),
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME));
    // The bridge's side of the navigation bridge's catch, in its own world
    // of the main frame: it posts each batch behind the same token, so the
    // batch is judged as the document that holds it.
    replaceUserScript(m_scripts.batchPoster,
        m_scripts.navigationCatch ? userScript(
            callPageScript(scripts::ownWorldPoster,
                { scriptString(kBridgeMessages), scriptString(kBridgeBatchEvent), scriptString(m_bridgeToken) }),
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kBridgeWorld)
                                  : nullptr);
}

void WebKitWebView::servesBridgeChanged()
{
    for (WebKitUserScript** slot : { &m_scripts.xhrRewrite, &m_scripts.documentToken, &m_scripts.navigationCatch,
             &m_scripts.batchPoster, &m_scripts.hashSignalDrop })
        replaceUserScript(*slot, nullptr);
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
    // where its history state lives).
    replaceUserScript(m_scripts.hashSignalDrop,
        userScript(callPageScript(scripts::hashSignalDrop, {}), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME));
    if (m_bridgeScheme.empty())
        return;
    installNavigationBridgeCatch();
    // Every frame: "/!qav_exec" goes to the bridge scheme. The main frame's
    // own copy, which runs after it there, adds a token of the document's
    // (a new one for each document the main frame loads), so the engine can
    // tell the main document's requests from a frame's, and a token one
    // document read is no good for the next.
    replaceUserScript(m_scripts.xhrRewrite,
        userScript(callPageScript(scripts::xhrRewrite, { scriptString(m_bridgeScheme + "://localhost") }),
            WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES));
    if (m_bridgeToken.empty())
        rotateBridgeToken();
    else
        installBridgeTokenScript();
}

void WebKitWebView::installNavigationBridgeCatch()
{
    if (bridgeFetchScript().empty())
        return;
    // In a script world of the bridge's own: no script of the pages (the
    // main document's or a frame's) can reach the handler.
    if (!m_bridgeMessagesRegistered)
        m_bridgeMessagesRegistered = receiveOwnWorldMessages(kBridgeMessages, &WebKitWebView::bridgeMessage);
    // The page's side, in the main frame. The bridge's side goes with the
    // document's token (installBridgeTokenScript).
    replaceUserScript(m_scripts.navigationCatch,
        userScript(callPageScript(scripts::navigationBridgeCatch,
                       { "function(){return(" + bridgeFetchScript() + "\n);}", scriptString(kBridgeBatchEvent) }),
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME));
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
    const std::string_view token = std::string_view(text).substr(0, lineBreak);
    if (!isShownDocumentToken(token)) {
        // A token given out since the last commit belongs to a document
        // whose load has not committed yet; any other to one replaced since.
        const bool notYet = std::find(m_tokensSinceCommit.begin(), m_tokensSinceCommit.end(), token)
            != m_tokensSinceCommit.end();
        m_log.format("WebKitWebView: a bridge message of a document {} was dropped",
            notYet ? "not shown yet" : "no longer shown");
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
    replaceUserScript(m_scripts.frameReportCatch, nullptr);
    replaceUserScript(m_scripts.frameReportPoster, nullptr);
    const std::string scheme = asciiLowercase(frameReportScheme());
    if (scheme.empty())
        return;
    // The scheme goes into the page's script: only a URL's whole scheme.
    auto probe = Url::parse(scheme + ":");
    if (!probe || probe->schemeLowercased() != scheme) {
        m_log.format("WebKitWebView: \"{}\" is no URL scheme; no frame reports are caught", frameReportScheme());
        return;
    }
    if (!m_frameReportsRegistered)
        m_frameReportsRegistered = receiveOwnWorldMessages(kFrameReports, &WebKitWebView::frameReportMessage);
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
    replaceUserScript(m_scripts.frameReportCatch,
        userScript(callPageScript(scripts::frameReportCatch, { scriptString(scheme), scriptString(kFrameReportEvent) }),
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME));
    // The view's side, in its own world of the main frame: it posts each
    // report with the URL of the document it came from.
    replaceUserScript(m_scripts.frameReportPoster,
        userScript(callPageScript(scripts::ownWorldPoster,
                       { scriptString(kFrameReports), scriptString(kFrameReportEvent), "null" }),
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kBridgeWorld));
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
    if (hash == std::string::npos || !isHashSignalFragment(std::string_view(text).substr(hash + 1)))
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
        if (isHashSignalFragment(std::string_view(url).substr(hash + 1)))
            url.erase(hash);
    }
    if (url.empty())
        return;
    evaluateJavaScript(callPageScript(scripts::hashPutBack, { scriptString(url) }), [](std::string) {});
}

void WebKitWebView::setWritesPageConsole(bool on)
{
    if (!on || m_scripts.pageConsole)
        return;
    receiveOwnWorldMessages(kPageConsole, &WebKitWebView::pageConsoleMessage);
    replaceUserScript(m_scripts.pageConsole,
        userScript(callPageScript(scripts::pageConsole, { scriptString(kPageConsoleEvent) }),
            WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES));
    replaceUserScript(m_scripts.pageConsolePoster,
        userScript(callPageScript(scripts::ownWorldPoster,
                       { scriptString(kPageConsole), scriptString(kPageConsoleEvent), "null" }),
            WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, kBridgeWorld));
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
