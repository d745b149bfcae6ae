// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace trellis {

// What trellis-run was asked to do.
struct RunOptions {
    std::filesystem::path bundle;
    // Empty when not given (the run picks a folder of its own).
    std::filesystem::path dataDir;
    std::filesystem::path screenshot;
    // The URL the app is opened with (after the bundle); empty when none.
    std::string url;
    bool exitAfterLoad { false };
    bool headless { false };
    // --page-console: the pages' console messages and uncaught errors go to
    // the standard error, with the log (also on with TRELLIS_PAGE_CONSOLE=1).
    bool pageConsole { false };
    // --load-timeout SECONDS: how long a run that ends after its first load
    // (or writes a screenshot) waits for that load before it ends with
    // status 1; unset, TRELLIS_LOAD_TIMEOUT, else 30 s.
    std::optional<double> loadTimeout;
};

// --help or -h: print the usage, exit 0.
struct RunHelp { };

// A command line that cannot run: the message names the option or the
// conflict; the program prints it with the usage and exits 2.
struct RunOptionsError {
    std::string message;
};

using ParsedRunOptions = std::variant<RunOptions, RunHelp, RunOptionsError>;

// The command line after the program name (GTK's own options already taken
// out). BUNDLE may be followed by one absolute URL (a scheme and ":"),
// the URL the app is opened with. Every problem is reported before anything
// starts: an unknown option, an option without its value, an option given
// twice, a second argument that is no URL, a third argument, no bundle, and options that cannot go together
// (--screenshot with
// --headless: there is no window to take it of).
ParsedRunOptions parseRunOptions(int argc, const char* const* argv);

// Whether the environment asks for the pages' console on the standard
// output: TRELLIS_PAGE_CONSOLE set to anything but "" or "0".
bool pageConsoleFromEnvironment();

// The first-load limit TRELLIS_LOAD_TIMEOUT gives (seconds, a positive
// number); none when it is unset, empty or not such a number.
std::optional<double> loadTimeoutFromEnvironment();

// Seconds a run that ends after its first load waits for it when neither
// the command line nor the environment says.
inline constexpr double kDefaultLoadTimeoutSeconds = 30.0;

// The usage text, ending with a newline.
const char* runUsage();

} // namespace trellis
