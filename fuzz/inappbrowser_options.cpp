// SPDX-License-Identifier: MIT
// The in-app browser's option string: whatever the text, parsing never
// fails, the toolbar position is one the text named or the default, and a
// text option holds a value written in the text.
#include "plugins/inappbrowser/TRLInAppBrowserOptions.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto options = trellis::TRLInAppBrowserOptions::parseOptions(text);
    if (options.toolbarposition != "bottom" && text.find(options.toolbarposition) == std::string_view::npos)
        __builtin_trap();
    for (const auto* value : { &options.closebuttoncaption, &options.presentationstyle, &options.transitionstyle }) {
        if (*value && (value->value().size() > text.size() || text.find(**value) == std::string_view::npos))
            __builtin_trap();
    }
    // Parsing is a pure function of the text.
    if (!(trellis::TRLInAppBrowserOptions::parseOptions(text) == options))
        __builtin_trap();
    return 0;
}
