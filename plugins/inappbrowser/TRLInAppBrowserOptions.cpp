// SPDX-License-Identifier: MIT
#include "TRLInAppBrowserOptions.h"

#include "TRLSettings.h"
#include "platform/foundation/AsciiText.h"
#include "platform/net/Url.h"

#include <string>
#include <vector>

namespace trellis {

namespace {

// Splits at every separator and keeps empty pieces, so the result is never empty: "a,,b" gives
// "a", "", "b", and "" gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        // When the separator is the last character, start reaches text.size() and the next pass
        // adds an empty final piece: "a," gives "a", "".
        start = end + 1;
    }
}

// A decimal number as a whole: an optional sign, digits and at most one
// point, at least one digit. The point is always "." whatever the locale.
std::optional<bool> readNumberIsNonZero(std::string_view text)
{
    // Reports whether any digit is non-zero, so "-0.00" gives false and "0.5" gives true. Nothing
    // is read for "+", ".", "1.2.3" or "1e3", because a letter, a second point or a lone sign is
    // rejected.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    bool sawDigit = false;
    bool sawPoint = false;
    bool nonZero = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            sawDigit = true;
            nonZero = nonZero || c != '0';
        } else if (c == '.' && !sawPoint) {
            sawPoint = true;
        } else {
            return std::nullopt;
        }
    }
    if (!sawDigit)
        return std::nullopt;
    return nonZero;
}

bool readYesNo(std::string_view value)
{
    // Checks run in order: a number first (non-zero means true), then "yes" or "no" in any ASCII
    // case. Anything else goes to TRLReadBoolean on the text as written. For example, "YES" and
    // "2" give true, and "0.0" gives false.
    const std::string lowered = platform::asciiLowercase(value);
    if (auto number = readNumberIsNonZero(lowered))
        return *number;
    if (lowered == "yes")
        return true;
    if (lowered == "no")
        return false;
    return TRLReadBoolean(value);
}

} // namespace

// Pairs are separated by commas. A pair without exactly one "=" is skipped, such as "hidden" or
// "a=b=c". Unknown keys are ignored. Spaces are not trimmed, so " hidden=yes" matches no key.
TRLInAppBrowserOptions TRLInAppBrowserOptions::parseOptions(std::string_view text)
{
    using Options = TRLInAppBrowserOptions;
    struct YesNo {
        const char* key;
        bool Options::*member;
    };
    struct Text {
        const char* key;
        std::optional<std::string> Options::*member;
    };
    // Member pointers let one loop set any yes/no option by its lowercase name.
    static constexpr YesNo yesNoOptions[] = {
        { "location", &Options::location },
        { "toolbar", &Options::toolbar },
        { "clearcache", &Options::clearcache },
        { "clearsessioncache", &Options::clearsessioncache },
        { "enableviewportscale", &Options::enableviewportscale },
        { "mediaplaybackrequiresuseraction", &Options::mediaplaybackrequiresuseraction },
        { "allowinlinemediaplayback", &Options::allowinlinemediaplayback },
        { "keyboarddisplayrequiresuseraction", &Options::keyboarddisplayrequiresuseraction },
        { "suppressesincrementalrendering", &Options::suppressesincrementalrendering },
        { "hidden", &Options::hidden },
        { "disallowoverscroll", &Options::disallowoverscroll },
    };
    static constexpr Text textOptions[] = {
        { "closebuttoncaption", &Options::closebuttoncaption },
        { "presentationstyle", &Options::presentationstyle },
        { "transitionstyle", &Options::transitionstyle },
    };

    Options options;
    for (std::string_view pair : split(text, ',')) {
        auto parts = split(pair, '=');
        if (parts.size() != 2)
            continue;
        // Only the key is lowercased. Values keep their case and spaces.
        const std::string key = platform::asciiLowercase(parts[0]);
        const std::string_view value = parts[1];
        if (key == "toolbarposition") {
            // toolbarposition takes its value verbatim, like the text options.
            options.toolbarposition = std::string(value);
            continue;
        }
        bool taken = false;
        for (const auto& option : yesNoOptions) {
            if (key == option.key) {
                // A repeated key overwrites the earlier value, so the last occurrence wins.
                options.*option.member = readYesNo(value);
                taken = true;
                break;
            }
        }
        if (taken)
            continue;
        for (const auto& option : textOptions) {
            if (key == option.key) {
                options.*option.member = std::string(value);
                break;
            }
        }
    }
    return options;
}

} // namespace trellis
