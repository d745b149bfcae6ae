// SPDX-License-Identifier: MIT
// WebKitWebView: evaluating scripts, queued per main-loop turn or awaited.
#include "platform/foundation/CallbackGuard.h"
#include "platform/webkitgtk/WebKitWebView.h"
#include "platform/webkitgtk/WebKitWebViewPrivate.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <webkit2/webkit2.h>

namespace platform {

using webkit_internal::callAndWait;
using webkit_internal::evaluationText;

std::string webkit_internal::evaluationText(GObject* source, GAsyncResult* result)
{
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(toWebKitView(source), result, &error);
    if (error)
        g_error_free(error);
    std::string text;
    if (!value)
        return text;
    if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
        if (char* chars = jsc_value_to_string(value)) {
            text = chars;
            g_free(chars);
        }
    }
    g_object_unref(value);
    return text;
}

std::string WebKitWebView::evaluateScriptImpl(const std::string& script)
{
    return evaluate(script);
}

void WebKitWebView::evaluateJavaScriptImpl(const std::string& expression, std::function<void(std::string)> completion)
{
    // Evaluations asked for in one turn of the main loop go to the page
    // together, as one script (a burst of answers costs one trip).
    m_queuedEvaluations.push_back({ expression, std::move(completion), documentGeneration() });
    if (m_flushSource)
        return;
    m_flushSource = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto self = std::static_pointer_cast<WebKitWebView>(static_cast<std::weak_ptr<View>*>(data)->lock());
            if (self) {
                self->m_flushSource = 0;
                guardCallback("WebKitWebView evaluations", [&] { self->flushQueuedEvaluations(); });
            }
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<View>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<View>*>(data); });
}

std::optional<std::string> WebKitWebView::shownDocumentCheck() const
{
    // The page's own world reads the token its document was given: an own
    // property that is neither writable nor configurable, defined before
    // any script of the page runs, so no document can claim another's, and
    // reading it runs nothing of the page's.
    if (!servesBridge() || m_bridgeScheme.empty() || m_shownBridgeTokens.empty())
        return std::nullopt;
    std::string check = std::string("(function(){var t=window.") + kHashTokenName + ";return ";
    bool first = true;
    for (const auto& token : m_shownBridgeTokens) {
        if (!std::exchange(first, false))
            check += "||";
        check += "t===" + webkit_internal::scriptString(token);
    }
    return check + ";})()";
}

bool WebKitWebView::reachedAnotherDocument(const std::string& answer, std::uint64_t document)
{
    if (answer != kAnotherDocument)
        return false;
    if (std::exchange(m_lastDocumentReachedByMistake, document) != document) // once for each document
        m_log.write("WebKitWebView: evaluations sent to the page ran into the next document; dropped there, unseen by it");
    return true;
}

void WebKitWebView::sendCheckedEvaluation(
    const std::string& expression, std::function<void(std::string)> completion, const std::optional<std::string>& check)
{
    // One that throws (a page without the bridge's script, or before it
    // has run) answers nothing and leaves no error in the page; the value of
    // a try statement is its block's, as is an if statement's.
    std::string script = "try{" + expression + "\n}catch(e){}";
    if (!check) {
        sendEvaluation(script, std::move(completion));
        return;
    }
    sendEvaluation("if(" + *check + "){" + script + "}else{" + webkit_internal::scriptString(kAnotherDocument) + "}",
        [weakThis = weak_from_this(), page = documentGeneration(), completion = std::move(completion)](
            std::string answer) {
            auto self = std::static_pointer_cast<WebKitWebView>(weakThis.lock());
            if (self && self->reachedAnotherDocument(answer, page))
                answer.clear();
            if (completion)
                completion(std::move(answer));
        });
}

