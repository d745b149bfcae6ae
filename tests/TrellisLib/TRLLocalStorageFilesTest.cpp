// SPDX-License-Identifier: MIT
#include "TRLBackupInfo.h"
#include "TRLLocalStorage.h"
#include "TRLRuntime.h"
#include "platform/foundation/DatabaseFile.h"
#include "platform/foundation/PropertyList.h"
#include "support/KillingFileSystem.h"
#include "support/TestDatabase.h"
#include "support/TestPlatform.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace fs = std::filesystem;
using trellis::TRLBackupInfo;
using trellis::TRLLocalStorage;

namespace {

// A fixed base date: test files get base + offset seconds.
const fs::file_time_type kBase = fs::file_time_type::clock::now() - std::chrono::hours(24);

// Matches SQLite's write-ahead log and shared-memory index by suffix; any other name, "-journal"
// included, counts as a database here.
bool isJournal(const fs::path& path)
{
    const std::string name = path.filename().string();
    return name.ends_with("-wal") || name.ends_with("-shm");
}

// Storage files are whole databases holding `contents` (journals are plain).
void writeFileAt(const fs::path& path, const std::string& contents, int offset)
{
    // Parent folders are made first so that nested layout paths can be written; the date is set
    // after writing, because the write itself updates it.
    fs::create_directories(path.parent_path());
    // trunc replaces an existing file; journals hold the raw text, while other files are wrapped
    // by databaseBytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << (isJournal(path) ? contents : platform::databaseBytes(contents));
    fs::last_write_time(path, kBase + std::chrono::seconds(offset));
}

std::string readFile(const fs::path& path)
{
    // Reads the whole file and passes its bytes through databaseMarker, so a file written by
    // writeFileAt reads back as the text it was given.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return platform::databaseMarker(text.str());
}

long offsetOf(const fs::path& path)
{
    // Seconds since kBase; a file written at offset 30 reads back 30, so a copy that keeps its
    // date keeps its offset.
    return std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(path) - kBase).count();
}

// Layout: relative path -> modification offset; a path ending in "/" is a folder.
using Layout = std::map<std::string, int>;

// Each file holds "relative@offset", such as "dbs/x@20", so after a copy its contents tell which
// side it came from.
void build(const fs::path& root, const Layout& layout)
{
    for (const auto& [relative, offset] : layout) {
        if (relative.ends_with("/")) {
            fs::create_directories(root / relative);
            continue;
        }
        // The offset in the contents records where the file came from, and its date is set to the
        // same offset.
        writeFileAt(root / relative, relative + "@" + std::to_string(offset), offset);
    }
    // Folder dates last: their files' creation touched them.
    for (const auto& [relative, offset] : layout) {
        // Folders get their own offsets only after all files exist.
        if (relative.ends_with("/"))
            fs::last_write_time(root / relative, kBase + std::chrono::seconds(offset));
    }
}

// Everything below `root`: relative path -> contents ("/" for folders).
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    // Each value is "contents#date offset", for example "dbs/x@20#20": the part before '#' names
    // the source, the part after is the date the file has now.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        auto relative = entry.path().lexically_relative(root).string();
        entries[relative]
            = entry.is_directory() ? "/" : readFile(entry.path()) + "#" + std::to_string(offsetOf(entry.path()));
    }
    return entries;
}

// Each test gets a fresh temporary folder; a and b are only paths until a test creates them.
class LocalStorageFiles : public ::testing::Test {
protected:
    platform::TemporaryFolder folder;
    fs::path a = folder.path() / "a";
    fs::path b = folder.path() / "b";
};

} // namespace

// --- Which copy is newer ------------------------------------------------------

