// SPDX-License-Identifier: MIT
#include "platform/foundation/DatabaseFile.h"

#include "support/TestPlatform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sqlite3.h>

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

} // namespace
} // namespace platform
