// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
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

// The usage text, ending with a newline.
const char* runUsage();

} // namespace trellis