TEST_F(LocalStorageFiles, NewerTruthTable)
{
    // In each layout the key "item" is the compared item itself, and keys below "item/" are its
    // contents.
    struct Case {
        const char* name;
        Layout a; // built under folder/a (the key "" is the item itself)
        Layout b;
        bool newer;
    };
    // item(a, b) is true when a has something b lacks or a file newer than its counterpart on b.
    // Folders' own dates are ignored, equal dates are not newer, files only on b do not count, and
    // a file against a folder is decided by date.
    const Case cases[] = {
        { "both missing", {}, {}, false },
        { "a missing", {}, { { "item", 10 } }, false },
        { "b missing", { { "item", 10 } }, {}, true },
        { "file newer", { { "item", 20 } }, { { "item", 10 } }, true },
        { "file older", { { "item", 10 } }, { { "item", 20 } }, false },
        { "equal dates", { { "item", 10 } }, { { "item", 10 } }, false },
        { "folder vs missing", { { "item/", 10 } }, {}, true },
        { "empty folders", { { "item/", 50 } }, { { "item/", 10 } }, false },
        { "folder's own date ignored", { { "item/", 90 }, { "item/x", 10 } }, { { "item/", 10 }, { "item/x", 10 } },
            false },
        { "nested file newer", { { "item/s/x", 20 } }, { { "item/s/x", 10 } }, true },
        { "nested file missing on b", { { "item/s/x", 5 } }, { { "item/s/", 10 } }, true },
        { "files only on b", { { "item/x", 10 } }, { { "item/x", 10 }, { "item/y", 99 } }, false },
        { "one newer among older", { { "item/x", 1 }, { "item/y", 30 } }, { { "item/x", 9 }, { "item/y", 20 } }, true },
        { "file vs folder by date", { { "item", 30 } }, { { "item/", 20 } }, true },
    };
    // Both sides are rebuilt from scratch for every case.
    for (const Case& c : cases) {
        fs::remove_all(a);
        fs::remove_all(b);
        fs::create_directories(a);
        fs::create_directories(b);
        build(a, c.a);
        build(b, c.b);
        EXPECT_EQ(TRLBackupInfo::item(a / "item", b / "item"), c.newer) << c.name;
    }
}

TEST_F(LocalStorageFiles, BackupInfoDirections)
{
    // Fields in order: original path, backup path, label.
    TRLBackupInfo info { a / "db", b / "db", "db" };
    writeFileAt(info.original, "o", 20);
    writeFileAt(info.backup, "b", 10);
    // With the original newer than the backup, the direction is backup, not restore.
    EXPECT_TRUE(info.shouldBackup());
    EXPECT_FALSE(info.shouldRestore());
    fs::remove(info.original); // a missing original is restored into place
    // With no original left, the backup must be restored into place.
    EXPECT_FALSE(info.shouldBackup());
    EXPECT_TRUE(info.shouldRestore());
}

// --- Copying ------------------------------------------------------------------

TEST_F(LocalStorageFiles, CopyFileKeepsTimesAndCreatesParents)
{
    // copyFrom gives an empty result on success; it creates the missing folders x/y and gives the
    // copy the source's date, 30.
    writeFileAt(a / "db", "new", 30);
    EXPECT_FALSE(TRLLocalStorage::copyFrom(a / "db", b / "x/y/db"));
    EXPECT_EQ(readFile(b / "x/y/db"), "new");
    EXPECT_EQ(offsetOf(b / "x/y/db"), 30);

    // An older destination is overwritten, and its date becomes 30.
    writeFileAt(b / "db", "old", 10);
    EXPECT_FALSE(TRLLocalStorage::copyFrom(a / "db", b / "db"));
    EXPECT_EQ(readFile(b / "db"), "new");
    EXPECT_EQ(offsetOf(b / "db"), 30);
    // After the copy both dates are equal, so a no longer counts as newer.
    EXPECT_FALSE(TRLBackupInfo::item(a / "db", b / "db")); // a copy is never newer again
}

TEST_F(LocalStorageFiles, CopyFolderMergesPerFile)
{
    // Merge per file: x is newer on a (20 over 10), y newer on b (50 over 10), w exists only on b,
    // and sub/z only on a.
    build(a, { { "dbs/x", 20 }, { "dbs/y", 10 }, { "dbs/sub/z", 30 } });
    build(b, { { "dbs/x", 10 }, { "dbs/y", 50 }, { "dbs/w", 40 } });
    EXPECT_FALSE(TRLLocalStorage::copyFrom(a / "dbs", b / "dbs"));
    auto result = snapshot(b);
    std::map<std::string, std::string> expected {
        { "dbs", "/" },
        { "dbs/x", "dbs/x@20#20" }, // newer on a: copied with its date
        { "dbs/y", "dbs/y@50#50" }, // newer on b: kept
        { "dbs/w", "dbs/w@40#40" }, // only on b: kept
        { "dbs/sub", "/" },
        { "dbs/sub/z", "dbs/sub/z@30#30" },
    };
    EXPECT_EQ(result, expected);
    EXPECT_FALSE(TRLBackupInfo::item(a / "dbs", b / "dbs"));
}

