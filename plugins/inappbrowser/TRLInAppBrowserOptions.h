// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trellis {

// The settings of one opening of the browser window, parsed from the options
// text the page passes with "open" ("location=no,toolbarposition=top,...").
// A plain value: the plugin parses a fresh one at every opening, and the
// window keeps the one of its first opening for its own layout.
struct TRLInAppBrowserOptions {
    bool location { true };
    bool toolbar { true };
    std::optional<std::string> closebuttoncaption;
    std::string toolbarposition { "bottom" };
    bool clearcache { false };
    bool clearsessioncache { false };
    std::optional<std::string> presentationstyle;
    std::optional<std::string> transitionstyle;
    bool enableviewportscale { false };
    bool mediaplaybackrequiresuseraction { false };
    bool allowinlinemediaplayback { false };
    bool keyboarddisplayrequiresuseraction { true };
    bool suppressesincrementalrendering { false };
    bool hidden { false };
    bool disallowoverscroll { false };

    // Comma-separated "key=value" pairs, left to right (a later pair wins).
    // Keys match in any letter case; nothing is trimmed. A pair without
    // exactly one "=" and a key of no option are skipped. A yes/no option
    // takes a number (yes unless zero, read the same in every locale), "yes"
    // or "no" in any case, or else the text read as a boolean preference; a
    // text option takes the value as written. Never fails.
    static TRLInAppBrowserOptions parseOptions(std::string_view text);

    // Whether the toolbar goes at the top: exactly "top".
    bool toolbarAtTop() const { return toolbarposition == "top"; }

    bool operator==(const TRLInAppBrowserOptions&) const = default;
};

} // namespace trellis
