// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace platform {

// The bytes of a small, whole SQLite database that holds `marker`: what a
// test writes where the code under test expects a database.
std::string databaseBytes(const std::string& marker);
// The bytes of an IndexedDB database as the engine (WebKitGTK 2.50) made it
// (one object store with an index, and a record; its indexes declare the
// engine's collation "IDBKEY"), with a marker table holding `marker` added.
std::string engineIndexedDBBytes(const std::string& marker);
// The marker a database made by `databaseBytes` holds; any other bytes are
// answered as they are.
std::string databaseMarker(const std::string& bytes);

} // namespace platform

#include <filesystem>

namespace platform {

// A store at `file` whose writer died (SIGKILL) as real writers do: it
// committed `marker` in write-ahead mode and was killed before any
// checkpoint, so the marker lives only in the "-wal" log beside the file.
// `base`: the bytes the store had before (an engine's database), else none.
void writeStoreWithLog(
    const std::filesystem::path& file, const std::string& marker, const std::string& base = std::string());
// A store at `file` whose writer committed `marker` with a rollback journal,
// then was killed (SIGKILL) inside its next transaction after it had
// written changed pages into the file: a hot "-journal" remains, and the
// file alone holds half a transaction.
void crashInsideTransaction(
    const std::filesystem::path& file, const std::string& marker, const std::string& base = std::string());
// The marker of the store at `file` as SQLite opens it (its journal or log
// included; read from a copy, so the store is left as it is); "" when it
// holds none or cannot be opened.
std::string storeMarker(const std::filesystem::path& file);

} // namespace platform