// A database in write-ahead mode keeps its recent writes in "-wal": the
// journal dates the database and travels with it, and no database is left
// beside another one's journal.
TEST_F(LocalStorageFiles, DatabasesMoveWithTheirJournals)
{
    // The journal's date counts for its database.
    build(a, { { "db", 10 }, { "db-wal", 30 } });
    // a's database is dated 10 but its log 30, so a counts as newer than b's 20; the reverse is
    // false.
    build(b, { { "db", 20 } });
    EXPECT_TRUE(TRLBackupInfo::item(a / "db", b / "db"));
    EXPECT_FALSE(TRLBackupInfo::item(b / "db", a / "db"));

    // A store whose newest writes are in its log or in a hot journal is
    // copied as SQLite reads it: the copy alone holds them, and no journal
    // of the store it replaced stays beside it.
    for (bool journal : { false, true }) {
        fs::remove_all(a);
        fs::remove_all(b);
        fs::create_directories(a);
        if (journal)
            platform::crashInsideTransaction(a / "db", "committed");
        else
            platform::writeStoreWithLog(a / "db", "committed");
        // b's old store has every companion (log, index, rollback journal) all dated 20.
        build(b, { { "db", 20 }, { "db-wal", 20 }, { "db-shm", 20 }, { "db-journal", 20 } });
        EXPECT_FALSE(TRLLocalStorage::copyFrom(a / "db", b / "db")) << journal;
        EXPECT_EQ(readFile(b / "db"), "committed") << journal;
        // Exactly one entry left in b means every companion of the replaced store is gone and the
        // copy brought none of its own.
        EXPECT_EQ(std::distance(fs::directory_iterator(b), fs::directory_iterator()), 1) << journal;
        EXPECT_EQ(platform::storeMarker(a / "db"), "committed") << "the source is only read";
    }

    // In a folder the journal follows its database's fate: folded into the
    // copy when the database comes, kept in its store when it stays.
    fs::remove_all(a);
    fs::remove_all(b);
    // x is newer on a through its log (50 over 20); y is newer on b (20 over 10).
    build(a, { { "dbs/x", 10 }, { "dbs/x-wal", 50 }, { "dbs/y", 10 }, { "dbs/y-wal", 10 } });
    build(b, { { "dbs/x", 20 }, { "dbs/x-wal", 20 }, { "dbs/y", 20 }, { "dbs/y-wal", 20 } });
    EXPECT_TRUE(TRLBackupInfo::item(a / "dbs", b / "dbs"));
    EXPECT_FALSE(TRLLocalStorage::copyFrom(a / "dbs", b / "dbs"));
    // "dbs/x@10#50" is a's x content carrying its log's date 50; y keeps b's content and date; no
    // log file remains beside either.
    const std::map<std::string, std::string> merged {
        { "dbs", "/" },
        { "dbs/x", "dbs/x@10#50" },
        { "dbs/y", "dbs/y@20#20" },
    };
    EXPECT_EQ(snapshot(b), merged);
}

TEST_F(LocalStorageFiles, CopyFolderOverFileAndMissingFolder)
{
    // A plain file at b/dbs stands where the folder must go; the folder copy replaces it.
    build(a, { { "dbs/sub/z", 30 } });
    writeFileAt(b / "dbs", "a file in the way", 10);
    EXPECT_FALSE(TRLLocalStorage::copyFrom(a / "dbs", b / "dbs"));
    EXPECT_EQ(readFile(b / "dbs/sub/z"), "dbs/sub/z@30");
    // A missing parent folder ("fresh") is created, and the nested file keeps its date.
    EXPECT_FALSE(TRLLocalStorage::copyFrom(a / "dbs", b / "fresh/dbs"));
    EXPECT_EQ(offsetOf(b / "fresh/dbs/sub/z"), 30);
}

TEST_F(LocalStorageFiles, MissingSourceIsAnError)
{
    // Copying from a path that does not exist fails with code 1 in the kTRLLocalStorageErrorDomain
    // domain, names the missing source, and leaves the destination's "old" file in place.
    writeFileAt(b / "db", "old", 10);
    auto error = TRLLocalStorage::copyFrom(a / "db", b / "db");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "kTRLLocalStorageErrorDomain");
    EXPECT_EQ(error->code, 1);
    EXPECT_EQ(error->localizedDescription, (a / "db").string() + " file does not exist.");
    EXPECT_EQ(readFile(b / "db"), "old");
}

