// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace trellis {

// The text as a JavaScript string literal in double quotes, quotes included.
// Escapes the double quote, the backslash, every control character (U+0000
// to U+001F and U+007F), and the line and paragraph separators U+2028 and
// U+2029, so that the literal evaluates to exactly the given text wherever it
// is placed in a script. Invalid UTF-8 sequences become U+FFFD. The result
// is also a valid JSON string.
std::string TRLJavaScriptStringLiteral(std::string_view text);

// The same escaping in single quotes: the single quote is escaped in place of
// the double quote (which stays as it is). Not a JSON string.
std::string TRLJavaScriptSingleQuotedStringLiteral(std::string_view text);

} // namespace trellis
