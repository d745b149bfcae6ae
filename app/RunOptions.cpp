// SPDX-License-Identifier: MIT
#include "RunOptions.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <set>
#include <string_view>

namespace trellis {

namespace {

// A scheme (a letter, then letters, digits, "+", "-", ".") and ":".
bool isAbsoluteUrl(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0]))
        return false;
    // Only the part before the first colon is checked and nothing after it is looked at, so "a:"
    // with nothing following still counts as absolute.
    for (char c : text.substr(0, colon)) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// A positive number of seconds, written in full ("90", "2.5").
std::optional<double> parseSeconds(std::string_view text)
{
    // Over-long text is refused before copying; the copy gives strtod a terminated string, which a
    // string_view need not be.
    if (text.empty() || text.size() > 32)
        return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The whole text must be consumed: "90" gives 90 and "2.5" gives 2.5, while "2.5s" stops at
    // "s" and is refused; "inf" and "nan" fail the finite test, and "0" and "-1" fail the positive
    // test.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

const char* runUsage()
{
    return "usage: trellis-run BUNDLE [URL] [--data-dir DIR] [--screenshot FILE] [--exit-after-load] [--headless]\n"
           "                  [--page-console] [--load-timeout SECONDS]\n"
           "\n"
           "Runs the app in the bundle folder BUNDLE (config.xml, Info.plist, www/).\n"
           "URL opens the app with that URL (the page's handleOpenURL gets it). While the\n"
           "app runs in a window, a second `trellis-run BUNDLE URL` hands URL to it and\n"
           "exits 0 without a second window (one instance per app id and data folder,\n"
           "through the desktop session's bus; without a bus every run is on its own).\n"
           "  --data-dir DIR     where the run keeps the app's data (default: a folder per\n"
           "                     app id under $XDG_DATA_HOME/trellis-run, mode 0700)\n"
           "  --screenshot FILE  write a PNG of the window once the first page has drawn\n"
           "  --exit-after-load  end once the first page has loaded (and the screenshot is written)\n"
           "  --headless         run on the scripted engine without a window; ends after the first load\n"
           "  --page-console     write the pages' console messages and uncaught errors to the\n"
           "                     standard error, with the log (also TRELLIS_PAGE_CONSOLE=1)\n"
           "  --load-timeout SECONDS\n"
           "                     how long --exit-after-load and --screenshot wait for the\n"
           "                     first page load (default 30; also TRELLIS_LOAD_TIMEOUT)\n"
           "  -h, --help         print this help and exit\n"
           "\n"
           "Exit status: 0 done (the window closed, or the URL handed to the running app);\n"
           "1 the app could not start or load (bad config.xml, missing start page, no page\n"
           "load within the load timeout, screenshot failed, the running app did not take the URL, the\n"
           "data folder is in use by another run); 2 bad command line or data folder (another\n"
           "user's, with links in its tree, any of its folders missing and not makable or not\n"
           "writable, a nearly full disk, web storage that could not be moved into place);\n"
           "128+N ended by signal N (SIGINT, SIGTERM).\n";
}

bool pageConsoleFromEnvironment()
{
    const char* value = std::getenv("TRELLIS_PAGE_CONSOLE");
    // Unset, empty or exactly "0" means off; any other value, even "false", turns the console on.
    return value && *value && std::string_view(value) != "0";
}

std::optional<double> loadTimeoutFromEnvironment()
{
    const char* value = std::getenv("TRELLIS_LOAD_TIMEOUT");
    // An unset variable and a value parseSeconds refuses both give nullopt; a bad value is not
    // reported as an error.
    return value ? parseSeconds(value) : std::nullopt;
}

ParsedRunOptions parseRunOptions(int argc, const char* const* argv)
{
    RunOptions options;
    // Options already met, so a repeated option is an error rather than the later one winning.
    std::set<std::string_view> seen;
    bool haveBundle = false;
    // Help wins wherever it stands, over any other problem.
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h")
            return RunHelp {};
    }
    // Index 0 is parsed like any other argument: a program name there would be taken as the
    // bundle.
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool takesValue
            = argument == "--data-dir" || argument == "--screenshot" || argument == "--load-timeout";
        const bool flag = argument == "--exit-after-load" || argument == "--headless" || argument == "--page-console";
        if (takesValue || flag) {
            if (!seen.insert(argument).second)
                return RunOptionsError { "option " + std::string(argument) + " given more than once" };
        }
        if (takesValue) {
            // A missing or empty value is refused, but a value starting with "-" is taken as it
            // stands: "--data-dir --headless" sets the data folder to "--headless".
            if (i + 1 >= argc || std::string_view(argv[i + 1]).empty())
                return RunOptionsError { "option " + std::string(argument) + " needs a value" };
            if (argument == "--load-timeout") {
                // The ++i consumes the value, so the loop goes on with the argument after it.
                options.loadTimeout = parseSeconds(argv[++i]);
                if (!options.loadTimeout)
                    return RunOptionsError { "option --load-timeout needs a positive number of seconds, not "
                        + std::string(argv[i]) };
            } else
                (argument == "--data-dir" ? options.dataDir : options.screenshot) = argv[++i];
        } else if (argument == "--exit-after-load") {
            options.exitAfterLoad = true;
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--page-console") {
            options.pageConsole = true;
        } else if (argument.starts_with("-") && argument != "-") {
            return RunOptionsError { "unknown option " + std::string(argument) };
        } else if (haveBundle && options.url.empty() && isAbsoluteUrl(argument)) {
            options.url = argument;
        } else if (haveBundle) {
            return RunOptionsError { options.url.empty()
                    ? "not a URL (nor an option): " + std::string(argument)
                    : "more than one URL given: " + options.url + " and " + std::string(argument) };
        } else if (argument.empty()) {
            return RunOptionsError { "the bundle folder is an empty name" };
        } else {
            options.bundle = argument;
            haveBundle = true;
        }
    }
    // Checks on the whole command line run after the loop, so the order of the options does not
    // matter to them.
    if (!haveBundle)
        return RunOptionsError { "no bundle folder given" };
    // The headless run has no window to take a screenshot of, so this pairing is refused up front
    // rather than failing once the page loads.
    if (options.headless && !options.screenshot.empty())
        return RunOptionsError { "--screenshot needs a window: it cannot go with --headless" };
    return options;
}

} // namespace trellis