// A copy that fails at any step leaves the old destination exactly as it was,
// with no half-made copies beside it.
TEST_F(LocalStorageFiles, FailedCopyKeepsOldDestination)
{
    struct Case {
        const char* name;
        Layout source;
        // A named pipe made by mkfifo at this path is what makes the copy fail at that point.
        const char* fifo; // a file the copy cannot read, relative to a
        Layout destination;
        const char* item;
    };
    // The cases cover a folder and a file as source, each over a folder and over a file; in the
    // folder cases other files are copyable, so the copy fails partway through.
    const Case cases[] = {
        { "folder failing mid-way over a folder", { { "dbs/1", 50 }, { "dbs/sub/2", 50 } }, "dbs/sub/3",
            { { "dbs/1", 10 }, { "dbs/old", 10 } }, "dbs" },
        { "folder failing mid-way over a file", { { "dbs/1", 50 } }, "dbs/2", { { "dbs", 10 } }, "dbs" },
        { "unreadable file over a file", {}, "db", { { "db", 10 } }, "db" },
        { "unreadable file over a folder", {}, "db", { { "db/inner", 10 } }, "db" },
    };
    for (const Case& c : cases) {
        fs::remove_all(a);
        fs::remove_all(b);
        fs::create_directories(b);
        build(a, c.source);
        fs::create_directories((a / c.fifo).parent_path());
        ASSERT_EQ(::mkfifo((a / c.fifo).c_str(), 0600), 0);
        build(b, c.destination);
        // The snapshot holds contents, dates and the full listing, so any change or leftover file
        // in b shows as a difference.
        auto before = snapshot(b);
        auto error = TRLLocalStorage::copyFrom(a / c.item, b / c.item);
        EXPECT_TRUE(error) << c.name;
        EXPECT_EQ(snapshot(b), before) << c.name;
    }
}

// A copy that fails at any step of the disk (each write, truncation, sync
// and removal of SQLite's, in turn): the destination keeps a whole store,
// its old one (with its hot journal) until the copy's commit, and nothing
// but its own journal or log is left beside it.
TEST_F(LocalStorageFiles, AFailedStepKeepsTheOldDatabase)
{
    // failures counts the steps that made the copy fail; more than two shows that the injected
    // faults took effect.
    int failures = 0;
    const fs::path made = folder.path() / "made";
    fs::create_directories(made / "a");
    fs::create_directories(made / "b");
    // Both starting states are made once and copied for every step, so each try begins alike: a
    // with a new store and its log, b with an old store and its hot journal.
    platform::writeStoreWithLog(made / "a/db", "new");
    platform::crashInsideTransaction(made / "b/db", "old");
    for (int step = 1; step < 400; ++step) {
        fs::remove_all(a);
        fs::remove_all(b);
        fs::copy(made / "a", a);
        fs::copy(made / "b", b);
        // The step-th disk operation is made to fail; resetting to 0 right after the copy lets the
        // checks below run on a normal disk.
        platform::failAtDatabaseFileStep(step);
        auto error = TRLLocalStorage::copyFrom(a / "db", b / "db");
        platform::failAtDatabaseFileStep(0);
        const std::string marker = platform::storeMarker(b / "db");
        // The first step count at which the copy succeeds ends the loop, and the result must be
        // the new store.
        if (!error) {
            EXPECT_EQ(marker, "new");
            break;
        }
        ++failures;
        // A step after the commit (the file cut to its new size) fails the
        // copy, yet the new store is whole.
        EXPECT_TRUE(marker == "old" || marker == "new") << "step " << step << ": " << error->localizedDescription;
        // Every failed step must still leave a whole store in b, holding the old or the new
        // content, with nothing but its companions beside it.
        EXPECT_EQ(platform::judgeStore(b / "db").state, platform::StoreState::Good) << "step " << step;
        for (const auto& entry : fs::directory_iterator(b)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "db" || platform::isStoreCompanionName(name)) << "step " << step << ": " << name;
        }
    }
    EXPECT_GT(failures, 2);
}

