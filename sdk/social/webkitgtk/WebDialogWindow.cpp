// SPDX-License-Identifier: MIT
#include "WebDialogWindow.h"

#include "platform/foundation/CallbackGuard.h"

#include <gtk/gtk.h>
#include <utility>
#include <webkit2/webkit2.h>

namespace social {

// The GTK and WebKit signals reach this through a raw pointer; shared ownership lets finish's
// posted task hold a weak reference and skip closing if the window object is already gone.
struct WebDialogWindow::State : public std::enable_shared_from_this<State> {
    platform::MainLoop& mainLoop;
    std::string title;
    // Created on the first present as an ephemeral context, reused by later dialogs, and released
    // only in the destructor.
    WebKitWebContext* context { nullptr };
    GtkWidget* window { nullptr };
    WebKitWebView* view { nullptr };
    // The GLib source id, 0 when no timer is pending.
    unsigned showTimer { 0 };
    unsigned showWhileLoadingAfterMs { 0 };
    RedirectTest isRedirect;
    Completion done;

    State(platform::MainLoop& loop, std::string title)
        : mainLoop(loop)
        , title(std::move(title))
    {
    }

    // close runs first so the signals are disconnected before the view is dropped; the context is
    // released after that.
    ~State()
    {
        close();
        if (context)
            g_object_unref(context);
    }

    // Takes the window down (its signals first, so nothing calls back).
    void close()
    {
        // The timer's callback holds a raw State pointer, so it is stopped even when no window
        // exists.
        stopShowTimer();
        if (!window)
            return;
        // These match the &state given at connect time, so only this dialog's handlers are
        // removed.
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
        // `done` is cleared on the first call, so later signals that report an end (for example
        // load-failed after a caught redirect) stop here.
        if (!done)
            return;
        auto completion = std::move(done);
        done = nullptr;
        // Clearing this makes caught answer false from now on.
        isRedirect = nullptr;
        stopShowTimer();
        // The window is only hidden here; destroying it inside the signal that brought the end
        // would tear down the view that is emitting.
        if (window)
            gtk_widget_hide(window);
        // If State is destroyed before this runs, its destructor has already closed the window;
        // completion still runs in either case.
        mainLoop.post([weak = weak_from_this(), completion = std::move(completion), outcome = std::move(outcome)] {
            if (auto state = weak.lock())
                state->close();
            completion(outcome);
        });
    }

    // The window shows once its page exists (or the server is slow to send
    // it): a dialog that cannot load ends without a blank window.
    void show()
    {
        stopShowTimer();
        // A finished dialog is never shown again, even by a late commit.
        if (window && done)
            gtk_widget_show_all(window);
    }

    void stopShowTimer()
    {
        // std::exchange zeroes the id before the source is removed.
        if (showTimer)
            g_source_remove(std::exchange(showTimer, 0));
    }

    // True when the URI is the redirect: the dialog ends with it.
    bool caught(const char* uri)
    {
        // A null URI, or a call after finish, is never a redirect.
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

// A null-safe substring search; -1 means the text ends at its NUL.
bool mentions(const char* text, const char* part)
{
    return text && g_strstr_len(text, -1, part);
}

// Why a dialog's page could not be loaded, naming the cause first (the name
// lookup, the connection, TLS) and the engine's own words after it.
std::string loadFailureCause(const GError* error)
{
    // Error domains are checked before message text; without an error or message, the fixed detail
    // text is used.
    const char* message = error ? error->message : nullptr;
    const std::string detail = message ? message : "the page failed to load";
    if (error && error->domain == G_RESOLVER_ERROR)
        return "DNS: " + detail;
    if (error && error->domain == G_TLS_ERROR)
        return "TLS: " + detail;
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED))
        return "connection refused: " + detail;
    // The engine reports most network failures in its own domain, with the
    // network library's message.
    if (mentions(message, "resolv") || mentions(message, "Temporary failure in name") || mentions(message, "not known"))
        return "DNS: " + detail;
    // Checked after the DNS words, so a message that mentions both is reported as DNS.
    if (mentions(message, "TLS") || mentions(message, "SSL") || mentions(message, "certificate"))
        return "TLS: " + detail;
    if (mentions(message, "refused"))
        return "connection refused: " + detail;
    if (mentions(message, "timed out"))
        return "timed out: " + detail;
    return detail;
}

std::string certificateFailureCause(const char* uri, GTlsCertificateFlags errors)
{
    struct Flag {
        GTlsCertificateFlags flag;
        const char* text;
    };
    // Reasons appear in table order: UNKNOWN_CA together with EXPIRED gives "its issuer is not
    // trusted, it has expired".
    static constexpr Flag kFlags[] = {
        { G_TLS_CERTIFICATE_UNKNOWN_CA, "its issuer is not trusted" },
        { G_TLS_CERTIFICATE_BAD_IDENTITY, "it is for another host" },
        { G_TLS_CERTIFICATE_NOT_ACTIVATED, "it is not valid yet" },
        { G_TLS_CERTIFICATE_EXPIRED, "it has expired" },
        { G_TLS_CERTIFICATE_REVOKED, "it was revoked" },
        { G_TLS_CERTIFICATE_INSECURE, "its algorithm is insecure" },
    };
    std::string reasons;
    for (const auto& [flag, text] : kFlags) {
        if (errors & flag)
            reasons += (reasons.empty() ? "" : ", ") + std::string(text);
    }
    // With no known flag set, the reason reads "it could not be checked".
    return "TLS: the server's certificate for " + std::string(uri ? uri : "the page") + " was refused ("
        + (reasons.empty() ? "it could not be checked" : reasons) + ")";
}

// Only navigation and new-window decisions are examined; the rest get WebKit's default (FALSE),
// which is also the answer if the body throws.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    return platform::guardCallback("WebDialogWindow decide-policy", gboolean(FALSE), [&]() -> gboolean {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
            && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        // The cast holds because both accepted decision types are navigation policy decisions.
        auto* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto* request = webkit_navigation_action_get_request(action);
        if (!static_cast<State*>(data)->caught(webkit_uri_request_get_uri(request)))
            return FALSE;
        // After ignore, TRUE tells WebKit the decision is made, so the redirect URL is never
        // requested.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    });
}

