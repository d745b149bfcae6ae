// SPDX-License-Identifier: MIT
// trellis-run as a separate program: how a run ends (SIGTERM with background
// work under way), where it keeps the page's web data, and the web storage
// backup on the real engine.
#include "AppRun.h"

#include <csignal>
#include <fstream>
#include <glib.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace trellis::test {

namespace {

namespace fs = std::filesystem;

// One trellis-run process whose standard error the test reads.
class ChildRun {
public:
    // `byHand`: without the sanitizer options the test runner sets, as a
    // person starts it.
    explicit ChildRun(std::vector<std::string> arguments, bool byHand = false)
    {
        arguments.insert(arguments.begin(), TRELLIS_RUN_PATH);
        std::vector<gchar*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        gchar** environment = g_get_environ();
        if (byHand) {
            environment = g_environ_unsetenv(environment, "LSAN_OPTIONS");
            environment = g_environ_unsetenv(environment, "ASAN_OPTIONS");
        }
        GError* error = nullptr;
        m_started = g_spawn_async_with_pipes(nullptr, argv.data(), environment, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
            nullptr, &m_pid, nullptr, nullptr, &m_errorFd, &error);
        g_strfreev(environment);
        if (!m_started) {
            m_output = error ? error->message : "spawn failed";
            g_clear_error(&error);
        }
    }
    ~ChildRun()
    {
        if (m_started && !m_reaped) {
            kill(m_pid, SIGKILL);
            wait();
        }
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    // Reads the run's log until `text` shows up (watchdog: `seconds`).
    bool readUntil(const std::string& text, double seconds = 60)
    {
        const gint64 deadline = g_get_monotonic_time() + gint64(seconds * 1e6);
        while (m_started && m_output.find(text) == std::string::npos && g_get_monotonic_time() < deadline) {
            if (!readSome(100))
                break;
        }
        return m_output.find(text) != std::string::npos;
    }
    void signal(int number) { kill(m_pid, number); }
    // Waits for the end (reading the rest of the log) and answers the wait status.
    int wait()
    {
        while (m_started && readSome(1000)) { }
        int status = 0;
        if (m_started && !m_reaped) {
            waitpid(m_pid, &status, 0);
            g_spawn_close_pid(m_pid);
            close(m_errorFd);
            m_reaped = true;
            m_status = status;
        }
        return m_status;
    }
    const std::string& output() const { return m_output; }

private:
    // False at the end of the log.
    bool readSome(int timeoutMs)
    {
        pollfd descriptor { m_errorFd, POLLIN, 0 };
        if (poll(&descriptor, 1, timeoutMs) <= 0)
            return true;
        char buffer[4096];
        ssize_t count = read(m_errorFd, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        m_output.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    GPid m_pid {};
    gint m_errorFd { -1 };
    bool m_started { false };
    bool m_reaped { false };
    int m_status { -1 };
    std::string m_output;
};

// No sanitizer or engine crash report in a run's log.
::testing::AssertionResult endedCleanly(const ChildRun& run, int status, int expectedExit)
{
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

// A page that reports localStorage's "k" by reloading itself with
// "?seen=<value>" (the run logs the URL it finished), after setting "k" to
// `set` when that is not empty.
std::string storagePage(const std::string& set)
{
    return "<html><body><script>if (!location.search) { var seen = localStorage.getItem('k');"
        + (set.empty() ? std::string() : "localStorage.setItem('k', '" + set + "');")
        + "location.replace('index.html?seen=' + seen); }</script>storage</body></html>";
}

void writeLargeFile(const fs::path& file, std::size_t megabytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const std::string chunk(1 << 20, 'x');
    for (std::size_t i = 0; i < megabytes; ++i)
        out << chunk;
}

// Waits (watchdog: 20 s) until the engine has written `value` into the
// localStorage database or its log in `storage`: it commits a little after
// the page sets a key.
bool waitForStoredValue(const fs::path& storage, const std::string& value)
{
    std::string utf16;
    for (char c : value)
        utf16 += std::string { c, '\0' };
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    do {
        for (const char* suffix : { "", "-wal" }) {
            std::ifstream in(storage / (std::string("file__0.localstorage") + suffix), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find(utf16) != std::string::npos || text.find(value) != std::string::npos)
                return true;
        }
        g_usleep(50 * 1000);
    } while (g_get_monotonic_time() < deadline);
    return false;
}

const char* kLocalBackup = "<preference name=\"BackupWebStorage\" value=\"local\" />";

} // namespace

// SIGTERM while the terminate backup of a large store runs: the backup
// finishes before the program takes down what it uses, and the run ends
// with 128 + 15 and no sanitizer report.
TEST_F(EndToEndTest, TerminationWithALargeStoreFinishesTheBackupBeforeExit)
{
    TestBundle bundle(TestBundle::config(kLocalBackup), { { "index.html", "<html><body>big</body></html>" } });
    platform::TemporaryFolder data;
    platform::AppFolders folders(data.path());
    const std::size_t megabytes = 400;
    writeLargeFile(folders.library() / "Caches/IndexedDB/v1" / "big" / "blob", megabytes);

    ChildRun run({ bundle.path().string(), "--data-dir", data.path().string() });
    ASSERT_TRUE(run.readUntil("Finished load of: ")) << run.output();
    run.signal(SIGTERM);
    const int status = run.wait();
    EXPECT_TRUE(endedCleanly(run, status, 128 + SIGTERM));
    std::error_code error;
    EXPECT_EQ(fs::file_size(data.path() / "Documents/Backups/indexeddb.appdata.db/v1/big/blob", error), megabytes << 20)
        << error.message();
}

// Each run keeps the page's web data in its own data folder: a key one app
// set is there for its next run, and not for another app.
TEST_F(EndToEndTest, WebStorageIsPerAppAndKeptAcrossRuns)
{
    TestBundle first(TestBundle::config(""), { { "index.html", storagePage("first") } });
    TestBundle other(TestBundle::config(""), { { "index.html", storagePage("") } });
    platform::TemporaryFolder firstData, otherData;
    auto seenBy = [](const TestBundle& bundle, const platform::TemporaryFolder& data, const std::string& sets) {
        ChildRun run({ bundle.path().string(), "--data-dir", data.path().string() });
        std::string seen = "(no answer)";
        if (run.readUntil("?seen=")) {
            const auto at = run.output().find("?seen=") + 6;
            seen = run.output().substr(at, run.output().find('\n', at) - at);
        }
        if (!sets.empty()) {
            // Without BackupWebStorage "local" the storage lives here.
            EXPECT_TRUE(waitForStoredValue(data.path() / "Library/WebKit/LocalStorage", sets));
        }
        run.signal(SIGTERM);
        EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
        return seen;
    };
    EXPECT_EQ(seenBy(first, firstData, "first"), "null");
    EXPECT_EQ(seenBy(other, otherData, ""), "null") << "another app's key leaked";
    EXPECT_EQ(seenBy(first, firstData, "first"), "first");
}

// A value the page stored survives the loss of the engine's storage: the
// terminate backup copies it, the next run's page load restores it.
TEST_F(EndToEndTest, LocalStorageValueSurvivesBackupAndRestore)
{
    TestBundle bundle(TestBundle::config(kLocalBackup), { { "index.html", storagePage("kept") } });
    platform::TemporaryFolder data;
    platform::AppFolders folders(data.path());
    {
        ChildRun run({ bundle.path().string(), "--data-dir", data.path().string() });
        ASSERT_TRUE(run.readUntil("?seen=null")) << run.output();
        ASSERT_TRUE(waitForStoredValue(folders.library() / "Caches", "kept"));
        run.signal(SIGTERM);
        ASSERT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
    }
    const fs::path backups = data.path() / "Documents/Backups";
    ASSERT_TRUE(fs::exists(backups / "localstorage.appdata.db")) << "nothing was backed up";
    // The engine's copy is lost.
    for (const char* suffix : { "", "-wal", "-shm" })
        fs::remove(folders.library() / "Caches" / (std::string("file__0.localstorage") + suffix));

    ChildRun run({ bundle.path().string(), "--data-dir", data.path().string() });
    EXPECT_TRUE(run.readUntil("?seen=")) << run.output();
    EXPECT_NE(run.output().find("?seen=kept"), std::string::npos) << run.output();
    run.signal(SIGTERM);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
}

// The example app runs in a window for a minute and ends cleanly on
// SIGTERM (in the sanitizer build too: no report ends it early or fails it).
TEST_F(EndToEndTest, ExampleAppRunsAMinuteInAWindowAndEndsCleanlyOnSigterm)
{
    platform::TemporaryFolder data;
    ChildRun run({ exampleBundle().string(), "--data-dir", data.path().string() });
    ASSERT_TRUE(run.readUntil("Finished load of: ")) << run.output();
    // The run must still be going after a minute: nothing in its log ends it.
    EXPECT_FALSE(run.readUntil("(the run ended early)", 60)) << run.output();
    run.signal(SIGTERM);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
}

// The example app started by hand (no sanitizer options from the test
// runner) ends on SIGTERM with 143 and no leak report: what the toolkit keeps
// for the process's life is suppressed by the app itself.
TEST_F(EndToEndTest, ExampleAppStartedByHandEndsCleanlyOnSigterm)
{
    platform::TemporaryFolder data;
    ChildRun run({ (fs::path(TRELLIS_SOURCE_DIR) / "examples/hello").string(), "--data-dir", data.path().string() },
        true);
    ASSERT_TRUE(run.readUntil("Finished load of: ")) << run.output();
    ASSERT_TRUE(run.readUntil("window, resize")) << run.output(); // the banner laid out: the page is in use
    run.signal(SIGTERM);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
}

} // namespace trellis::test