// A folder that does not fit on a (real, small) disk: the failure names
// where it was going, not the half-made copy, which is gone.
TEST_F(LocalStorageFiles, AFailedFolderCopyNamesItsDestination)
{
    // Mounting a tmpfs needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small disk needs a tmpfs, and only root may mount one";
    fs::create_directories(b);
    // A 64 KiB disk cannot hold the 256 KiB file written below, so the copy runs out of space.
    if (::mount("tmpfs", b.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "a small tmpfs could not be mounted: " << std::strerror(errno);
    fs::create_directories(a / "IndexedDB/v1");
    std::ofstream(a / "IndexedDB/v1/blob", std::ios::binary) << std::string(256 * 1024, 'x');
    auto error = TRLLocalStorage::copyFrom(a / "IndexedDB", b / "IndexedDB");
    // Checked before unmounting, because afterwards b would show the folder under the mount
    // instead.
    const bool empty = fs::is_empty(b);
    ::umount2(b.c_str(), MNT_DETACH);
    ASSERT_TRUE(error);
    // The error names the folder the failing file was going to, b/IndexedDB/v1, not a temporary
    // path.
    EXPECT_EQ(error->localizedDescription, "no space left on the device of " + (b / "IndexedDB/v1").string());
    EXPECT_TRUE(empty) << "the half-made copy stayed";
}

TEST_F(LocalStorageFiles, UnwritableDestinationParentFails)
{
    // A file named "blocker" stands where a parent folder is needed; the copy fails and the file
    // stays unchanged.
    writeFileAt(a / "db", "new", 10);
    writeFileAt(b / "blocker", "a file, not a folder", 10);
    EXPECT_TRUE(TRLLocalStorage::copyFrom(a / "db", b / "blocker/db"));
    EXPECT_EQ(readFile(b / "blocker"), "a file, not a folder");
}

// --- Items and locations --------------------------------------------------------

TEST(LocalStorageLocations, BackupInfoTable)
{
    // Three items in a fixed order: the localStorage database, the websql main database and the
    // websql databases folder. With these flags both sides use the WebKit/LocalStorage layout.
    auto items = TRLLocalStorage::createBackupInfoWithTargetDir("/T", "/B", true, true, false);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].label, "localStorage database");
    EXPECT_EQ(items[0].original, "/T/WebKit/LocalStorage/file__0.localstorage");
    EXPECT_EQ(items[0].backup, "/B/WebKit/LocalStorage/file__0.localstorage");
    EXPECT_EQ(items[1].label, "websql main database");
    EXPECT_EQ(items[2].label, "websql databases");
    EXPECT_EQ(items[2].original, "/T/WebKit/LocalStorage/file__0");

    // With these flags the originals sit directly under the target, and each backup gets its own
    // name ending in ".appdata.db".
    items = TRLLocalStorage::createBackupInfoWithTargetDir("/T", "/B", false, false, true);
    EXPECT_EQ(items[0].original, "/T/file__0.localstorage");
    EXPECT_EQ(items[0].backup, "/B/localstorage.appdata.db");
    EXPECT_EQ(items[1].original, "/T/Databases.db");
    EXPECT_EQ(items[1].backup, "/B/websqlmain.appdata.db");
    EXPECT_EQ(items[2].original, "/T/file__0");
    EXPECT_EQ(items[2].backup, "/B/websqldbs.appdata.db");
}

TEST(LocalStorageLocations, CloudBackupItemsAndSkipMark)
{
    platform::TestPlatform test;
    const fs::path backups = test.folders.documents() / "Backups";
    // This call gives four items, the fourth being the IndexedDB folder, with originals in
    // Library/Caches and backups in Documents/Backups, which it creates.
    auto items = TRLLocalStorage::createBackupInfoWithCloudBackup(false, test.folders, test.log);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].original, test.folders.library() / "Caches/file__0.localstorage");
    EXPECT_EQ(items[2].backup, backups / "websqldbs.appdata.db");
    // Where WebKitGTK keeps the rest of the page's storage in the same folder
    // (the localStorage journal goes with its database).
    EXPECT_EQ(items[3].original, test.folders.library() / "Caches/IndexedDB");
    EXPECT_EQ(items[3].backup, backups / "indexeddb.appdata.db");
    EXPECT_TRUE(fs::is_directory(backups));
    // getxattr returns the value's length, so 1 means a one-byte value is set. Where the file
    // system lacks user attributes the call fails and an error line must be logged instead.
    char value[8] = {};
    bool supported = ::getxattr(backups.c_str(), "user.trellis.skip-backup", value, sizeof value) == 1;
    if (supported) {
        EXPECT_EQ(value[0], '1');
    } else {
        EXPECT_TRUE(test.log.containsSubstring("Error excluding Backups from backup "));
    }

    // Called with true, the mark is removed again, so reading it fails.
    TRLLocalStorage::createBackupInfoWithCloudBackup(true, test.folders, test.log);
    if (supported) {
        EXPECT_LT(::getxattr(backups.c_str(), "user.trellis.skip-backup", value, sizeof value), 0);
    }
}

namespace {

// type is the string passed to the fixup; cloud selects which outcome to expect.
struct LegacyCase {
    const char* type;
    bool cloud;
};
// Prints the type so that gtest output names each case.
void PrintTo(const LegacyCase& c, std::ostream* out)
{
    *out << c.type;
}

class LegacyFix : public ::testing::TestWithParam<LegacyCase> { };

} // namespace

