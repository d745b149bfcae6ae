// SPDX-License-Identifier: MIT
// The page author's guide (docs/page-guide.md) names every action of every
// built-in plugin: each plugin class has a section whose heading ends with
// the class name in backticks, and its action tables (a table whose header
// begins "| action |") list the actions in backticks in their first column.
#include "BuiltinPlugins.h"
#include "TRLPlugin.h"
#include "TRLPluginClassTable.h"
#include "TRLRuntime.h"
#include "support/TestPlatform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace trellis;

namespace {

using ActionsByClass = std::map<std::string, std::set<std::string>>;

// The names in backticks in `text`, in order.
std::vector<std::string> quotedNames(const std::string& text)
{
    std::vector<std::string> names;
    for (std::size_t open = text.find('`'); open != std::string::npos;) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos)
            break;
        names.push_back(text.substr(open + 1, close - open - 1));
        open = text.find('`', close + 1);
    }
    return names;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The actions the guide names under each class heading.
ActionsByClass actionsInGuide(const std::string& guide)
{
    ActionsByClass found;
    std::string current;
    bool inActionTable = false;
    std::istringstream lines(guide);
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (line.starts_with("#")) {
            // "### Title — `ClassName`"
            const auto names = quotedNames(line);
            current = line.ends_with("`") && !names.empty() ? names.back() : "";
            if (!current.empty())
                found[current];
            inActionTable = false;
            continue;
        }
        if (!line.starts_with("|")) {
            inActionTable = false;
            continue;
        }
        if (line.starts_with("| action |")) {
            inActionTable = true;
            continue;
        }
        // The first cell may name several actions: "`a`, `b`".
        const std::string cell = trimmed(line.substr(1, line.find('|', 1) - 1));
        if (!inActionTable || current.empty() || !cell.starts_with("`"))
            continue;
        for (const auto& name : quotedNames(cell))
            found[current].insert(name);
    }
    return found;
}

// What the guide gets wrong about the plugins: a class without a section, an
// action it does not name, an action it names that the class lacks.
std::vector<std::string> guideProblems(const std::string& guide, const ActionsByClass& plugins)
{
    const auto named = actionsInGuide(guide);
    std::vector<std::string> problems;
    for (const auto& [className, actions] : plugins) {
        auto section = named.find(className);
        if (section == named.end()) {
            problems.push_back(className + ": no section");
            continue;
        }
        for (const auto& action : actions) {
            if (!section->second.contains(action))
                problems.push_back(className + "." + action + ": not named");
        }
        for (const auto& action : section->second) {
            if (!actions.contains(action))
                problems.push_back(className + "." + action + ": no such action");
        }
    }
    return problems;
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(PageGuide, NamesEveryActionOfEveryBuiltinPlugin)
{
    const std::string guide = readFile(std::filesystem::path(TRELLIS_SOURCE_DIR) / "docs" / "page-guide.md");
    ASSERT_FALSE(guide.empty());

    // Each built-in class, made for a web view, lists its own actions.
    platform::TestPlatform env;
    TRLRuntime runtime(env.platform());
    registerBuiltinPlugins(runtime.pluginClasses());
    auto webView = env.webEngine.createWebView(env.application.mainScreenBounds());
    ActionsByClass plugins;
    for (const auto& className : runtime.pluginClasses().classNames()) {
        auto plugin = runtime.pluginClasses().create(className, runtime, webView);
        ASSERT_TRUE(plugin) << className;
        auto names = plugin->actions().names();
        plugins[className] = { names.begin(), names.end() };
        plugin->dispose();
    }
    env.settle();
    // The classes a page author maps in config.xml, at least.
    for (const char* className : { "TRLDevice", "TRLSplashScreen", "TRLStatusBar", "TRLAdMobPlugin",
             "FacebookConnectPlugin", "SocialSharing", "TRLInAppBrowser", "TRLLocalStorage" })
        EXPECT_TRUE(plugins.contains(className)) << className;
    EXPECT_TRUE(plugins["TRLDevice"].contains("getDeviceInfo"));

    EXPECT_EQ(guideProblems(guide, plugins), std::vector<std::string> {});
}

TEST(PageGuide, ReportsWhatTheGuideLeavesOutOrMakesUp)
{
    const ActionsByClass plugins { { "TRLThing", { "open", "close" } }, { "TRLOther", {} } };
    const std::string table = "| action | arguments | answer |\n|---|---|---|\n";
    struct Case {
        const char* name;
        std::string guide;
        std::vector<std::string> problems;
    } cases[] = {
        { "every action named", "### Thing — `TRLThing`\n" + table + "| `open` | 0 URL | OK |\n| `close` | none | none |\n"
                + "### Opened — `TRLOther`\nNo actions.\n",
            {} },
        { "two actions in one cell", "### Thing — `TRLThing`\n" + table + "| `open`, `close` | none | OK |\n"
                + "### Other — `TRLOther`\n",
            {} },
        { "an action left out", "### Thing — `TRLThing`\n" + table + "| `open` | 0 URL | OK |\n### Other — `TRLOther`\n",
            { "TRLThing.close: not named" } },
        { "named only in prose, not in an action table",
            "### Thing — `TRLThing`\nCall `open` and `close`.\n" + table + "| `open` | | |\n### Other — `TRLOther`\n",
            { "TRLThing.close: not named" } },
        { "named in a table of preferences", "### Thing — `TRLThing`\n" + table
                + "| `open` | | |\n\n| preference | effect |\n|---|---|\n| `close` | x |\n### Other — `TRLOther`\n",
            { "TRLThing.close: not named" } },
        { "named under another class", "### Thing — `TRLThing`\n" + table + "| `open` | | |\n### Other — `TRLOther`\n"
                + table + "| `close` | | |\n",
            { "TRLOther.close: no such action", "TRLThing.close: not named" } },
        { "a class without a section", "### Thing — `TRLThing`\n" + table + "| `open` | | |\n| `close` | | |\n",
            { "TRLOther: no section" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(guideProblems(c.guide, plugins), c.problems) << c.name;
}
