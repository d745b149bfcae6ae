// SPDX-License-Identifier: MIT
#include "WebDialogWindow.h"

#include "platform/foundation/CallbackGuard.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace social {

struct WebDialogWindow::State : public std::enable_shared_from_this<State> {
    platform::MainLoop& mainLoop;
    std::string title;
    WebKitWebContext* context { nullptr };
    GtkWidget* window { nullptr };
    WebKitWebView* view { nullptr };
    RedirectTest isRedirect;
    Completion done;

    State(platform::MainLoop& loop, std::string title)
        : mainLoop(loop)
        , title(std::move(title))
    {
    }

    ~State()
    {
        close();
        if (context)
            g_object_unref(context);
    }

    // Takes the window down (its signals first, so nothing calls back).
    void close()
    {
        if (!window)
            return;
        g_signal_handlers_disconnect_by_data(view, this);
        g_signal_handlers_disconnect_by_data(window, this);
        webkit_web_view_stop_loading(view);
        gtk_widget_destroy(window);
        window = nullptr;
        view = nullptr;
    }

    // Ends the dialog once: the window goes and `done` runs on a later turn
    // (never inside the engine's signal that brought the end).
    void finish(Outcome outcome)
    {
        if (!done)
            return;
        auto completion = std::move(done);
        done = nullptr;
        isRedirect = nullptr;
        if (window)
            gtk_widget_hide(window);
        mainLoop.post([weak = weak_from_this(), completion = std::move(completion), outcome = std::move(outcome)] {
            if (auto state = weak.lock())
                state->close();
            completion(outcome);
        });
    }

    // True when the URI is the redirect: the dialog ends with it.
    bool caught(const char* uri)
    {
        if (!uri || !isRedirect)
            return false;
        auto url = platform::Url::parse(uri);
        if (!url || !isRedirect(*url))
            return false;
        finish({ Outcome::Kind::Redirected, url, {} });
        return true;
    }
};

namespace {

using State = WebDialogWindow::State;
using Outcome = WebDialogPresenter::Outcome;

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    return platform::guardCallback("WebDialogWindow decide-policy", gboolean(FALSE), [&]() -> gboolean {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
            && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto* request = webkit_navigation_action_get_request(action);
        if (!static_cast<State*>(data)->caught(webkit_uri_request_get_uri(request)))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    });
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    platform::guardCallback("WebDialogWindow load-changed", [&] {
        // A server redirect to the redirect URL: caught before it loads.
        if (event == WEBKIT_LOAD_REDIRECTED && static_cast<State*>(data)->caught(webkit_web_view_get_uri(view)))
            webkit_web_view_stop_loading(view);
    });
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    return platform::guardCallback("WebDialogWindow load-failed", gboolean(TRUE), [&]() -> gboolean {
        auto* state = static_cast<State*>(data);
        // Our own refusal of the redirect, or a load we stopped.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
            || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return TRUE;
        if (state->caught(uri))
            return TRUE;
        state->finish({ Outcome::Kind::Failed, std::nullopt, error ? error->message : "the page failed to load" });
        return TRUE;
    });
}

void onClose(WebKitWebView*, gpointer data)
{
    platform::guardCallback("WebDialogWindow close", [&] {
        static_cast<State*>(data)->finish({ Outcome::Kind::Closed, {}, {} });
    });
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    platform::guardCallback("WebDialogWindow delete-event", [&] {
        static_cast<State*>(data)->finish({ Outcome::Kind::Closed, {}, {} });
    });
    return TRUE; // the dialog takes its window down itself
}

} // namespace

WebDialogWindow::WebDialogWindow(platform::MainLoop& mainLoop, std::string title)
    : m_state(std::make_shared<State>(mainLoop, std::move(title)))
{
}

WebDialogWindow::~WebDialogWindow() = default;

bool WebDialogWindow::present(const platform::Url& start, RedirectTest isRedirect, Completion done)
{
    auto& state = *m_state;
    if (state.window || state.done)
        return false;
    if (!state.context)
        state.context = webkit_web_context_new_ephemeral();
    state.isRedirect = std::move(isRedirect);
    state.done = std::move(done);
    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(state.window), state.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(state.window), 520, 640);
    gtk_window_set_type_hint(GTK_WINDOW(state.window), GDK_WINDOW_TYPE_HINT_DIALOG);
    state.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(state.context));
    gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
    g_signal_connect(state.view, "decide-policy", G_CALLBACK(onDecidePolicy), &state);
    g_signal_connect(state.view, "load-changed", G_CALLBACK(onLoadChanged), &state);
    g_signal_connect(state.view, "load-failed", G_CALLBACK(onLoadFailed), &state);
    g_signal_connect(state.view, "close", G_CALLBACK(onClose), &state);
    g_signal_connect(state.window, "delete-event", G_CALLBACK(onDelete), &state);
    gtk_widget_show_all(state.window);
    webkit_web_view_load_uri(state.view, start.absoluteString().c_str());
    return true;
}

WebKitWebView* WebDialogWindow::webView() const
{
    return m_state->view;
}

} // namespace social