TEST_P(LegacyFix, MovesOldCopiesIntoPlace)
{
    platform::TestPlatform test;
    const fs::path library = test.folders.library();
    const fs::path webkit = library / "WebKit/LocalStorage";
    const fs::path caches = library / "Caches";
    const fs::path backups = test.folders.documents() / "Backups";
    // Cloud: the backup copy (30) is newer than the WebKit one (20) and replaces it; the cached
    // main database (10) is older than WebKit's (20) and is only removed; file__0 exists only in
    // Caches and is moved.
    if (GetParam().cloud) {
        writeFileAt(backups / "localstorage.appdata.db", "backup ls", 30); // newer: moved
        writeFileAt(webkit / "file__0.localstorage", "current ls", 20);
        writeFileAt(caches / "Databases.db", "stale main", 10); // older: only removed
        writeFileAt(webkit / "Databases.db", "current main", 20);
        writeFileAt(caches / "file__0/db1", "cached db1", 40); // missing: moved
    } else {
        writeFileAt(webkit / "file__0.localstorage", "webkit ls", 30);
        writeFileAt(webkit / "Databases.db", "webkit main", 10);
        writeFileAt(caches / "Databases.db", "caches main", 20);
        writeFileAt(webkit / "file__0/db1", "webkit db1", 40);
    }

    trellis::TRLRuntime runtime(test.platform());
    TRLLocalStorage::fixupDatabaseLocationsWithBackupType(GetParam().type, runtime);

    if (GetParam().cloud) {
        EXPECT_EQ(readFile(webkit / "file__0.localstorage"), "backup ls");
        EXPECT_EQ(offsetOf(webkit / "file__0.localstorage"), 30);
        EXPECT_EQ(readFile(webkit / "Databases.db"), "current main");
        EXPECT_EQ(readFile(webkit / "file__0/db1"), "cached db1");
        EXPECT_FALSE(fs::exists(backups / "localstorage.appdata.db"));
        EXPECT_FALSE(fs::exists(caches / "Databases.db"));
        EXPECT_FALSE(fs::exists(caches / "file__0"));
        EXPECT_TRUE(test.log.contains("Removing old webstorage backup: '" + (caches / "Databases.db").string() + "'."));
        EXPECT_TRUE(test.log.contains("Restoring old webstorage backup. From: '"
            + (backups / "localstorage.appdata.db").string() + "' To: '" + (webkit / "file__0.localstorage").string()
            + "'."));
    } else {
        EXPECT_EQ(readFile(caches / "file__0.localstorage"), "webkit ls");
        EXPECT_EQ(readFile(caches / "Databases.db"), "caches main");
        EXPECT_EQ(readFile(caches / "file__0/db1"), "webkit db1");
        EXPECT_FALSE(fs::exists(webkit / "file__0.localstorage"));
        EXPECT_FALSE(fs::exists(webkit / "Databases.db"));
        EXPECT_FALSE(fs::exists(webkit / "file__0"));
    }
    // The boolean preference records whether the cloud type was chosen; "Local" is neither type by
    // TRLIsLocalBackupType or TRLIsCloudBackupType, yet it gets the local outcome here.
    EXPECT_EQ(test.defaults.boolean("WebKitStoreWebDataForBackup"), GetParam().cloud);
}

// The last argument names each instantiation after its type string.
INSTANTIATE_TEST_SUITE_P(Types, LegacyFix,
    ::testing::Values(LegacyCase { "cloud", true }, LegacyCase { "local", false }, LegacyCase { "Local", false }),
    [](const auto& info) { return std::string(info.param.type); });

// Switching the backup type moves each database with its journal (where the
// newest writes are) and IndexedDB along with localStorage, both ways.
TEST(LocalStorageLocations, SwitchingTypesMovesDatabasesWithJournalsAndIndexedDB)
{
    platform::TestPlatform test;
    const fs::path webkit = test.folders.library() / "WebKit/LocalStorage";
    const fs::path caches = test.folders.library() / "Caches";
    trellis::TRLRuntime runtime(test.platform());

    // Caches holds a store with its log and an IndexedDB folder; WebKit holds an older plain
    // database and index, both at offset -30.
    fs::create_directories(caches);
    platform::writeStoreWithLog(caches / "file__0.localstorage", "local db");
    writeFileAt(caches / "IndexedDB/v1/x", "local idb", 40);
    writeFileAt(webkit / "file__0.localstorage", "older db", -30);
    writeFileAt(webkit / "file__0.localstorage-shm", "older index", -30);
    // Switching to cloud brings the store and IndexedDB from Caches into WebKit: the log is folded
    // into the database and none is left in either place, and the older index stays behind. The
    // database's date comes from the move, so it is read back with offsetOf.
    TRLLocalStorage::fixupDatabaseLocationsWithBackupType("cloud", runtime);
    EXPECT_EQ(snapshot(webkit),
        (std::map<std::string, std::string> {
            { "file__0.localstorage", "local db#" + std::to_string(offsetOf(webkit / "file__0.localstorage")) },
            // SQLite's own index of a log, which it makes anew when it next opens one.
            { "file__0.localstorage-shm", "older index#-30" }, { "IndexedDB", "/" }, { "IndexedDB/v1", "/" },
            { "IndexedDB/v1/x", "local idb#40" } }));
    EXPECT_FALSE(fs::exists(caches / "file__0.localstorage-wal"));
    EXPECT_FALSE(fs::exists(caches / "IndexedDB"));

    // Switching back to local moves the WebKit store with its log into Caches; IndexedDB goes with
    // it.
    fs::remove(webkit / "file__0.localstorage");
    platform::writeStoreWithLog(webkit / "file__0.localstorage", "default db");
    TRLLocalStorage::fixupDatabaseLocationsWithBackupType("local", runtime);
    EXPECT_EQ(platform::storeMarker(caches / "file__0.localstorage"), "default db");
    EXPECT_EQ(readFile(caches / "IndexedDB/v1/x"), "local idb");
    EXPECT_FALSE(fs::exists(webkit / "file__0.localstorage-wal"));
}

