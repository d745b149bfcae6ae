// SPDX-License-Identifier: MIT
#include "platform/foundation/DatabaseFile.h"

#include "support/CapturingLog.h"
#include "support/TestDatabase.h"
#include "support/TestPlatform.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run(sqlite3* database, const char* sql)
{
    ASSERT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(database);
}

// A database whose writer was killed while it checkpointed (its first page
// already copied from the write-ahead log into the database file, the other
// pages not yet) is whole: the file and its "-wal" together hold it. The file
// alone is damaged, and judging it without its log would set a good store
// aside. The check changes neither file.
TEST(DatabaseFile, AStoreIsJudgedWithItsWriteAheadLog)
{
    TemporaryFolder folder;
    const fs::path live = folder.path() / "live.db";
    const fs::path liveLog = folder.path() / "live.db-wal";
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(live.c_str(), &writer), SQLITE_OK);
    run(writer,
        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
        "CREATE TABLE first (key TEXT, value BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
        " INSERT INTO first SELECT 'k' || i, randomblob(3000) FROM n;"
        "PRAGMA wal_checkpoint(TRUNCATE);");
    const std::string older = fileBytes(live);
    run(writer,
        "DROP TABLE first; CREATE TABLE second (key TEXT, value BLOB);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150)"
        " INSERT INTO second SELECT 'k' || i, randomblob(2000) FROM n;");
    const std::string log = fileBytes(liveLog);
    run(writer, "PRAGMA wal_checkpoint(PASSIVE);");
    const std::string newer = fileBytes(live);
    sqlite3_close(writer);
    ASSERT_GT(older.size(), 4096u);

    const fs::path store = folder.path() / "store.db";
    std::ofstream(store, std::ios::binary) << newer.substr(0, 4096) << older.substr(4096);
    EXPECT_NE(damagedDatabase(store), std::nullopt) << "the file alone is torn";
    std::ofstream(store.string() + "-wal", std::ios::binary) << log;
    const std::string before = fileBytes(store) + fileBytes(store.string() + "-wal");

    EXPECT_EQ(damagedDatabase(store), std::nullopt);
    EXPECT_EQ(fileBytes(store) + fileBytes(store.string() + "-wal"), before);
    EXPECT_FALSE(fs::exists(store.string() + "-shm"));

    // A log beside a file that is no database does not make it one.
    std::ofstream(store, std::ios::binary | std::ios::trunc) << "\x13\x37 random bytes, no database";
    EXPECT_NE(damagedDatabase(store), std::nullopt);
}

// A writer killed inside a transaction leaves a hot rollback journal: the
// store is the file with its journal. Judged with it, it is whole (and the
// file is never set aside, which would part it from its journal for good);
// a copy holds the committed data, with the journal folded in.
TEST(DatabaseFile, AStoreIsJudgedAndCopiedWithItsHotJournal)
{
    TemporaryFolder folder;
    const fs::path store = folder.path() / "cookies.sqlite";
    crashInsideTransaction(store, "committed");
    const std::string before = fileBytes(store) + fileBytes(store.string() + "-journal");

    EXPECT_EQ(judgeStore(store).state, StoreState::Good) << judgeStore(store).why;
    CapturingLog log;
    preparePrivateDatabase(store, "cookie store", log);
    EXPECT_EQ(log.lines(), std::vector<std::string> {});
    EXPECT_EQ(fileBytes(store) + fileBytes(store.string() + "-journal"), before) << "judging changes nothing";
    EXPECT_EQ(storeMarker(store), "committed");

    const fs::path copy = folder.path() / "backup/copy.db";
    fs::create_directories(copy.parent_path());
    std::ofstream(copy.string() + "-journal", std::ios::binary) << "a stale journal of the replaced store";
    ASSERT_EQ(copyStore(store, copy), std::nullopt);
    EXPECT_EQ(databaseMarker(fileBytes(copy)), "committed") << "the copy alone is whole";
    EXPECT_FALSE(fs::exists(copy.string() + "-journal"));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(copy.parent_path()), fs::directory_iterator()),
        std::vector<fs::path> { copy });

    // The same store in write-ahead mode: its data is in the log alone.
    const fs::path logged = folder.path() / "logged.db";
    writeStoreWithLog(logged, "in the log");
    ASSERT_EQ(copyStore(logged, copy), std::nullopt);
    EXPECT_EQ(databaseMarker(fileBytes(copy)), "in the log");
}

