// SPDX-License-Identifier: MIT
#include "platform/foundation/DatabaseFile.h"

#include "support/CapturingLog.h"
#include "support/KillingFileSystem.h"
#include "support/TestDatabase.h"
#include "support/TestPlatform.h"

#include <algorithm>
#include <csignal>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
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
    EXPECT_EQ(fileBytes(store) + fileBytes(store.string() + "-wal"), before) << "the log is read, not folded in";

    // A log beside a file that is no database does not make it one.
    std::ofstream(store, std::ios::binary | std::ios::trunc) << "\x13\x37 random bytes, no database";
    EXPECT_NE(damagedDatabase(store), std::nullopt);
}

// A writer killed inside a transaction leaves a hot rollback journal: the
// store is the file with its journal. Judged with it, it is whole (and the
// file is never set aside, which would part it from its journal for good:
// SQLite rolls the journal back, as the engine would); a copy holds the
// committed data, and no journal of a store that was not there stays beside it.
TEST(DatabaseFile, AStoreIsJudgedAndCopiedWithItsHotJournal)
{
    TemporaryFolder folder;
    const fs::path store = folder.path() / "cookies.sqlite";
    crashInsideTransaction(store, "committed");

    EXPECT_EQ(judgeStore(store).state, StoreState::Good) << judgeStore(store).why;
    CapturingLog log;
    preparePrivateDatabase(store, "cookie store", log);
    EXPECT_EQ(log.lines(), std::vector<std::string> {});
    EXPECT_EQ(storeMarker(store), "committed");
    fs::remove(store);
    crashInsideTransaction(store, "committed");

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
    EXPECT_EQ(judgeStore(folder.path() / "missing").state, StoreState::Absent);
}

// What a copy cut short by a kill left (its hidden half-made copy) goes at
// the next start; an older folder moved aside comes back when its place is
// empty.
TEST(DatabaseFile, HalfMadeCopiesAreRemoved)
{
    TemporaryFolder folder;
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

// The engine's IndexedDB databases declare their indexes with its own
// collation: such a database, as the engine made it, is judged whole and
// copied (as the engine reads it: the copy holds its record), and a damaged
// one is still found damaged.
TEST(DatabaseFile, TheEnginesIndexedDBDatabaseIsJudgedAndCopied)
{
    TemporaryFolder folder;
    const fs::path store = folder.path() / "IndexedDB/v1/file__0/0A/IndexedDB.sqlite3";
    const fs::path copy = folder.path() / "Backups/IndexedDB.sqlite3";
    fs::create_directories(store.parent_path());
    const std::string engine = engineIndexedDBBytes("engine");
    std::ofstream(store, std::ios::binary) << engine;
    EXPECT_EQ(judgeStore(store).state, StoreState::Good) << judgeStore(store).why;
    ASSERT_EQ(copyStore(store, copy), std::nullopt);
    EXPECT_EQ(storeMarker(copy), "engine");
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &database), SQLITE_OK);
    addEngineCollations(database);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT count(*) FROM Records", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
    sqlite3_finalize(statement);
    sqlite3_close(database);

    // Its pages after the first overwritten: the header is whole, the rest not.
    std::ofstream(store, std::ios::binary | std::ios::trunc)
        << engine.substr(0, 4096) << std::string(engine.size() - 4096, '\x5a');
    EXPECT_EQ(judgeStore(store).state, StoreState::Damaged);
    ASSERT_NE(copyStore(store, copy), std::nullopt);
    EXPECT_EQ(storeMarker(copy), "engine") << "a damaged source replaces nothing";
}

