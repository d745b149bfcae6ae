// SPDX-License-Identifier: MIT
#include "ChildRun.h"
#include "platform/foundation/DatabaseFile.h"

#include <csignal>
#include <poll.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trellis::test {

namespace {

// The test's environment with `changes` on top (an empty value unsets).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes)
{
    // g_environ_setenv and g_environ_unsetenv may hand back a different array, so each result
    // replaces `environment`. Every entry is copied into a std::string before g_strfreev frees the
    // whole array.
    gchar** environment = g_get_environ();
    for (const auto& [name, value] : changes) {
        environment = value.empty() ? g_environ_unsetenv(environment, name.c_str())
                                    : g_environ_setenv(environment, name.c_str(), value.c_str(), TRUE);
    }
    std::vector<std::string> result;
    for (gchar** entry = environment; *entry; ++entry)
        result.emplace_back(*entry);
    g_strfreev(environment);
    return result;
}

// The pointers aim into the buffers of `strings`, so that vector must outlive the result and stay
// unchanged. The trailing nullptr ends the array, as g_spawn's argv and envp require.
std::vector<gchar*> pointers(std::vector<std::string>& strings)
{
    std::vector<gchar*> result;
    for (auto& text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// A helper process ends with the test process, even when the test crashes.
void endWithParent(gpointer)
{
    // This runs in the child before exec, so the kernel sends it SIGTERM when its parent goes
    // away.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// Reads the first line `fd` gives (watchdog: `seconds`).
std::string readLine(int fd, double seconds)
{
    std::string line;
    // The deadline is in microseconds: a 30 s watchdog adds 30,000,000.
    const gint64 deadline = g_get_monotonic_time() + gint64(seconds * 1e6);
    while (line.find('\n') == std::string::npos && g_get_monotonic_time() < deadline) {
        pollfd descriptor { fd, POLLIN, 0 };
        // Polling in 100 ms slices lets the deadline be checked while nothing arrives. A timeout
        // or error simply loops.
        if (poll(&descriptor, 1, 100) <= 0)
            continue;
        char c;
        // The read takes one byte at a time so the loop stops exactly at the newline. End of file
        // (the writer closed) or an error ends it early with whatever came.
        if (read(fd, &c, 1) != 1)
            break;
        line += c;
    }
    // A line cut off by the deadline has no newline and is returned as is. When nothing came the
    // result is empty, which callers treat as failure.
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

} // namespace

ChildRun::ChildRun(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment,
    const std::filesystem::path& workingFolder)
{
    // The program path built into the tests becomes argv[0], ahead of the test's arguments.
    arguments.insert(arguments.begin(), TRELLIS_RUN_PATH);
    auto argv = pointers(arguments);
    // A run that ends after its first load waits for it longer than the
    // tests wait for an engine's start: on a busy machine (a sanitizer
    // build among other jobs) the first load takes far longer than the
    // program's own 30 s. A test may give a limit of its own.
    auto withLimit = environment;
    // try_emplace leaves a limit the test gave untouched.
    withLimit.try_emplace("TRELLIS_LOAD_TIMEOUT", kRunLoadTimeout);
    auto environmentStrings = environmentWith(withLimit);
    auto envp = pointers(environmentStrings);
    GError* error = nullptr;
    // Only standard error is piped, into m_errorFd. DO_NOT_REAP_CHILD keeps the child for wait()'s
    // waitpid. An empty folder passes nullptr, which keeps the test's own working folder.
    m_started = g_spawn_async_with_pipes(workingFolder.empty() ? nullptr : workingFolder.c_str(), argv.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
        &m_pid, nullptr, nullptr, &m_errorFd, &error);
    if (!m_started) {
        // On failure the reason lands in m_output, so a test that prints output() shows it.
        // m_started stays false, which makes every other member a no-op.
        m_output = error ? error->message : "spawn failed";
        g_clear_error(&error);
    }
}

ChildRun::~ChildRun()
{
    // Killing and reaping an unfinished run leaves no stray process and closes the pipe.
    if (m_started && !m_reaped) {
        kill(m_pid, SIGKILL);
        wait();
    }
}

bool ChildRun::readUntil(const std::string& text, double seconds)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(seconds * 1e6);
    // The search covers everything read so far, so text logged before this call also counts. The
    // loop ends at a match, at the deadline, or at the end of the log.
    while (m_started && m_output.find(text) == std::string::npos && g_get_monotonic_time() < deadline) {
        if (!readSome(100))
            break;
    }
    return m_output.find(text) != std::string::npos;
}

void ChildRun::signal(int number)
{
    // No signal goes out once the run is reaped, since its pid may then belong to another process.
    if (m_started && !m_reaped)
        kill(m_pid, number);
}

int ChildRun::wait()
{
    // readSome answers true on a poll timeout, so this drains the pipe until end of file. output()
    // then holds the whole log before waitpid.
    while (m_started && readSome(1000)) { }
    int status = 0;
    // Only the first call reaps. Later calls answer the stored status, and a run that never
    // started answers -1.
    if (m_started && !m_reaped) {
        waitpid(m_pid, &status, 0);
        g_spawn_close_pid(m_pid);
        close(m_errorFd);
        m_reaped = true;
        m_status = status;
    }
    return m_status;
}

std::optional<int> ChildRun::waitFor(double seconds)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(seconds * 1e6);
    // The end of the log means the run is ending, so wait() reaps it. If it is still going at the
    // deadline, or never started, the answer is nullopt.
    while (m_started && !m_reaped && g_get_monotonic_time() < deadline) {
        if (!readSome(100))
            return wait();
    }
    if (m_reaped)
        return m_status;
    return std::nullopt;
}

bool ChildRun::readSome(int timeoutMs)
{
    pollfd descriptor { m_errorFd, POLLIN, 0 };
    // A poll timeout or error counts as still going. Only a read of zero bytes, or a failed read,
    // ends the log.
    if (poll(&descriptor, 1, timeoutMs) <= 0)
        return true;
    char buffer[4096];
    ssize_t count = read(m_errorFd, buffer, sizeof buffer);
    if (count <= 0)
        return false;
    m_output.append(buffer, static_cast<std::size_t>(count));
    return true;
}

::testing::AssertionResult endedCleanly(const ChildRun& run, int status, int expectedExit)
{
    // The log is checked for reports before the exit status, so a run that crashed with a report
    // names the report.
    for (const char* report : { "AddressSanitizer", "LeakSanitizer", "runtime error:", "exception in a callback" }) {
        if (run.output().find(report) != std::string::npos)
            return ::testing::AssertionFailure() << "report \"" << report << "\" in:\n" << run.output();
    }
    if (!WIFEXITED(status))
        return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status) << ":\n" << run.output();
    if (WEXITSTATUS(status) != expectedExit)
        return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS(status) << ":\n" << run.output();
    return ::testing::AssertionSuccess();
}

namespace {

// Whether the engine's localStorage database `file` holds `value` (as the
// engine writes it, UTF-16, or as UTF-8) in its committed state: read through
// SQLite, its log included, and read only. Without a log (the engine has
// ended) the file alone is the store, read as immutable: a reader of a
// database in write-ahead mode would otherwise make its shared-memory file,
// which a full disk refuses.
bool storeHoldsValue(const std::filesystem::path& file, const std::string& value)
{
    // Each character is followed by a zero byte: "ab" becomes 'a',0,'b',0, the engine's UTF-16
    // form for ASCII text.
    std::string utf16;
    for (char c : value)
        utf16 += std::string { c, '\0' };
    std::error_code error;
    std::string uri = platform::storeUri(file);
    // With no -wal file, immutable=1 lets SQLite read the file without locking it or creating a
    // -shm file.
    if (!std::filesystem::exists(std::filesystem::path(file.string() + "-wal"), error))
        uri += "?immutable=1";
    sqlite3* database = nullptr;
    bool found = false;
    if (sqlite3_open_v2(uri.c_str(), &database, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        // A read that meets the engine's lock retries for up to 1000 ms instead of failing at
        // once.
        sqlite3_busy_timeout(database, 1000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "SELECT value FROM ItemTable", -1, &statement, nullptr) == SQLITE_OK) {
            while (!found && sqlite3_step(statement) == SQLITE_ROW) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
                // A zero-length blob gives a null pointer and zero bytes, read here as an empty
                // string.
                const std::string stored(
                    bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
                found = stored == utf16 || stored == value;
            }
        }
        // sqlite3_finalize and sqlite3_close both accept null, so cleanup runs on every path,
        // including a failed open, whose handle still has to be closed.
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    return found;
}

} // namespace

bool waitForStoredValue(const std::filesystem::path& storage, const std::string& value)
{
    // Being a do-while, the loop checks at least once and then retries every 50 ms for 20 s.
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    do {
        if (storeHoldsValue(storage / "file__0.localstorage", value))
            return true;
        g_usleep(50 * 1000);
    } while (g_get_monotonic_time() < deadline);
    return false;
}

std::string storagePage(const std::string& set)
{
    // On the first load there is no query: the script reads "k", may set it, and replaces the page
    // with "?seen=". The second load has a query, so it stops there. A key that was never set
    // reports "index.html?seen=null".
    return "<html><body><script>if (!location.search) { var seen = localStorage.getItem('k');"
        + (set.empty() ? std::string() : "localStorage.setItem('k', '" + set + "');")
        + "location.replace('index.html?seen=' + seen); }</script>storage</body></html>";
}

std::string seenValue(ChildRun& run)
{
    if (!run.readUntil("?seen=", kEngineStartSeconds))
        return "(no answer)";
    // Six is the length of "?seen=". The value runs to the end of that line, or to the end of the
    // output when no newline follows.
    const auto at = run.output().find("?seen=") + 6;
    return run.output().substr(at, run.output().find('\n', at) - at);
}

DesktopSession::DesktopSession(Options options)
{
    std::string line;
    // -noreset: by default the server resets when its last client leaves, and
    // a client connecting meanwhile is refused (a "wmctrl -m" that finds no
    // window manager yet can leave just as openbox connects).
    m_server = spawn(
        { "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset" }, &line);
    if (!m_server.started || line.empty()) {
        m_problem = "the X server did not start";
        return;
    }
    m_display = ":" + line;
    if (options.sessionBus) {
        // --print-address=1 prints the bus address on standard output, where spawn reads it as the
        // first line.
        m_bus = spawn({ "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1" }, &m_busAddress);
        if (!m_bus.started || m_busAddress.empty()) {
            m_problem = "the session bus did not start";
            return;
        }
    }
    if (options.systemBus) {
        // The system bus is a second session-type daemon whose address the runs receive as
        // DBUS_SYSTEM_BUS_ADDRESS.
        m_systemBus = spawn(
            { "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1" }, &m_systemBusAddress);
        if (!m_systemBus.started || m_systemBusAddress.empty()) {
            m_problem = "the system bus stand-in did not start";
            return;
        }
    }
    if (options.windowManager) {
        m_windowManager = spawn({ "openbox", "--sm-disable" }, nullptr);
        // wmctrl -m names the window manager only once one has taken the display.
        if (!m_windowManager.started || !waitForTool({ "wmctrl", "-m" }, "Openbox"))
            m_problem = "the window manager did not start";
    }
}

DesktopSession::~DesktopSession()
{
    // The window manager and buses stop before the X server they run on.
    stop(m_windowManager);
    stop(m_bus);
    stop(m_systemBus);
    stop(m_server);
}

::testing::AssertionResult DesktopSession::ready() const
{
    if (m_problem.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << m_problem << " (scripts/install-deps.sh installs Xvfb, openbox, dbus)";
}

std::map<std::string, std::string> DesktopSession::environment() const
{
    return { { "DISPLAY", m_display }, { "DBUS_SESSION_BUS_ADDRESS", m_busAddress },
        { "DBUS_SYSTEM_BUS_ADDRESS", m_systemBusAddress } };
}

DesktopSession::Child DesktopSession::spawn(std::vector<std::string> arguments, std::string* firstLine)
{
    auto argv = pointers(arguments);
    // environment() already holds m_display, so each later child runs on this display. Bus
    // addresses not yet set are empty, which unsets them, so no child reaches the machine's own
    // buses.
    auto environmentStrings = environmentWith(environment());
    auto envp = pointers(environmentStrings);
    Child child;
    gint output = -1;
    GError* error = nullptr;
    // Standard output is piped only when a first line is wanted. endWithParent runs in the child
    // before exec.
    child.started = g_spawn_async_with_pipes(nullptr, argv.data(), envp.data(),
        GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), endWithParent,
        nullptr, &child.pid, nullptr, firstLine ? &output : nullptr, nullptr, &error);
    g_clear_error(&error);
    if (child.started && firstLine) {
        *firstLine = readLine(output, 30);
        close(output);
    }
    return child;
}

void DesktopSession::stop(Child& child)
{
    if (!child.started)
        return;
    // SIGTERM is followed by a blocking waitpid. Clearing started makes a second stop a no-op.
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    g_spawn_close_pid(child.pid);
    child.started = false;
}

std::optional<std::string> DesktopSession::tool(const std::vector<std::string>& arguments) const
{
    // The copy is needed because pointers() needs writable strings and `arguments` is const.
    std::vector<std::string> copy = arguments;
    auto argv = pointers(copy);
    auto environmentStrings = environmentWith(environment());
    auto envp = pointers(environmentStrings);
    gchar* output = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool ran
        = g_spawn_sync(nullptr, argv.data(), envp.data(), GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &output, nullptr, &status, &error);
    g_clear_error(&error);
    std::string text = output ? output : "";
    g_free(output);
    // A tool that exits nonzero or dies by a signal answers none, even if it printed output.
    if (!ran || !g_spawn_check_wait_status(status, nullptr))
        return std::nullopt;
    return text;
}

bool DesktopSession::waitForTool(
    const std::vector<std::string>& arguments, const std::string& text, double seconds) const
{
    const gint64 deadline = g_get_monotonic_time() + gint64(seconds * 1e6);
    do {
        auto output = tool(arguments);
        if (output && output->find(text) != std::string::npos)
            return true;
        g_usleep(50 * 1000);
    } while (g_get_monotonic_time() < deadline);
    return false;
}

std::string DesktopSession::waitForWindowOf(GPid pid, double seconds) const
{
    const gint64 deadline = g_get_monotonic_time() + gint64(seconds * 1e6);
    do {
        auto output = tool({ "xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid) });
        // xdotool prints one window id per line, and the first is taken.
        if (output && !output->empty())
            return output->substr(0, output->find('\n'));
        g_usleep(50 * 1000);
    } while (g_get_monotonic_time() < deadline);
    return {};
}

} // namespace trellis::test