void WebKitWebView::flushQueuedEvaluations()
{
    if (m_flushSource)
        g_source_remove(std::exchange(m_flushSource, 0));
    if (m_queuedEvaluations.empty())
        return;
    auto queued = std::make_shared<std::vector<QueuedEvaluation>>(std::exchange(m_queuedEvaluations, {}));
    // Not to another document than the one they were asked for by. The
    // numbers only grow along the queue: the dropped ones come first.
    auto kept = std::find_if(
        queued->begin(), queued->end(), [document = documentGeneration()](const QueuedEvaluation& evaluation) {
            return evaluation.document == document;
        });
    if (kept != queued->begin()) {
        std::vector<QueuedEvaluation> dropped(std::make_move_iterator(queued->begin()), std::make_move_iterator(kept));
        queued->erase(queued->begin(), kept);
        m_log.format("WebKitWebView: {} evaluation(s) dropped: the page that asked for them is gone", dropped.size());
        for (auto& evaluation : dropped) {
            if (evaluation.completion)
                guardCallback("WebKitWebView evaluation answer", [&] { evaluation.completion({}); });
        }
        if (queued->empty())
            return;
    }
    // WebKit runs a script in whatever document the main frame holds when
    // it gets there, possibly the next one: the page checks first that it
    // is the document the scripts were meant for, and runs none otherwise.
    const auto check = shownDocumentCheck();
    if (queued->size() == 1) {
        sendCheckedEvaluation(queued->front().expression, std::move(queued->front().completion), check);
        return;
    }
    // Each expression's value as text, as one evaluation answers it; one
    // that throws has none. One whose value nobody waits for runs as a
    // script of statements, as it would alone (the in-app browser's
    // injections are such scripts), so that the whole parses and runs in
    // order. A script that does not parse as a whole (an expression that is
    // not one) is sent again one by one. A block at the top, not a function:
    // a "return" in one does not parse, as it would not alone.
    std::string script = "{let r=[],v;";
    for (const auto& evaluation : *queued) {
        if (evaluation.completion)
            script += "try{v=(" + evaluation.expression + "\n);r.push(v==null?'':String(v));}catch(e){r.push('');}";
        else
            script += "try{" + evaluation.expression + "\n}catch(e){}r.push('');";
    }
    script += "JSON.stringify(r);}";
    if (check)
        script = "if(!" + *check + "){" + webkit_internal::scriptString(kAnotherDocument) + ";}else" + script;
    sendEvaluation(script, [weakThis = weak_from_this(), queued, page = documentGeneration(), check](std::string answer) {
        auto self = std::static_pointer_cast<WebKitWebView>(weakThis.lock());
        if (self && self->reachedAnotherDocument(answer, page)) {
            for (auto& evaluation : *queued) {
                if (evaluation.completion)
                    guardCallback("WebKitWebView evaluation answer", [&] { evaluation.completion({}); });
            }
            return;
        }
        auto texts = Value::parse(answer, nullptr, false);
        if (!texts.is_array() || texts.size() != queued->size()) {
            // Not to another page than the one they were meant for.
            if (!self || self->documentGeneration() != page)
                return;
            for (auto& evaluation : *queued)
                self->sendCheckedEvaluation(evaluation.expression, std::move(evaluation.completion), check);
            return;
        }
        for (std::size_t i = 0; i < queued->size(); ++i) {
            auto& completion = (*queued)[i].completion;
            if (completion)
                guardCallback("WebKitWebView evaluation answer",
                    [&] { completion(texts[i].is_string() ? texts[i].get<std::string>() : std::string()); });
        }
    });
}

void WebKitWebView::sendEvaluation(const std::string& script, std::function<void(std::string)> completion)
{
    if (!completion) {
        webkit_web_view_evaluate_javascript(
            m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    struct Answer {
        std::weak_ptr<View> view;
        std::function<void(std::string)> completion;
    };
    webkit_web_view_evaluate_javascript(
        m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
            std::string text = evaluationText(source, result);
            auto self = std::static_pointer_cast<WebKitWebView>(answer->view.lock());
            if (!self)
                return;
            // An answer carries what the page queued until it ran: it goes
            // behind the bridge signals the page made before it that still
            // wait for their turn (a hash signal's always does), so that
            // their batches are taken first.
            self->deliverBridgeSignal(
                [completion = std::move(answer->completion), text = std::move(text)]() mutable {
                    guardCallback("WebKitWebView evaluation answer", [&] { completion(std::move(text)); });
                },
                false);
        },
        new Answer { weak_from_this(), std::move(completion) });
}

std::string WebKitWebView::evaluate(const std::string& script)
{
    if (m_pageWaitsForAnswer) {
        // Waiting would only run into the time-out. (The page-load proxy asks
        // for the location of every fragment change: not worth a line.)
        if (script != "location.href")
            m_log.write("WebKitWebView: the page waits for a navigation answer; evaluation answered with no value");
        return "";
    }
    if (m_evaluationDepth >= kMaxNestedEvaluations) {
        // Too deep to wait once more: the script still runs, in order.
        m_log.write("WebKitWebView: evaluation nested too deeply, run without waiting for its value");
        flushQueuedEvaluations();
        sendEvaluation(script, {});
        return "";
    }
    flushQueuedEvaluations(); // what was asked for earlier runs first

    auto protector = shared_from_this();
    ++m_evaluationDepth;
    auto answer = callAndWait<std::string>(
        "WebKitWebView evaluation", m_evaluationTimeout,
        [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()), nullptr,
                nullptr, cancellable, callback, data);
        },
        [](GObject* source, GAsyncResult* result, std::string& text) { text = evaluationText(source, result); });
    --m_evaluationDepth;
    if (!answer) {
        m_log.write("WebKitWebView: evaluation timed out, answered with no value");
        return {};
    }
    return std::move(*answer);
}

} // namespace platform