// The window first shows on commit, so a page that never commits ends as Failed without a blank
// window flashing.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    platform::guardCallback("WebDialogWindow load-changed", [&] {
        auto* state = static_cast<State*>(data);
        // A server redirect to the redirect URL: caught before it loads.
        if (event == WEBKIT_LOAD_REDIRECTED && state->caught(webkit_web_view_get_uri(view)))
            webkit_web_view_stop_loading(view);
        else if (event == WEBKIT_LOAD_COMMITTED)
            state->show();
    });
}

// TRUE in every path keeps WebKit from showing its own error page in the dialog.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    return platform::guardCallback("WebDialogWindow load-failed", gboolean(TRUE), [&]() -> gboolean {
        auto* state = static_cast<State*>(data);
        // Our own refusal of the redirect, or a load we stopped.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
            || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return TRUE;
        // A failed load of the redirect URL itself still ends the dialog as Redirected.
        if (state->caught(uri))
            return TRUE;
        state->finish({ Outcome::Kind::Failed, std::nullopt, loadFailureCause(error) });
        return TRUE;
    });
}

// A refused certificate always ends the dialog as Failed, with the reasons built from `errors`.
gboolean onLoadFailedWithTlsErrors(
    WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors, gpointer data)
{
    return platform::guardCallback("WebDialogWindow load-failed-with-tls-errors", gboolean(TRUE), [&]() -> gboolean {
        static_cast<State*>(data)->finish({ Outcome::Kind::Failed, std::nullopt, certificateFailureCause(uri, errors) });
        return TRUE;
    });
}

// The page's own window.close() ends the dialog as Closed.
void onClose(WebKitWebView*, gpointer data)
{
    platform::guardCallback("WebDialogWindow close", [&] {
        static_cast<State*>(data)->finish({ Outcome::Kind::Closed, {}, {} });
    });
}

// The window-manager close ends the dialog as Closed the same way.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    platform::guardCallback("WebDialogWindow delete-event", [&] {
        static_cast<State*>(data)->finish({ Outcome::Kind::Closed, {}, {} });
    });
    return TRUE; // the dialog takes its window down itself
}

} // namespace

WebDialogWindow::WebDialogWindow(platform::MainLoop& mainLoop, std::string title, unsigned showWhileLoadingAfterMs)
    : m_state(std::make_shared<State>(mainLoop, std::move(title)))
{
    // Set after construction because State's constructor takes only the loop and the title.
    m_state->showWhileLoadingAfterMs = showWhileLoadingAfterMs;
}

WebDialogWindow::~WebDialogWindow() = default;

bool WebDialogWindow::present(const platform::Url& start, RedirectTest isRedirect, Completion done)
{
    auto& state = *m_state;
    // After finish, `done` is empty but the window lingers until the posted close runs; present in
    // that gap still answers false.
    if (state.window || state.done)
        return false;
    if (!state.context)
        state.context = webkit_web_context_new_ephemeral();
    state.isRedirect = std::move(isRedirect);
    state.done = std::move(done);
    // The window stays hidden until the page commits or the timer fires.
    state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(state.window), state.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(state.window), 520, 640);
    gtk_window_set_type_hint(GTK_WINDOW(state.window), GDK_WINDOW_TYPE_HINT_DIALOG);
    state.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(state.context));
    gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
    // The raw &state stays valid while m_state lives, and close disconnects it before the window
    // goes.
    g_signal_connect(state.view, "decide-policy", G_CALLBACK(onDecidePolicy), &state);
    g_signal_connect(state.view, "load-changed", G_CALLBACK(onLoadChanged), &state);
    g_signal_connect(state.view, "load-failed", G_CALLBACK(onLoadFailed), &state);
    g_signal_connect(state.view, "load-failed-with-tls-errors", G_CALLBACK(onLoadFailedWithTlsErrors), &state);
    g_signal_connect(state.view, "close", G_CALLBACK(onClose), &state);
    g_signal_connect(state.window, "delete-event", G_CALLBACK(onDelete), &state);
    // A slow server's page still gets a window the user can close.
    state.showTimer = g_timeout_add(
        state.showWhileLoadingAfterMs,
        [](gpointer data) -> gboolean {
            // The id is zeroed before show calls stopShowTimer, because returning G_SOURCE_REMOVE
            // already removes this source and must not be removed twice.
            auto* state = static_cast<State*>(data);
            state->showTimer = 0;
            platform::guardCallback("WebDialogWindow show", [&] { state->show(); });
            return G_SOURCE_REMOVE;
        },
        &state);
    // Loading starts only after every signal is connected, so the first redirect or failure is
    // seen.
    webkit_web_view_load_uri(state.view, start.absoluteString().c_str());
    return true;
}

WebKitWebView* WebDialogWindow::webView() const
{
    // Null when no dialog window exists, and again once the posted close has run.
    return m_state->view;
}

} // namespace social
