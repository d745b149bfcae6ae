// SPDX-License-Identifier: MIT
// The pages' console in the log: each argument as the inspector previews it.
#include "WebKitGtkFixture.h"

#include <string>

namespace platform::test {

// What JSON would hide or garble shows: an element by its opening tag, a
// Map's and a Set's entries, members that are undefined or functions, a
// Date as its time; strings stand as they are at the top and quoted inside.
TEST_F(WebKitGtkTest, ConsoleArgumentsAreWrittenAsTheInspectorPreviewsThem)
{
    m_view->setWritesPageConsole(true);
    const Url page = writePage("console.html",
        "<html><body><div id=\"box\" class=\"a b\">x</div><script>"
        "console.log('obj', {a: 1}, [1, 'two']);"
        "console.log(document.getElementById('box'));"
        "console.log(new Map([['k', 1], [2, {x: [3]}]]), new Set(['s']));"
        "console.log({u: undefined, f: function named() {}, g: () => 1, n: null});"
        "console.log(new Date(0), new Date(NaN));"
        "var loop = {a: {b: {c: {d: 1}}}}; loop.self = loop; console.warn(loop);"
        "console.log(new Uint8Array([7, 8]), 10n, Symbol('s'), /x+/g, new Error('boom'));"
        "console.log('done');</script></body></html>");
    loadAndWait(page);
    const std::string suffix = " (page " + page.absoluteString() + ")";
    const char* expected[] = {
        "CONSOLE LOG obj {a: 1} [1, \"two\"]",
        "CONSOLE LOG <div id=\"box\" class=\"a b\">",
        "CONSOLE LOG Map(2) {\"k\" => 1, 2 => {x: […]}} Set(1) {\"s\"}",
        "CONSOLE LOG {u: undefined, f: function named(), g: function g(), n: null}",
        "CONSOLE LOG Date 1970-01-01T00:00:00.000Z Invalid Date",
        "CONSOLE WARN {a: {b: {…}}, self: [Circular]}",
        "CONSOLE LOG Uint8Array(2) [7, 8] 10n Symbol(s) /x+/g Error: boom",
    };
    ASSERT_TRUE(spinUntil([&] { return m_log.contains("CONSOLE LOG done" + suffix); }));
    for (const char* line : expected)
        EXPECT_TRUE(m_log.contains(line + suffix)) << line;
    EXPECT_FALSE(m_log.containsSubstring("[object Object]"));
}

} // namespace platform::test
