// SPDX-License-Identifier: MIT
#include "TestDatabase.h"

#include "platform/foundation/DatabaseFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>

namespace platform {

namespace {

// The text of the marker table of an open database.
std::optional<std::string> markerIn(sqlite3* database)
{
    // None when the table is missing (prepare fails), has no row, or its first row's text is NULL;
    // only the first row is read.
    std::optional<std::string> marker;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, "SELECT text FROM marker", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        marker = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return marker;
}

} // namespace

std::string databaseBytes(const std::string& marker)
{
    sqlite3* database = nullptr;
    // The database lives in memory, so nothing touches the disk; its serialized image below is a
    // whole single-file database.
    sqlite3_open(":memory:", &database);
    sqlite3_stmt* statement = nullptr;
    sqlite3_exec(database, "CREATE TABLE marker (text TEXT)", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(database, "INSERT INTO marker VALUES (?)", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, marker.c_str(), static_cast<int>(marker.size()), SQLITE_TRANSIENT);
    // The step's result is kept so the statement is finalized either way; a failed insert then
    // becomes an empty result and the throw below.
    const int stepped = sqlite3_step(statement);
    sqlite3_finalize(statement);
    sqlite3_int64 size = 0;
    // With flags 0 SQLite hands back its own copy of the image, which sqlite3_free releases below.
    unsigned char* bytes = sqlite3_serialize(database, "main", &size, 0);
    std::string result = bytes && stepped == SQLITE_DONE ? std::string(reinterpret_cast<char*>(bytes), size) : "";
    sqlite3_free(bytes);
    sqlite3_close(database);
    if (result.empty())
        throw std::runtime_error("no test database could be made");
    return result;
}

std::string engineIndexedDBBytes(const std::string& marker)
{
    // mkdtemp rewrites the XXXXXX in this array, so `folder` then names the folder it made.
    char folder[] = "/tmp/trellis-engine-db-XXXXXX";
    if (!::mkdtemp(folder))
        throw std::runtime_error("no folder for the engine's database");
    const std::string file = std::string(folder) + "/IndexedDB.sqlite3";
    {
        std::ifstream in(TRELLIS_TEST_FIXTURES "/engine-indexeddb.sqlite3", std::ios::binary);
        // The fixture is copied and only the copy is opened, so the fixture file itself is never
        // changed.
        std::ofstream(file, std::ios::binary) << in.rdbuf();
    }
    sqlite3* database = nullptr;
    sqlite3_open(file.c_str(), &database);
    // The collation is registered before any statement, since the fixture's indexes declare it.
    addEngineCollations(database);
    sqlite3_stmt* statement = nullptr;
    // Each step runs only when the one before succeeded, so `result` holds the first failure.
    int result = sqlite3_exec(database, "CREATE TABLE marker (text TEXT)", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_prepare_v2(database, "INSERT INTO marker VALUES (?)", -1, &statement, nullptr);
    if (result == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, marker.c_str(), static_cast<int>(marker.size()), SQLITE_TRANSIENT);
        result = sqlite3_step(statement) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    sqlite3_finalize(statement);
    // The connection is closed before the file is read back, so what SQLite wrote is in the bytes
    // read.
    sqlite3_close(database);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ignored;
    // The folder is removed before any throw, so a failure leaves nothing behind.
    std::filesystem::remove_all(folder, ignored);
    if (result != SQLITE_OK || bytes.empty())
        throw std::runtime_error("the engine's database could not be marked");
    return bytes;
}

std::string databaseMarker(const std::string& bytes)
{
    // Anything that does not begin with the 16-byte SQLite header (its terminating NUL included)
    // is answered as given, so plain contents and databases can be compared the same way.
    if (bytes.size() < 16 || std::memcmp(bytes.data(), "SQLite format 3", 16) != 0)
        return bytes;
    sqlite3* database = nullptr;
    sqlite3_open(":memory:", &database);
    // SQLITE_DESERIALIZE_FREEONCLOSE makes SQLite free the buffer with its own allocator, so the
    // image must be a sqlite3_malloc64 copy, not the string's data.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    // A database in write-ahead mode reads from memory as one in rollback mode.
    if (bytes.size() > 19 && copy[18] == 2 && copy[19] == 2)
        copy[18] = copy[19] = 1;
    // The bytes themselves stay the answer when the image cannot be opened or holds no marker.
    std::string marker = bytes;
    if (sqlite3_deserialize(database, "main", copy, bytes.size(), bytes.size(),
            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY)
        == SQLITE_OK) {
        if (auto found = markerIn(database))
            marker = *found;
    }
    sqlite3_close(database);
    return marker;
}

} // namespace platform

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// Runs `write` in a child process that is killed when it returns: what it
// wrote stays on disk as a crash leaves it.
template <typename Write> void inKilledChild(Write write)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The child kills itself as soon as `write` returns, so no destructor, exit handler or
        // SQLite close runs after it; _exit is reached only if the signal did not end the process.
        write();
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that left through _exit(2) or _exit(3) is not signalled, so each failure in the
    // child ends here as this throw.
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        throw std::runtime_error("the writer was not killed as planned");
}

void exec(sqlite3* database, const std::string& sql)
{
    // This runs in the child: a failure exits with 3 instead of throwing, and the parent sees a
    // writer that was not killed.
    if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        ::_exit(3);
}

// Single quotes are doubled for SQL: "it's" becomes 'it''s'.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("''") : std::string(1, c);
    return result + "'";
}

} // namespace

