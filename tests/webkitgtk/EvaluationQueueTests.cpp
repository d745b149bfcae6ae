// SPDX-License-Identifier: MIT
#include "WebKitGtkFixture.h"

namespace platform::test {
namespace {

// Evaluations that wait for nothing: answered later, in order, each with its
// own value, whether they went to the page together or one by one.
TEST_F(WebKitGtkTest, EvaluationsWithoutWaitingAnswerInOrder)
{
    loadAndWait(writePage("index.html", "<p>page</p>"));
    std::vector<std::string> answers;
    auto record = [&](std::string text) { answers.push_back(std::move(text)); };
    const std::vector<std::pair<const char*, const char*>> cases {
        { "window.n = 1", "1" },
        { "window.n + 1", "2" },
        { "(function () { throw new Error('x'); })()", "" },
        { "null", "" },
        { "undefined", "" },
        { "'a' + 'b' // a comment", "ab" },
        { "[1, 2]", "1,2" },
    };
    std::vector<std::string> expected;
    for (const auto& [expression, text] : cases) {
        m_view->evaluateJavaScript(expression, record);
        expected.push_back(text);
    }
    EXPECT_TRUE(answers.empty()); // never inside the call
    ASSERT_TRUE(spinUntil([&] { return answers.size() == expected.size(); }));
    EXPECT_EQ(answers, expected);

    // A script that is no expression still runs and answers (sent alone).
    answers.clear();
    m_view->evaluateJavaScript("var q = 3; q", record);
    m_view->evaluateJavaScript("q * 2", record);
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string> { "3", "6" }));

    // A synchronous evaluation runs after the ones asked for before it.
    m_view->evaluateJavaScript("window.k = 7");
    EXPECT_EQ(m_view->stringByEvaluatingJavaScriptFromString("window.k"), "7");
}

} // namespace
} // namespace platform::test
