// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trellis::test {

// How long a test waits for what comes only once the engine has started
// (its processes, then the first page): on a crowded machine (a load of four
// times the cores, a sanitizer build) that start alone can take a minute
// and more, twice the usual wait of a test.
inline constexpr double kEngineStartSeconds = 120;
// The first-load limit (seconds) of the runs a test starts: above
// kEngineStartSeconds, so that a test's own wait, with its message, ends
// first.
inline constexpr const char* kRunLoadTimeout = "180";

// One trellis-run process whose standard error the test reads. `environment`
// is set on top of the test's own (an empty value unsets the variable;
// TRELLIS_LOAD_TIMEOUT is kRunLoadTimeout unless it says otherwise); it
// runs in `workingFolder` when one is given, else in the test's.
class ChildRun {
public:
    explicit ChildRun(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment = {},
        const std::filesystem::path& workingFolder = {});
    ~ChildRun();
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    // Reads the run's log until `text` shows up (watchdog: `seconds`; by
    // default long enough for the engine's start, which most reads wait for).
    bool readUntil(const std::string& text, double seconds = kEngineStartSeconds);
    void signal(int number);
    // Waits for the end (reading the rest of the log) and answers the wait status.
    int wait();
    // The same with a watchdog: none when the run is still going after `seconds`.
    std::optional<int> waitFor(double seconds);
    const std::string& output() const { return m_output; }
    GPid pid() const { return m_pid; }

private:
    // False at the end of the log.
    bool readSome(int timeoutMs);

    GPid m_pid {};
    gint m_errorFd { -1 };
    bool m_started { false };
    bool m_reaped { false };
    int m_status { -1 };
    std::string m_output;
};

// No sanitizer or engine crash report in a run's log, and the exit status.
::testing::AssertionResult endedCleanly(const ChildRun& run, int status, int expectedExit);

// Waits (watchdog: 20 s) until the engine has committed `value` to the
// localStorage database in `storage`: it commits a little after the page
// sets a key. The value's bytes show up in the database's log before the
// commit does, so the database is read through SQLite, never as bytes.
bool waitForStoredValue(const std::filesystem::path& storage, const std::string& value);

// A page that reports localStorage's "k" by reloading itself with
// "?seen=<value>" (the run logs the URL it finished), after setting "k" to
// `set` when that is not empty.
std::string storagePage(const std::string& set);
// The value such a page reported in `run`'s log ("(no answer)" when none came).
std::string seenValue(ChildRun& run);

// A desktop of the test's own: an X server (Xvfb), and on request a window
// manager (openbox) and a session bus (dbus-daemon), each a child process
// ended with the session. The runs a test starts on it get `environment()`.
class DesktopSession {
public:
    struct Options {
        bool windowManager { false };
        bool sessionBus { false };
        // A bus the runs take for the system bus, where the test can act as
        // a system service (the low-memory monitor).
        bool systemBus { false };
    };
    explicit DesktopSession(Options options);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Whether every part started; the failure names the part.
    ::testing::AssertionResult ready() const;
    // DISPLAY, DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS (empty
    // without the bus: no run reaches the test machine's own).
    std::map<std::string, std::string> environment() const;
    const std::string& systemBusAddress() const { return m_systemBusAddress; }

    // Runs a desktop tool (xdotool, wmctrl) on this display; answers its
    // output, or none when it failed.
    std::optional<std::string> tool(const std::vector<std::string>& arguments) const;
    // The visible top-level window of process `pid`, once it is mapped
    // (watchdog: `seconds`); empty when none came.
    std::string waitForWindowOf(GPid pid, double seconds = 60) const;
    // Waits until `tool(arguments)` answers output containing `text`.
    bool waitForTool(const std::vector<std::string>& arguments, const std::string& text, double seconds = 30) const;

private:
    struct Child {
        GPid pid {};
        bool started { false };
    };
    Child spawn(std::vector<std::string> arguments, std::string* firstLine);
    void stop(Child& child);

    Child m_server;
    Child m_windowManager;
    Child m_bus;
    Child m_systemBus;
    std::string m_display;
    std::string m_busAddress;
    std::string m_systemBusAddress;
    std::string m_problem;
};

} // namespace trellis::test
