// SPDX-License-Identifier: MIT
#include "platform/ui/DesktopApplication.h"

#include <gio/gio.h>
#include <memory>

namespace platform {

namespace {

struct AppInfoDeleter {
    void operator()(GAppInfo* info) const { g_object_unref(info); }
};
using AppInfoPtr = std::unique_ptr<GAppInfo, AppInfoDeleter>;

// The default handler of the URL's scheme, or null. A scheme is letters,
// digits, "+", "-" and "." after a letter; anything else has no handler.
AppInfoPtr handlerFor(const Url& url)
{
    const std::string& scheme = url.scheme();
    if (scheme.empty() || !g_ascii_isalpha(scheme[0]))
        return nullptr;
    for (char c : scheme) {
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.')
            return nullptr;
    }
    return AppInfoPtr(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
}

} // namespace

DesktopApplication::DesktopApplication(Log& log, Rect screenBounds)
    : Application(screenBounds)
    , m_log(log)
{
}

bool DesktopApplication::canOpenUrl(const Url& url) const
{
    return handlerFor(url) != nullptr;
}

bool DesktopApplication::openUrl(const Url& url)
{
    std::string text = url.absoluteString();
    AppInfoPtr handler = handlerFor(url);
    if (!handler) {
        m_log.format("Could not open {}: no application handles the scheme \"{}\".", text, url.scheme());
        return false;
    }
    // The URL is one element of the handler's argument vector.
    GList uris { const_cast<char*>(text.c_str()), nullptr, nullptr };
    GError* error = nullptr;
    bool launched = g_app_info_launch_uris(handler.get(), &uris, nullptr, &error);
    if (!launched) {
        m_log.format(
            "Could not open {}: {}", text, error && error->message ? error->message : "the handler did not start");
    }
    if (error)
        g_error_free(error);
    return launched;
}

} // namespace platform
