// SPDX-License-Identifier: MIT
// An ad network's failure reason of arbitrary bytes goes into the page's event
// script as one single-quoted string: the data must stay one object literal
// with no raw line break, line or paragraph separator, and no quote that
// ends the string early. The colour reader takes any text.
#include "plugins/ads/GenericAdPlugin.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reason(reinterpret_cast<const char*>(data), size);
    const std::string prefix = "{'adNetwork':'AdMob','adType':'banner','adEvent':'onAdFailLoad','error':1,'reason':'";
    const std::string text = trellis::GenericAdPlugin::adErrorEventData("AdMob", "banner", "onAdFailLoad", 1, reason);
    if (text.compare(0, prefix.size(), prefix) != 0 || text.size() < prefix.size() + 2
        || text.compare(text.size() - 2, 2, "'}") != 0)
        __builtin_trap();
    // Inside the string: every quote and backslash escaped, no raw breaks.
    const std::string inside = text.substr(prefix.size(), text.size() - prefix.size() - 2);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(inside[i]);
        if (c < 0x20 || c == 0x7F)
            __builtin_trap();
        if (c == '\\') {
            ++i; // the escaped character
            continue;
        }
        if (c == '\'')
            __builtin_trap();
        if (c == 0xE2 && i + 2 < inside.size() && static_cast<unsigned char>(inside[i + 1]) == 0x80
            && (static_cast<unsigned char>(inside[i + 2]) == 0xA8 || static_cast<unsigned char>(inside[i + 2]) == 0xA9))
            __builtin_trap();
    }
    auto colour = trellis::GenericAdPlugin::getUIColorObjectFromHexString(reason, 1);
    if (colour && (colour->red < 0 || colour->red > 1 || colour->blue < 0 || colour->blue > 1))
        __builtin_trap();
    return 0;
}