TEST(LocalStorageLocations, FailedLegacyMoveKeepsOldCopy)
{
    platform::TestPlatform test;
    const fs::path webkit = test.folders.library() / "WebKit/LocalStorage";
    writeFileAt(webkit / "file__0/db1", "only copy", 40);
    // The pipe makes moving the file__0 folder fail partway through.
    ASSERT_EQ(::mkfifo((webkit / "file__0/pipe").c_str(), 0600), 0);
    // The fixup returns a message on failure and nothing on success.
    auto unmoved = TRLLocalStorage::fixupDatabaseLocationsWithBackupType("local", test.platform());
    ASSERT_TRUE(unmoved);
    EXPECT_NE(unmoved->find("the web storage in " + webkit.string() + " could not be moved to "
                  + (test.folders.library() / "Caches").string() + ": "),
        std::string::npos)
        << *unmoved;
    // The only copy stays in place, no partial copy is left in Caches, and its removal is never
    // logged.
    EXPECT_EQ(readFile(webkit / "file__0/db1"), "only copy");
    EXPECT_FALSE(fs::exists(test.folders.library() / "Caches/file__0"));
    EXPECT_FALSE(test.log.containsSubstring("Removing old webstorage backup: '" + (webkit / "file__0").string()));
}

// An old copy that is not a whole database never replaces storage: it is
// set aside, and the storage stays.
TEST(LocalStorageLocations, DamagedOldCopyIsSetAside)
{
    platform::TestPlatform test;
    const fs::path old = test.folders.library() / "WebKit/LocalStorage/file__0.localstorage";
    const fs::path live = test.folders.library() / "Caches/file__0.localstorage";
    writeFileAt(live, "live", 10);
    fs::create_directories(old.parent_path());
    // Bytes that are not a database, dated 50 and so newer than the live copy at 10.
    std::ofstream(old, std::ios::binary) << "random bytes";
    fs::last_write_time(old, kBase + std::chrono::seconds(50));
    // The live storage is kept, and the damaged copy is renamed with ".unreadable" added and
    // reported in the log.
    EXPECT_FALSE(TRLLocalStorage::fixupDatabaseLocationsWithBackupType("local", test.platform()));
    EXPECT_EQ(readFile(live), "live");
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(readFile(old.string() + ".unreadable"), "random bytes");
    EXPECT_TRUE(test.log.containsSubstring("The localStorage database at '" + old.string() + "' is damaged"));
}

// A link in a store's place, or below a folder of stores (where the engine
// would follow it), is set aside before anything reads it: never followed,
// never removed; what it points to outside the data folder stays as it was.
TEST(LocalStorageLocations, ALinkInPlaceOfStorageIsSetAsideNotFollowed)
{
    platform::TestPlatform test;
    platform::TemporaryFolder outside;
    writeFileAt(outside.path() / "db", "outside", 50);
    writeFileAt(outside.path() / "dbs/x", "outside folder", 50);
    const fs::path webkit = test.folders.library() / "WebKit/LocalStorage";
    const fs::path indexedDB = test.folders.library() / "Caches/IndexedDB/v1/file__0/0A";
    fs::create_directories(webkit);
    fs::create_directories(indexedDB);
    // A file link, a folder link and a link deep inside the IndexedDB tree, all pointing outside
    // the data folder.
    fs::create_symlink(outside.path() / "db", webkit / "file__0.localstorage");
    fs::create_directory_symlink(outside.path() / "dbs", webkit / "file__0");
    fs::create_symlink(outside.path() / "db", indexedDB / "IndexedDB.sqlite3");
    EXPECT_FALSE(TRLLocalStorage::fixupDatabaseLocationsWithBackupType("local", test.platform()));
    // The link targets keep their contents.
    EXPECT_EQ(readFile(outside.path() / "db"), "outside");
    EXPECT_EQ(readFile(outside.path() / "dbs/x"), "outside folder");
    for (const fs::path& link :
        { webkit / "file__0.localstorage", webkit / "file__0", indexedDB / "IndexedDB.sqlite3" }) {
        // symlink_status checks the link itself rather than what it points to; each link is gone
        // from its place and survives, still a link, under the ".unreadable" name.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << link;
        EXPECT_TRUE(fs::is_symlink(link.string() + ".unreadable")) << link;
        EXPECT_TRUE(test.log.containsSubstring("at '" + link.string() + "' is damaged (a link, not a database file)"))
            << link;
    }
    // Nothing is created in Caches from the links.
    EXPECT_FALSE(fs::exists(test.folders.library() / "Caches/file__0.localstorage"));
    EXPECT_FALSE(fs::exists(test.folders.library() / "Caches/file__0"));
}

