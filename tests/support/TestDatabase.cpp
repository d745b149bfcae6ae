// SPDX-License-Identifier: MIT
#include "TestDatabase.h"

#include <cstring>
#include <sqlite3.h>
#include <stdexcept>

namespace platform {

std::string databaseBytes(const std::string& marker)
{
    sqlite3* database = nullptr;
    sqlite3_open(":memory:", &database);
    sqlite3_stmt* statement = nullptr;
    sqlite3_exec(database, "CREATE TABLE marker (text TEXT)", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(database, "INSERT INTO marker VALUES (?)", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, marker.c_str(), static_cast<int>(marker.size()), SQLITE_TRANSIENT);
    const int stepped = sqlite3_step(statement);
    sqlite3_finalize(statement);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(database, "main", &size, 0);
    std::string result = bytes && stepped == SQLITE_DONE ? std::string(reinterpret_cast<char*>(bytes), size) : "";
    sqlite3_free(bytes);
    sqlite3_close(database);
    if (result.empty())
        throw std::runtime_error("no test database could be made");
    return result;
}

std::string databaseMarker(const std::string& bytes)
{
    if (bytes.size() < 16 || std::memcmp(bytes.data(), "SQLite format 3", 16) != 0)
        return bytes;
    sqlite3* database = nullptr;
    sqlite3_open(":memory:", &database);
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    std::string marker = bytes;
    if (sqlite3_deserialize(database, "main", copy, bytes.size(), bytes.size(),
            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY)
        == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "SELECT text FROM marker", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            marker = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    return marker;
}

} // namespace platform
