// SPDX-License-Identifier: MIT
#include "platform/ui/DesktopInstance.h"

#include "platform/foundation/CallbackGuard.h"

#include <gio/gio.h>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct DesktopInstance::State {
    GApplication* application { nullptr };
    std::function<void(const std::string&)> open;
    std::function<void()> activate;
    // URLs that came before there was an open handler, in their order.
    std::vector<std::string> pending;
};

namespace {

// The action a later launch hands its URL over with: the text as given, as
// a string parameter (an "open" of files would pass it through a GFile,
// which rewrites it).
constexpr const char* kOpenUrlAction = "open-url";

void deliver(DesktopInstance::State& state, std::string url)
{
    if (state.open)
        state.open(url);
    else
        state.pending.push_back(std::move(url));
}

// The object path GApplication exports an id at: "/" and the id with "."
// as "/" and "-" as "_".
std::string objectPathFor(const std::string& id)
{
    std::string path = "/";
    for (char c : id)
        path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

} // namespace

DesktopInstance::DesktopInstance(const std::string& id, Log& log)
    : m_state(std::make_unique<State>())
    , m_log(log)
{
    if (!g_application_id_is_valid(id.c_str())) {
        m_log.format("trellis-run: \"{}\" is no application id: the run is not single-instance.", id);
        return;
    }
    m_state->application = g_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN);
    // Files opened through the desktop (not by a later launch of ours).
    g_signal_connect(m_state->application, "open",
        G_CALLBACK(+[](GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
            auto* state = static_cast<State*>(data);
            guardCallback("DesktopInstance open", [&] {
                for (gint i = 0; i < count; ++i) {
                    gchar* uri = g_file_get_uri(files[i]);
                    if (uri)
                        deliver(*state, uri);
                    g_free(uri);
                }
            });
        }),
        m_state.get());
    GSimpleAction* openUrl = g_simple_action_new(kOpenUrlAction, G_VARIANT_TYPE_STRING);
    g_signal_connect(openUrl, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
        auto* state = static_cast<State*>(data);
        guardCallback("DesktopInstance open-url", [&] {
            if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING))
                deliver(*state, g_variant_get_string(parameter, nullptr));
        });
    }),
        m_state.get());
    g_action_map_add_action(G_ACTION_MAP(m_state->application), G_ACTION(openUrl));
    g_object_unref(openUrl);
    g_signal_connect(m_state->application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
        auto* state = static_cast<State*>(data);
        guardCallback("DesktopInstance activate", [&] {
            if (state->activate)
                state->activate();
        });
    }),
        m_state.get());
    GError* error = nullptr;
    if (!g_application_register(m_state->application, nullptr, &error)) {
        m_log.format("trellis-run: the run is not single-instance ({}).", error ? error->message : "unknown error");
        g_clear_error(&error);
        return;
    }
    if (!g_application_get_dbus_connection(m_state->application)) {
        // GApplication goes on without uniqueness when there is no bus.
        m_log.write("trellis-run: no session bus: the run is not single-instance.");
        return;
    }
    m_role = g_application_get_is_remote(m_state->application) ? Role::Remote : Role::Primary;
}

DesktopInstance::~DesktopInstance()
{
    if (m_state->application) {
        g_signal_handlers_disconnect_by_data(m_state->application, m_state.get());
        g_object_unref(m_state->application);
    }
}

bool DesktopInstance::forward(const std::string& url)
{
    if (m_role != Role::Remote)
        return false;
    GApplication* application = m_state->application;
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    const char* id = g_application_get_application_id(application);
    if (!g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)) {
        m_log.write("trellis-run: the URL is not UTF-8 text: it cannot be handed to the running instance.");
        return false;
    }
    GVariant* parameters;
    if (url.empty()) {
        parameters = g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    } else {
        GVariant* argument = g_variant_new_variant(g_variant_new_string(url.c_str()));
        parameters = g_variant_new("(s@av@a{sv})", kOpenUrlAction,
            g_variant_new_array(G_VARIANT_TYPE_VARIANT, &argument, 1),
            g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    }
    GError* error = nullptr;
    // Waits for the primary's answer: the URL has reached it (or waits
    // there for its handler) when this returns.
    GVariant* reply = g_dbus_connection_call_sync(bus, id, objectPathFor(id).c_str(), "org.freedesktop.Application",
        url.empty() ? "Activate" : "ActivateAction", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
        &error);
    if (!reply) {
        m_log.format("trellis-run: the running instance did not take {}: {}", url.empty() ? "the launch" : url,
            error ? error->message : "no answer");
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

void DesktopInstance::setOpenHandler(std::function<void(const std::string&)> handler)
{
    m_state->open = std::move(handler);
    if (!m_state->open)
        return;
    // What came before the handler, in order; a handler may take the next
    // one's place, so the list is taken first.
    auto pending = std::exchange(m_state->pending, {});
    for (const std::string& url : pending)
        m_state->open(url);
}

void DesktopInstance::setActivateHandler(std::function<void()> handler)
{
    m_state->activate = std::move(handler);
}

std::string DesktopInstance::idFor(const std::string& appName, const std::string& dataFolderKey)
{
    std::string id = appName;
    if (!g_application_id_is_valid(id.c_str())) {
        // Letters, digits and "_" in elements that do not begin with a digit.
        id = "run.trellis.app_";
        for (char c : appName)
            id += g_ascii_isalnum(c) ? c : '_';
    }
    if (!dataFolderKey.empty()) {
        gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, dataFolderKey.c_str(), -1);
        id += ".d" + std::string(digest).substr(0, 16);
        g_free(digest);
    }
    // Bus names are at most 255 bytes.
    if (id.size() > 255 || !g_application_id_is_valid(id.c_str())) {
        gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, id.c_str(), -1);
        id = "run.trellis.app_" + std::string(digest);
        g_free(digest);
    }
    return id;
}

} // namespace platform
