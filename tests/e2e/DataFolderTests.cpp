// SPDX-License-Identifier: MIT
// trellis-run and its data folder: the page's storage survives every backup
// type, a start that cannot move it, damaged copies and a second run on the
// same folder; the run touches nothing outside its folder.
#include "AppRun.h"
#include "ChildRun.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trellis::test {

namespace {

namespace fs = std::filesystem;

std::string backupPreference(const std::string& type)
{
    return type.empty() ? std::string() : "<preference name=\"BackupWebStorage\" value=\"" + type + "\" />";
}

// One run of a storage page with backup type `type` on `data`: answers what
// the page found, after it set `set` and the engine committed it.
std::string storageRun(const fs::path& data, const std::string& type, const std::string& set)
{
    TestBundle bundle(TestBundle::config(backupPreference(type)), { { "index.html", storagePage(set) } });
    ChildRun run({ bundle.path().string(), "--data-dir", data.string() });
    const std::string seen = seenValue(run);
    if (!set.empty()) {
        // Every type but "cloud" keeps it in Library/Caches.
        const fs::path storage
            = data / (type.empty() || type == "cloud" ? "Library/WebKit/LocalStorage" : "Library/Caches");
        EXPECT_TRUE(waitForStoredValue(storage, set)) << "never committed in " << storage << ": " << set;
    }
    run.signal(SIGTERM);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
    return seen;
}

// A page that reports IndexedDB's "k" by reloading itself with
// "?seen=<value>" once its transaction, which sets "k" to `set` when that is
// not empty, has committed.
std::string indexedDBPage(const std::string& set)
{
    return "<html><body><script>if (!location.search) {"
           "var open = indexedDB.open('trellis', 1);"
           "open.onupgradeneeded = function () { open.result.createObjectStore('kv'); };"
           "open.onerror = function () { location.replace('index.html?seen=error:' + open.error.name); };"
           "open.onsuccess = function () {"
           "  var transaction = open.result.transaction('kv', 'readwrite'), store = transaction.objectStore('kv');"
           "  var get = store.get('k');"
           "  get.onsuccess = function () {"
           "    var seen = get.result === undefined ? null : get.result;"
        + (set.empty() ? std::string() : "store.put('" + set + "', 'k');")
        + "    transaction.oncomplete = function () { location.replace('index.html?seen=' + seen); };"
          "  };"
          "};"
          "}</script>indexeddb</body></html>";
}

// One run of the IndexedDB page with backup type `type` on `data`.
std::string indexedDBRun(const fs::path& data, const std::string& type, const std::string& set)
{
    TestBundle bundle(TestBundle::config(backupPreference(type)), { { "index.html", indexedDBPage(set) } });
    ChildRun run({ bundle.path().string(), "--data-dir", data.string() });
    const std::string seen = seenValue(run);
    run.signal(SIGTERM);
    EXPECT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
    return seen;
}

// A small disk of the test's own (a tmpfs, which only root may mount), to
// be filled up.
class SmallDisk {
public:
    explicit SmallDisk(const char* size)
    {
        if (::geteuid() != 0) {
            m_problem = "a full disk needs a small tmpfs, and only root may mount one";
            return;
        }
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (::mount("tmpfs", m_folder.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
            m_problem = std::string("a small tmpfs could not be mounted: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why there is no disk (the test skips, saying so).
    const std::string& problem() const { return m_problem; }
    const fs::path& path() const { return m_folder.path(); }

    // Fills the disk up to `spare` bytes.
    void fill(std::size_t spare)
    {
        const fs::path filler = path() / "filler";
        const int out = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        const std::string chunk(64 * 1024, 'x');
        off_t size = 0;
        for (ssize_t put; (put = ::write(out, chunk.data(), chunk.size())) > 0;)
            size += put;
        ASSERT_EQ(errno, ENOSPC);
        ASSERT_EQ(::ftruncate(out, size > off_t(spare) ? size - off_t(spare) : 0), 0);
        ::close(out);
    }
    void makeRoom() { fs::remove(path() / "filler"); }

private:
    platform::TemporaryFolder m_folder;
    std::string m_problem;
    bool m_mounted { false };
};

// A storage page whose value comes with 400 kB of other storage.
std::string largeStoragePage(const std::string& set)
{
    std::string page = storagePage(set);
    page.insert(page.find("localStorage.setItem"), "localStorage.setItem('pad', new Array(200001).join('x'));");
    return page;
}

} // namespace

// A start on a nearly full disk (a few KB free: the engine could not write
// its stores, and would start the page on an empty one, and remove the
// file at the end) does not run: it ends with status 2, naming the folder,
// the room free and the room needed, and keeps the stores as they were;
// once there is room the next start finds the value, also where the store
// has to move ("local").
TEST_F(EndToEndTest, AStartOnANearlyFullDiskRefusesAndLosesNothing)
{
    SmallDisk disk("8m");
    if (!disk.problem().empty())
        GTEST_SKIP() << disk.problem();
    const fs::path data = disk.path() / "data";
    {
        TestBundle bundle(TestBundle::config(""), { { "index.html", largeStoragePage("v1") } });
        ChildRun run({ bundle.path().string(), "--data-dir", data.string() });
        EXPECT_EQ(seenValue(run), "null");
        ASSERT_TRUE(waitForStoredValue(data / "Library/WebKit/LocalStorage", "v1"));
        run.signal(SIGTERM);
        ASSERT_TRUE(endedCleanly(run, run.wait(), 128 + SIGTERM));
    }
    for (const char* type : { "", "local" }) {
        SCOPED_TRACE(type);
        disk.fill(12 * 1024);
        TestBundle bundle(TestBundle::config(backupPreference(type)), { { "index.html", storagePage("") } });
        ChildRun run({ bundle.path().string(), "--data-dir", data.string() });
        auto status = run.waitFor(60);
        if (!status) {
            run.signal(SIGTERM);
            run.wait();
        }
        ASSERT_TRUE(status) << "the run went on:\n" << run.output();
        EXPECT_TRUE(endedCleanly(run, *status, 2));
        EXPECT_NE(run.output().find("the data folder " + data.string() + " has "), std::string::npos) << run.output();
        EXPECT_NE(run.output().find(" free on its disk; a run needs "), std::string::npos) << run.output();
        EXPECT_TRUE(waitForStoredValue(data / "Library/WebKit/LocalStorage", "v1"));
        disk.makeRoom();
    }
    EXPECT_EQ(storageRun(data, "local", ""), "v1");
}

// A data folder on a disk that cannot be written is refused with status 2,
// and the log names the folder and the cause: a full disk as "no space left
// on the device", a read-only one at its lock file.
TEST_F(EndToEndTest, AFullOrReadOnlyDiskIsRefusedWithTwoAndNamed)
{
    for (const bool readOnly : { false, true }) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        SmallDisk disk("1m");
        if (!disk.problem().empty())
            GTEST_SKIP() << disk.problem();
        const fs::path data = disk.path() / "data";
        fs::create_directory(data);
        ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
        if (readOnly)
            ASSERT_EQ(::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
        else
            disk.fill(0);
        TestBundle bundle(TestBundle::config(""), { { "index.html", "<html><body>full</body></html>" } });
        ChildRun run({ bundle.path().string(), "--data-dir", data.string(), "--exit-after-load" });
        EXPECT_TRUE(endedCleanly(run, run.wait(), 2));
        const std::string named = readOnly
            ? "the data folder " + (data / ".trellis-lock").string() + " cannot be opened: Read-only file system"
            : "the data folder " + data.string() + " is not writable: no space left on the device";
        EXPECT_NE(run.output().find(named), std::string::npos) << run.output();
    }
}

// Every backup type keeps the page's storage where its location fix left
// it: a value written under "none" or "Local" (neither "cloud" nor exactly
// "local") is there in the next run, and the run after.
using EveryBackupTypeKeepsTheValueAcrossRuns = EndToEndCases<const char*>;
TEST_P(EveryBackupTypeKeepsTheValueAcrossRuns, Type)
{
    const char* type = GetParam();
    platform::TemporaryFolder data;
    EXPECT_EQ(storageRun(data.path(), type, "v1"), "null");
    EXPECT_EQ(storageRun(data.path(), type, "v2"), "v1");
    EXPECT_EQ(storageRun(data.path(), type, ""), "v2");
}
INSTANTIATE_TEST_SUITE_P(
    EndToEndTest, EveryBackupTypeKeepsTheValueAcrossRuns, ::testing::Values("none", "Local"), CaseTestName {});

} // namespace trellis::test

namespace trellis::test {

// The engine's IndexedDB databases are backed up and restored as it wrote
// them: after runs writing 1501, 1502 and 1503 the backup holds 1503 (a lost
// live folder comes back with it), and switching to the default type keeps
// it rather than an older copy.
TEST_F(EndToEndTest, IndexedDBIsBackedUpAndRestoredWithItsLatestValue)
{
    platform::TemporaryFolder data;
    EXPECT_EQ(indexedDBRun(data.path(), "local", "1501"), "null");
    EXPECT_EQ(indexedDBRun(data.path(), "local", "1502"), "1501");
    EXPECT_EQ(indexedDBRun(data.path(), "local", "1503"), "1502");
    fs::remove_all(data.path() / "Library/Caches/IndexedDB");
    EXPECT_EQ(indexedDBRun(data.path(), "local", ""), "1503");
    EXPECT_EQ(indexedDBRun(data.path(), "", ""), "1503");
}

// A newer backup that is random bytes never replaces the live database: the
// page still finds its value, and the damaged copy is kept aside.
TEST_F(EndToEndTest, ADamagedNewerBackupLeavesTheLiveValue)
{
    platform::TemporaryFolder data;
    EXPECT_EQ(storageRun(data.path(), "local", "v1"), "null");
    const fs::path backup = data.path() / "Documents/Backups/localstorage.appdata.db";
    ASSERT_TRUE(fs::exists(backup));
    std::ofstream(backup, std::ios::binary | std::ios::trunc) << std::string(8192, '\x5a');
    fs::last_write_time(backup, fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(storageRun(data.path(), "local", ""), "v1");
    EXPECT_TRUE(fs::exists(backup.string() + ".unreadable"));
}

// A damaged live store (random bytes, cut short, empty, a folder) gives way
// to its good backup whatever the dates: the page finds its value, what is
// no store is set aside, and the engine's new store never replaces the good
// backup at the end.
using ADamagedLiveStoreGivesWayToItsGoodBackup = EndToEndCases<const char*>;
TEST_P(ADamagedLiveStoreGivesWayToItsGoodBackup, Damage)
{
    const std::string name = GetParam();
    platform::TemporaryFolder data;
    EXPECT_EQ(storageRun(data.path(), "local", "v1"), "null");
    const fs::path live = data.path() / "Library/Caches/file__0.localstorage";
    ASSERT_TRUE(fs::exists(data.path() / "Documents/Backups/localstorage.appdata.db"));
    if (name == "a folder") {
        fs::remove(live);
        fs::create_directories(live / "inside");
    } else if (name == "cut short")
        fs::resize_file(live, fs::file_size(live) / 2);
    else
        std::ofstream(live, std::ios::binary | std::ios::trunc)
            << (name == "empty" ? "" : std::string(8192, '\x5a'));
    EXPECT_EQ(storageRun(data.path(), "local", ""), "v1");
    EXPECT_EQ(storageRun(data.path(), "local", ""), "v1") << "the good backup was replaced at the end";
    if (name == "random bytes" || name == "a folder") {
        EXPECT_TRUE(fs::exists(live.string() + ".unreadable"));
    }
}
INSTANTIATE_TEST_SUITE_P(EndToEndTest, ADamagedLiveStoreGivesWayToItsGoodBackup,
    ::testing::Values("random bytes", "cut short", "empty", "a folder"), CaseTestName {});

} // namespace trellis::test

namespace trellis::test {

// A second run on a data folder in use, which cannot hand its URL to the
// first (a run that ends after its first load, or no session bus), ends
// with status 1, naming the folder and the first run's process, and touches
// nothing: the first run's storage stays where it is and keeps its value.
struct SecondRunCase {
    const char* name;
    std::vector<std::string> options;
    std::map<std::string, std::string> environment;
};
void PrintTo(const SecondRunCase& c, std::ostream* out)
{
    *out << c.name;
}
using ASecondRunOnAFolderInUseEndsWithOneAndTouchesNothing = EndToEndCases<SecondRunCase>;
TEST_P(ASecondRunOnAFolderInUseEndsWithOneAndTouchesNothing, Second)
{
    const SecondRunCase& c = GetParam();
    platform::TemporaryFolder data;
    const fs::path live = data.path() / "Library/Caches/file__0.localstorage";
    {
        TestBundle bundle(TestBundle::config(backupPreference("local")), { { "index.html", storagePage("v1") } });
        ChildRun first({ bundle.path().string(), "--data-dir", data.path().string() }, c.environment);
        EXPECT_EQ(seenValue(first), "null");
        ASSERT_TRUE(waitForStoredValue(live.parent_path(), "v1"));

        // The default type would move the first run's live database away.
        TestBundle other(TestBundle::config(""), { { "index.html", storagePage("") } });
        std::vector<std::string> arguments { other.path().string(), "--data-dir", data.path().string() };
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ChildRun second(arguments, c.environment);
        auto status = second.waitFor(60);
        if (!status) {
            second.signal(SIGTERM);
            second.wait();
        }
        ASSERT_TRUE(status) << "the second run went on:\n" << second.output();
        EXPECT_TRUE(endedCleanly(second, *status, 1));
        EXPECT_NE(second.output().find("the data folder " + data.path().string() + " is in use by process "
                      + std::to_string(first.pid())),
            std::string::npos)
            << second.output();
        EXPECT_TRUE(fs::exists(live));
        EXPECT_FALSE(fs::exists(data.path() / "Library/WebKit/LocalStorage/file__0.localstorage"));
        first.signal(SIGTERM);
        EXPECT_TRUE(endedCleanly(first, first.wait(), 128 + SIGTERM));
    }
    EXPECT_EQ(storageRun(data.path(), "local", ""), "v1");
}
INSTANTIATE_TEST_SUITE_P(EndToEndTest, ASecondRunOnAFolderInUseEndsWithOneAndTouchesNothing,
    ::testing::Values(SecondRunCase { "ends after its first load", { "--exit-after-load" }, {} },
        SecondRunCase { "no session bus", {}, { { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus" } } }),
    CaseTestName {});

// A link at tmp/trellis-app leads out of the data folder: the app made no
// such link, so the run refuses the folder with status 2, naming the link,
// and leaves the link, its target's files and the folder's mode as they were.
TEST_F(EndToEndTest, ALinkedTemporaryFolderIsRefusedAndLeftAsItWas)
{
    platform::TemporaryFolder data, outside;
    outside.write("precious.txt", "keep me");
    fs::create_directories(data.path() / "tmp");
    ASSERT_EQ(::chmod(data.path().c_str(), 0750), 0);
    fs::create_directory_symlink(outside.path(), data.path() / "tmp/trellis-app");
    TestBundle bundle(TestBundle::config(""), { { "index.html", "<html><body>tmp</body></html>" } });
    ChildRun run({ bundle.path().string(), "--data-dir", data.path().string(), "--exit-after-load" });
    EXPECT_TRUE(endedCleanly(run, run.wait(), 2));
    EXPECT_TRUE(fs::exists(outside.path() / "precious.txt"));
    EXPECT_TRUE(fs::is_symlink(data.path() / "tmp/trellis-app"));
    EXPECT_NE(run.output().find("the data folder " + data.path().string() + " holds links the app did not make ("
                  + (data.path() / "tmp/trellis-app").string() + ")"),
        std::string::npos)
        << run.output();
    struct stat status { };
    ASSERT_EQ(::stat(data.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0750u);
}

// A data folder of another user is refused with status 2, naming it, its
// owner and its mode, and left as it was; the user's own folder that others
// may write is made private and used.
TEST_F(EndToEndTest, AForeignDataFolderIsRefusedAndAnOpenOwnOneMadePrivate)
{
    TestBundle bundle(TestBundle::config(""), { { "index.html", "<html><body>mine</body></html>" } });
    platform::TemporaryFolder root;
    const fs::path data = root.path() / "data";
    fs::create_directory(data);
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
    {
        ChildRun run({ bundle.path().string(), "--data-dir", data.string(), "--exit-after-load" });
        EXPECT_TRUE(endedCleanly(run, run.wait(), 0));
        struct stat status { };
        ASSERT_EQ(::stat(data.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "a data folder of another user needs root to make (chown)";
    const fs::path foreign = root.path() / "foreign";
    fs::create_directory(foreign);
    ASSERT_EQ(::chmod(foreign.c_str(), 0777), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    ChildRun run({ bundle.path().string(), "--data-dir", foreign.string(), "--exit-after-load" });
    EXPECT_TRUE(endedCleanly(run, run.wait(), 2));
    EXPECT_NE(
        run.output().find("the data folder " + foreign.string() + " belongs to nobody (mode 0777)"), std::string::npos)
        << run.output();
    EXPECT_TRUE(fs::is_empty(foreign));
}

// No run creates anything in the folder it is started in.
TEST_F(EndToEndTest, TheWorkingFolderStaysEmpty)
{
    TestBundle bundle(TestBundle::config(""), { { "index.html", "<html><body>here</body></html>" } });
    for (const char* mode : { "--exit-after-load", "--headless" }) {
        platform::TemporaryFolder data, working;
        ChildRun run({ bundle.path().string(), "--data-dir", data.path().string(), mode }, {}, working.path());
        EXPECT_TRUE(endedCleanly(run, run.wait(), 0)) << mode;
        EXPECT_TRUE(fs::is_empty(working.path())) << mode << ": " << fs::directory_iterator(working.path())->path();
    }
}

} // namespace trellis::test