void writeStoreWithLog(const std::filesystem::path& file, const std::string& marker, const std::string& base)
{
    // With a base the marker table must already exist in it, as the child then updates it instead
    // of creating it.
    if (!base.empty())
        std::ofstream(file, std::ios::binary | std::ios::trunc) << base;
    inKilledChild([&] {
        sqlite3* database = nullptr;
        if (sqlite3_open(file.c_str(), &database) != SQLITE_OK)
            ::_exit(2);
        addEngineCollations(database);
        // wal_autocheckpoint=0 keeps each commit in the "-wal" log, and the kill prevents the
        // checkpoint that closing the last connection would do.
        exec(database, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
        exec(database,
            (base.empty() ? "CREATE TABLE marker (text TEXT); INSERT INTO marker VALUES ("
                          : "UPDATE marker SET text = (")
                + quoted(marker) + ");");
    });
}

// The first statement commits the marker and 50 filler rows of 3000 bytes in rollback mode; the
// second opens a transaction that the kill leaves unfinished.
void crashInsideTransaction(const std::filesystem::path& file, const std::string& marker, const std::string& base)
{
    if (!base.empty())
        std::ofstream(file, std::ios::binary | std::ios::trunc) << base;
    inKilledChild([&] {
        sqlite3* database = nullptr;
        if (sqlite3_open(file.c_str(), &database) != SQLITE_OK)
            ::_exit(2);
        addEngineCollations(database);
        exec(database,
            "PRAGMA journal_mode=DELETE;"
                + std::string(base.empty() ? "CREATE TABLE marker (text TEXT); INSERT INTO marker VALUES ("
                                           : "UPDATE marker SET text = (")
                + quoted(marker)
                + ");"
                  "CREATE TABLE filler (value BLOB);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)"
                  " INSERT INTO filler SELECT randomblob(3000) FROM n;");
        // A cache too small for the transaction: changed pages go into the
        // file before the commit.
        exec(database,
            "PRAGMA cache_size=2; BEGIN; UPDATE marker SET text = 'uncommitted'; DELETE FROM filler;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
            " INSERT INTO filler SELECT randomblob(3000) FROM n;");
    });
    // A missing journal means the child was not inside its transaction when killed, so the store
    // is not the crash this promises.
    std::filesystem::path journal = file;
    journal += "-journal";
    if (!std::filesystem::exists(journal))
        throw std::runtime_error("no hot journal was left");
}

std::string storeMarker(const std::filesystem::path& file)
{
    // A copy is opened because SQLite rolls back a hot journal or replays a log into the file it
    // opens; the copy takes that change and the store keeps its state.
    char folder[] = "/tmp/trellis-marker-XXXXXX";
    if (!::mkdtemp(folder))
        return "";
    const std::filesystem::path copy = std::filesystem::path(folder) / "store";
    std::error_code error;
    std::filesystem::copy_file(file, copy, error);
    // Journal and log are copied only when they are regular files (a link is not followed);
    // missing ones are skipped with their errors ignored.
    for (const char* suffix : { "-journal", "-wal" }) {
        std::filesystem::path companion = file;
        companion += suffix;
        std::filesystem::path companionCopy = copy;
        companionCopy += suffix;
        std::error_code ignored;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(companion, ignored)))
            std::filesystem::copy_file(companion, companionCopy, ignored);
    }
    std::string marker;
    sqlite3* database = nullptr;
    // Read-write, so SQLite can roll back a hot journal or recover the log on the copy as it would
    // on the store.
    if (!error && sqlite3_open_v2(copy.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        if (auto found = markerIn(database))
            marker = *found;
    }
    // sqlite3_close also runs after a failed open, whose handle must be closed too, and does
    // nothing for null.
    sqlite3_close(database);
    std::filesystem::remove_all(folder, error);
    return marker;
}

} // namespace platform