// Only a regular file is a store: a folder, a link or bytes that are no
// database in its place are set aside (never removed, never overwritten by
// the next one; the latest few are kept), and a new store is made.
TEST(DatabaseFile, WhatIsNoStoreIsSetAsideUnderANewName)
{
    TemporaryFolder folder;
    const fs::path store = folder.path() / "cookies.sqlite";
    CapturingLog log;
    fs::create_directories(store / "inside");
    preparePrivateDatabase(store, "cookie store", log);
    EXPECT_TRUE(fs::is_directory(store.string() + ".unreadable/inside"));
    struct stat status { };
    ASSERT_EQ(::lstat(store.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    for (int n = 2; n <= 5; ++n) {
        std::ofstream(store, std::ios::binary | std::ios::trunc) << "damaged " << n;
        preparePrivateDatabase(store, "cookie store", log);
        EXPECT_EQ(fileBytes(store.string() + ".unreadable-" + std::to_string(n)), "damaged " + std::to_string(n));
    }
    EXPECT_FALSE(fs::exists(store.string() + ".unreadable"));
    EXPECT_FALSE(fs::exists(store.string() + ".unreadable-2"));
    EXPECT_TRUE(fs::exists(store.string() + ".unreadable-3"));

    const fs::path elsewhere = folder.path() / "elsewhere.db";
    std::ofstream(elsewhere, std::ios::binary) << databaseBytes("not ours");
    fs::remove(store);
    fs::create_symlink(elsewhere, store);
    EXPECT_EQ(judgeStore(store).state, StoreState::Damaged);
    EXPECT_EQ(glanceAtStore(folder.path() / "missing").state, StoreState::Absent);
}

// A copy cut short by a kill leaves its hidden half-made copy: the next
// start removes it; an older copy moved aside comes back when its place is
// empty.
TEST(DatabaseFile, HalfMadeCopiesAreRemoved)
{
    TemporaryFolder folder, killed;
    // A real kill, just before the copy would take its place.
    const fs::path source = killed.path() / "source.db";
    const fs::path destination = killed.path() / "copies/store.db";
    std::ofstream(source, std::ios::binary) << databaseBytes("new");
    fs::create_directories(destination.parent_path());
    std::ofstream(destination, std::ios::binary) << databaseBytes("old");
    const pid_t copier = ::fork();
    if (copier == 0) {
        setStoreRenameFunction(+[](const char*, const char*) -> int { return ::raise(SIGKILL); });
        copyStore(source, destination);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(copier, &status, 0), copier);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()), 2);
    CapturingLog killLog;
    removeHalfMadeCopies(destination.parent_path(), killLog);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()),
        std::vector<fs::path> { destination });
    EXPECT_EQ(databaseMarker(fileBytes(destination)), "old");

    folder.write(".IndexedDB.trellis-new-0123456789abcdef/v1/x.sqlite3", "half");
    folder.write(".file__0.localstorage.trellis-new-00aa/file__0.localstorage", "half");
    folder.write(".file__0.trellis-old-0011/db", "the only copy");
    folder.write("IndexedDB/v1/x.sqlite3", "kept");
    folder.write(".IndexedDB.trellis-old-0022/v1/x.sqlite3", "replaced");
    folder.write(".hidden-of-the-page", "kept");
    CapturingLog log;
    removeHalfMadeCopies(folder.path(), log);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { ".hidden-of-the-page", "IndexedDB", "file__0" }));
    EXPECT_EQ(fileBytes(folder.path() / "file__0/db"), "the only copy");
    EXPECT_EQ(fileBytes(folder.path() / "IndexedDB/v1/x.sqlite3"), "kept");
}

} // namespace
} // namespace platform
