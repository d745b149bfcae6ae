// SPDX-License-Identifier: MIT
#include "platform/ui/DesktopInstance.h"

#include "platform/foundation/CallbackGuard.h"

#include <gio/gio.h>
#include <string_view>

namespace platform {

struct DesktopInstance::State {
    GApplication* application { nullptr };
    std::function<void(const std::string&)> open;
    std::function<void()> activate;
};

namespace {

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
    g_signal_connect(m_state->application, "open",
        G_CALLBACK(+[](GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
            auto* state = static_cast<State*>(data);
            guardCallback("DesktopInstance open", [&] {
                for (gint i = 0; i < count; ++i) {
                    gchar* uri = g_file_get_uri(files[i]);
                    if (uri && state->open)
                        state->open(uri);
                    g_free(uri);
                }
            });
        }),
        m_state.get());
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
    GVariant* parameters;
    if (url.empty()) {
        parameters = g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    } else {
        const char* uris[] = { url.c_str(), nullptr };
        parameters = g_variant_new("(^as@a{sv})", uris, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    }
    GError* error = nullptr;
    // Waits for the primary's answer: the URL has reached it when this returns.
    GVariant* reply = g_dbus_connection_call_sync(bus, id, objectPathFor(id).c_str(), "org.freedesktop.Application",
        url.empty() ? "Activate" : "Open", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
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