// Copies made while another process rewrites every row of a table in one
// transaction after another each hold one committed state (one generation
// in every row), with a rollback journal and with a write-ahead log.
TEST(DatabaseFile, ACopyHoldsOneCommittedStateWhileAnotherProcessWrites)
{
    for (const char* mode : { "DELETE", "WAL" }) {
        SCOPED_TRACE(mode);
        TemporaryFolder folder;
        const fs::path live = folder.path() / "live.db";
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(live.c_str(), &database), SQLITE_OK);
        run(database,
            (std::string("PRAGMA journal_mode=") + mode
                + "; CREATE TABLE rows (id INTEGER PRIMARY KEY, generation INTEGER, filler BLOB);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                  " INSERT INTO rows SELECT i, 0, randomblob(200) FROM n;")
                .c_str());
        sqlite3_close(database);
        const pid_t writer = ::fork();
        if (writer == 0) {
            sqlite3* connection = nullptr;
            if (sqlite3_open(live.c_str(), &connection) != SQLITE_OK)
                ::_exit(2);
            sqlite3_busy_timeout(connection, 10000);
            sqlite3_exec(connection, "PRAGMA cache_size=4; PRAGMA synchronous=OFF; PRAGMA wal_autocheckpoint=4",
                nullptr, nullptr, nullptr);
            for (int generation = 1;; ++generation) {
                std::string sql = "BEGIN;";
                for (int id = 1; id <= 300; ++id)
                    sql += fmt::format("UPDATE rows SET generation = {} WHERE id = {};", generation, id);
                sql += "COMMIT;";
                if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                    sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
                // A writer that lets readers in between its transactions, as the engine's do.
                ::usleep(1000);
            }
        }
        std::vector<std::string> torn;
        int lastGeneration = 0;
        for (int i = 0; i < 300; ++i) {
            const fs::path copy = folder.path() / fmt::format("copy{}.db", i % 2);
            if (auto failure = copyStore(live, copy)) {
                ADD_FAILURE() << failure->message;
                continue;
            }
            sqlite3* copied = nullptr;
            ASSERT_EQ(sqlite3_open(copy.c_str(), &copied), SQLITE_OK);
            sqlite3_stmt* statement = nullptr;
            ASSERT_EQ(
                sqlite3_prepare_v2(copied, "SELECT count(*), count(DISTINCT generation), max(generation) FROM rows", -1,
                    &statement, nullptr),
                SQLITE_OK);
            ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
            if (sqlite3_column_int(statement, 0) != 300 || sqlite3_column_int(statement, 1) != 1)
                torn.push_back(fmt::format("copy {}: {} rows of {} generations", i, sqlite3_column_int(statement, 0),
                    sqlite3_column_int(statement, 1)));
            lastGeneration = std::max(lastGeneration, sqlite3_column_int(statement, 2));
            sqlite3_finalize(statement);
            sqlite3_close(copied);
        }
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        EXPECT_EQ(torn, std::vector<std::string> {});
        EXPECT_GT(lastGeneration, 1) << "the writer wrote while the copies were made";
    }
}

// A copy killed at each step SQLite takes (every write, truncation, sync and
// removal of a file), over a plain store, a store with a hot journal, one
// with a log, and where there was none: after the next start's clean-up the
// destination holds the old store or the new one, whole, and a copy that
// runs to its end holds the new one.
TEST(DatabaseFile, ACopyKilledAtAnyStepLeavesTheOldStoreOrTheNew)
{
    enum class Before { None, Plain, HotJournal, Log };
    for (Before before : { Before::None, Before::Plain, Before::HotJournal, Before::Log }) {
        const char* name = before == Before::None ? "none"
            : before == Before::Plain             ? "plain"
            : before == Before::HotJournal        ? "hot journal"
                                                  : "log";
        SCOPED_TRACE(name);
        int kills = 0;
        std::vector<std::string> seen;
        // The stores as a crash leaves them, made once; each step starts from
        // a copy of their files.
        TemporaryFolder made;
        writeStoreWithLog(made.path() / "source.db", "new");
        switch (before) {
        case Before::None:
            break;
        case Before::Plain:
            std::ofstream(made.path() / "store.db", std::ios::binary) << databaseBytes("old");
            break;
        case Before::HotJournal:
            crashInsideTransaction(made.path() / "store.db", "old");
            break;
        case Before::Log:
            writeStoreWithLog(made.path() / "store.db", "old");
            break;
        }
        for (int step = 1; step < 400; ++step) {
            TemporaryFolder folder;
            const fs::path source = folder.path() / "source.db";
            const fs::path destination = folder.path() / "copies/store.db";
            fs::create_directories(destination.parent_path());
            for (const auto& entry : fs::directory_iterator(made.path())) {
                const std::string name = entry.path().filename().string();
                fs::copy_file(
                    entry.path(), (name.starts_with("source") ? folder.path() : destination.parent_path()) / name);
            }
            const pid_t copier = ::fork();
            if (copier == 0) {
                killAtDatabaseFileStep(step);
                ::_exit(copyStore(source, destination) ? 2 : 0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(copier, &status, 0), copier);
            CapturingLog log;
            removeHalfMadeCopies(destination.parent_path(), log);
            const std::string marker = storeMarker(destination);
            const StoreJudgement judgement = judgeStore(destination);
            if (WIFEXITED(status)) {
                ASSERT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(marker, "new");
                EXPECT_EQ(judgement.state, StoreState::Good) << judgement.why;
                break;
            }
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            ++kills;
            if (before == Before::None && judgement.state == StoreState::Absent)
                marker.empty() ? void() : ADD_FAILURE() << "step " << step << ": " << marker;
            else {
                EXPECT_EQ(judgement.state, StoreState::Good) << "step " << step << ": " << judgement.why;
                EXPECT_TRUE(marker == "old" || marker == "new") << "step " << step << ": " << marker;
            }
            EXPECT_EQ(storeMarker(source), "new") << "step " << step;
            if (seen.empty() || seen.back() != marker)
                seen.push_back(marker);
        }
        EXPECT_GT(kills, 0);
        std::cout << name << ": killed at " << kills << " steps; the destination held, in turn:";
        for (const std::string& marker : seen)
            std::cout << " \"" << marker << "\"";
        std::cout << "\n";
    }
}

} // namespace
} // namespace platform
