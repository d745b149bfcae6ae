// SPDX-License-Identifier: MIT
// The injection bridge's result URLs, as the browser page can make them:
// whatever the text, a URL names a callback id only when it is
// "InAppBrowser" and 1 to 10 digits, and its answer is status 1 with an
// array or status 8 with nothing.
#include "plugins/inappbrowser/TRLInAppBrowser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::NullLog log;
    for (const std::string& candidate : { text, "qav-iab://" + text }) {
        auto url = platform::Url::parse(candidate);
        if (!url)
            continue;
        if (auto id = trellis::TRLInAppBrowser::resultCallbackId(*url)) {
            if (!trellis::TRLInAppBrowser::isValidCallbackId(*id) || url->scheme() != "qav-iab")
                __builtin_trap();
        }
        auto result = trellis::TRLInAppBrowser::resultFromUrl(*url);
        if (result.status() == trellis::TRLPluginResultStatusOK) {
            if (!result.message() || !result.message()->is_array())
                __builtin_trap();
        } else if (result.status() != trellis::TRLPluginResultStatusJSONError || result.message()) {
            __builtin_trap();
        }
        if (!result.toJSONString(log))
            __builtin_trap();
    }
    return 0;
}
