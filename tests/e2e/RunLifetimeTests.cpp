// SPDX-License-Identifier: MIT
// trellis-run as a separate program: how a run ends (SIGTERM with background
// work under way), where it keeps the page's web data, and the web storage
// backup on the real engine.
#include "AppRun.h"
#include "ChildRun.h"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <glib.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace trellis::test {

namespace {

namespace fs = std::filesystem;

void writeLargeFile(const fs::path& file, std::size_t megabytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const std::string chunk(1 << 20, 'x');
    for (std::size_t i = 0; i < megabytes; ++i)
        out << chunk;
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
        const std::string seen = seenValue(run);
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

// Switching "BackupWebStorage" between "local" and the default on one data
// folder keeps the newest localStorage value each time (the database moves
// with the journal that holds its recent writes).
TEST_F(EndToEndTest, SwitchingTheBackupTypeKeepsTheNewestValue)
{
    platform::TemporaryFolder data;
    platform::AppFolders folders(data.path());
    auto runWith = [&](bool local, const std::string& set) {
        TestBundle bundle(TestBundle::config(local ? kLocalBackup : ""), { { "index.html", storagePage(set) } });
        ChildRun run({ bundle.path().string(), "--data-dir", data.path().string() });
        const std::string seen = seenValue(run);
        if (!set.empty()) {
            EXPECT_TRUE(waitForStoredValue(
                local ? folders.library() / "Caches" : folders.library() / "WebKit/LocalStorage", set));
        }
        run.signal(SIGTERM);
        EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
        return seen;
    };
    EXPECT_EQ(runWith(true, "v1"), "null");
    EXPECT_EQ(runWith(false, "v2"), "v1");
    EXPECT_EQ(runWith(true, "v3"), "v2");
    EXPECT_EQ(runWith(false, ""), "v3");
}

// A run that ends after its first load cannot load its start page: it shows
// what it can and ends with status 1.
TEST_F(EndToEndTest, ARunThatCannotLoadItsStartPageEndsWithStatusOne)
{
    const struct {
        const char* name;
        bool withWww;
    } cases[] = { { "no start page", true }, { "no www folder", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBundle bundle(TestBundle::config(""), { { "other.html", "<html></html>" } });
        if (!c.withWww)
            fs::remove_all(bundle.path() / "www");
        platform::TemporaryFolder data;
        ChildRun run({ bundle.path().string(), "--data-dir", data.path().string(), "--exit-after-load" });
        EXPECT_TRUE(endedCleanly(run, run.wait(), 1));
        EXPECT_NE(run.output().find("ERROR: Start Page at 'www/index.html' was not found."), std::string::npos)
            << run.output();
        EXPECT_NE(run.output().find("trellis-run: the start page could not be loaded."), std::string::npos)
            << run.output();
    }
}

// A run that ends after its first load, whose page never finishes loading
// (its image comes from a server that takes the connection and never
// answers), ends at its load timeout, given on the command line or in the
// environment, with status 1 and says so.
TEST_F(EndToEndTest, ARunWhosePageNeverLoadsEndsAtItsLoadTimeout)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string server = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    TestBundle bundle(TestBundle::config("<access origin=\"" + server + "\" />"),
        { { "index.html", "<html><body><img src=\"" + server + "/never.png\"></body></html>" } });
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::map<std::string, std::string> environment;
    } cases[] = {
        { "--load-timeout", { "--load-timeout", "3" }, {} },
        { "TRELLIS_LOAD_TIMEOUT", {}, { { "TRELLIS_LOAD_TIMEOUT", "3" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::TemporaryFolder data;
        std::vector<std::string> arguments { bundle.path().string(), "--data-dir", data.path().string(),
            "--exit-after-load" };
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ChildRun run(arguments, c.environment);
        const auto status = run.waitFor(60);
        ASSERT_TRUE(status) << "the run went on:\n" << run.output();
        EXPECT_TRUE(endedCleanly(run, *status, 1));
        EXPECT_NE(run.output().find("trellis-run: no page load finished in time."), std::string::npos)
            << run.output();
        EXPECT_EQ(run.output().find("Finished load of: "), std::string::npos) << run.output();
    }
    ::close(listener);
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
    // As a person starts it: without the sanitizer options the test runner sets.
    ChildRun run({ (fs::path(TRELLIS_SOURCE_DIR) / "examples/hello").string(), "--data-dir", data.path().string() },
        { { "LSAN_OPTIONS", "" }, { "ASAN_OPTIONS", "" } });
    ASSERT_TRUE(run.readUntil("Finished load of: ")) << run.output();
    ASSERT_TRUE(run.readUntil("window, resize")) << run.output(); // the banner laid out: the page is in use
    run.signal(SIGTERM);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
}

} // namespace trellis::test