TEST(LocalStorageLocations, PreferenceKeysPointIntoTheApplication)
{
    platform::TestPlatform test;
    const fs::path home = test.folders.home();
    const fs::path preferences = home / "Library/Preferences/org.example.trellis.plist";
    fs::create_directories(preferences.parent_path());
    // The preference file mixes strings, an integer, a date, data, a real, a boolean and an array,
    // to show that rewriting one key keeps every other value's type.
    std::ofstream(preferences) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>WebKitLocalStorageDatabasePathPreferenceKey</key><string>/elsewhere/LocalStorage</string>
<key>WebDatabaseDirectory</key><string>)"
            + (home / "Library/Mine").string() + R"(</string>
<key>Other</key><string>a &amp; b</string>
<key>Count</key><integer>3</integer>
<key>When</key><date>2024-05-01T10:00:00Z</date>
<key>Blob</key><data>
AAEC/w==
</data>
<key>Ratio</key><real>0.5</real>
<key>On</key><true/>
<key>List</key><array><date>2020-01-01T00:00:00Z</date><data>AQ==</data></array>
</dict></plist>
)";
    // Read this way, a date comes back as an object under kPropertyListDateKey, as the check below
    // shows, so comparing before and after catches any change of type.
    const auto typed = [](const fs::path& file) {
        auto value = platform::readPropertyListFile(file, nullptr, true);
        return value ? *value : platform::Value();
    };
    auto before = typed(preferences);
    TRLLocalStorage::verifyAndFixDatabaseLocations(test.platform());
    EXPECT_TRUE(test.log.contains("Fix applied for database locations?: YES"));
    auto written = platform::readPropertyListFile(preferences);
    ASSERT_TRUE(written);
    // The localStorage path outside the home folder is rewritten to home/Library/WebKit; the
    // database path already inside home/Library stays as it was.
    EXPECT_EQ((*written)["WebKitLocalStorageDatabasePathPreferenceKey"], (home / "Library/WebKit").string());
    EXPECT_EQ((*written)["WebDatabaseDirectory"], (home / "Library/Mine").string());
    // "&amp;" is read back as "&".
    EXPECT_EQ((*written)["Other"], "a & b");
    EXPECT_EQ((*written)["Count"], 3);
    // Every other preference keeps its type: dates and data stay dates and data.
    auto after = typed(preferences);
    for (const char* key : { "Count", "When", "Blob", "Ratio", "On", "List" })
        EXPECT_EQ(after[key], before[key]) << key;
    EXPECT_EQ(after["When"], (platform::Value { { platform::kPropertyListDateKey, "2024-05-01T10:00:00Z" } }));

    // Unchanged the second time: nothing written or logged.
    test.log.clear();
    // A second run finds nothing to change and logs nothing.
    TRLLocalStorage::verifyAndFixDatabaseLocations(test.platform());
    EXPECT_TRUE(test.log.lines().empty());

    platform::Value dictionary { { "WebDatabaseDirectory", "/elsewhere" } };
    fs::create_directories(home / "Library/Caches");
    // The dictionary form rewrites the outside path to home/Library/Caches and returns true after
    // making the change.
    EXPECT_TRUE(TRLLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(dictionary, home));
    EXPECT_EQ(dictionary["WebDatabaseDirectory"], (home / "Library/Caches").string());
}

TEST(LocalStorageLocations, BackupTypeTests)
{
    // Both tests match exactly, including case: "Local" and "Cloud" match neither type.
    EXPECT_TRUE(trellis::TRLIsLocalBackupType("local"));
    EXPECT_FALSE(trellis::TRLIsLocalBackupType("Local"));
    EXPECT_FALSE(trellis::TRLIsLocalBackupType("cloud"));
    EXPECT_TRUE(trellis::TRLIsCloudBackupType("cloud"));
    EXPECT_FALSE(trellis::TRLIsCloudBackupType("Cloud"));
    EXPECT_FALSE(trellis::TRLIsCloudBackupType("Local"));
}
