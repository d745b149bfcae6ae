// SPDX-License-Identifier: MIT
// The social login's redirect and dialog answers: whatever the fragment or
// query, reading a login redirect gives either a token of printable ASCII or
// an error with a description, and the form and URL-parameter readers never
// fail.
#include "plugins/facebook/FacebookConnectPlugin.h"
#include "sdk/social/DesktopSocialSdk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace {

void checkRedirect(const std::string& text)
{
    auto url = platform::Url::parse(text);
    if (!url)
        return;
    auto read = social::DesktopSocialSdk::readLoginRedirect(*url, 1000.0);
    if (auto* grant = std::get_if<social::DesktopSocialSdk::Grant>(&read)) {
        if (grant->token.empty())
            __builtin_trap();
        for (unsigned char c : grant->token) {
            if (c <= 0x20 || c >= 0x7f)
                __builtin_trap();
        }
        if (grant->expiration && !(*grant->expiration > 1000.0))
            __builtin_trap();
    } else if (std::get<social::Error>(read).localizedDescription.empty()) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkRedirect("https://localhost/connect/login_success.html#" + std::string(text));
    checkRedirect("https://localhost/connect/login_success.html?" + std::string(text));

    for (const auto& [name, value] : social::DesktopSocialSdk::parseForm(text)) {
        if (name.size() > text.size() || value.size() > text.size())
            __builtin_trap();
    }
    auto params = trellis::FacebookConnectPlugin::parseURLParams(text);
    if (!params.is_object())
        __builtin_trap();
    return 0;
}
