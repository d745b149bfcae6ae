// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace platform {

// A store is an SQLite database file as SQLite opens it: the file together
// with its rollback journal ("-journal") or write-ahead log ("-wal", with
// its index "-shm"). Only a regular file is a store; a folder, a link or
// anything else in its place is none. A store is judged, dated, copied and
// set aside with its companions, never apart from them.

// The companions of store `file`: "-journal", "-wal" and "-shm", in that order.
std::vector<std::filesystem::path> storeCompanions(const std::filesystem::path& file);
// Whether `path` names a companion ("-journal", "-wal", "-shm") of a file.
bool isStoreCompanionName(const std::filesystem::path& path);

enum class StoreState {
    Absent, // nothing there
    Empty, // an empty file: a new store with no data
    Damaged, // not a whole database, or not a regular file
    Good, // a whole database
};

struct StoreJudgement {
    StoreState state = StoreState::Absent;
    std::string why; // the cause, for a damaged one
    bool good() const { return state == StoreState::Good; }
};

// The judgement: SQLite opens the store as the engine does, with its
// locks (a write in progress is not seen; a hot journal of a dead writer is
// rolled back, a log is read and never folded in by this reader), knowing
// the engine's own collations (its IndexedDB indexes use "IDBKEY"), and runs
// its quick integrity check. Never through a link, never waiting on a pipe.
// What it finds whole is whole to the engine: there is no lesser check.
StoreJudgement judgeStore(const std::filesystem::path& file);

// The URI SQLite opens `file` by (with SQLITE_OPEN_URI): "file:" and the
// path, every byte but letters, digits, "/", "-", "_", "." and "~"
// percent-escaped, so that no "?" or "#" in the path starts a query.
std::string storeUri(const std::filesystem::path& file);

// Registers on `database` the collations the engine's databases declare
// ("IDBKEY" of its IndexedDB indexes), so that SQLite can read their schema
// and check them. Byte order: enough to check and copy, never to write
// through those indexes.
void addEngineCollations(sqlite3* database);

// The date of a store: the latest of its file's and its journal's or log's
// modification times (recent writes may sit in those alone). None when absent.
std::optional<std::filesystem::file_time_type> storeDate(const std::filesystem::path& file);

// A store dated later than `latest` (a clock that went back) is dated
// `latest`, its journal and log with it. Answers whether it was.
bool limitStoreDate(const std::filesystem::path& file, std::filesystem::file_time_type latest);

// Why a store copy failed.
struct StoreCopyFailure {
    bool sourceDamaged = false; // the source is not a whole store (then `message` is the cause)
    int error = 0; // errno of a failed file operation (ENOSPC: a full disk)
    std::string message;
};

// Replaces the store at `destination` by a copy of the store at `source`,
// made through SQLite: the source is read in one read transaction (so the
// copy is one committed state however the engine writes meanwhile), judged
// whole in that same transaction, and copied page by page by SQLite's online
// backup into the destination, in one write transaction of the destination
// with its own journal or log. So a crash at any point leaves the
// destination's old store or the new one, as SQLite's atomic commit does; a
// destination's hot journal or log is the destination's, and SQLite reads
// it. A missing destination is made as a new file in a hidden folder
// ".<name>.trellis-new-<random>" beside it (which `removeHalfMadeCopies`
// clears when a crash cut it short), and put in place by a rename that
// replaces nothing. The copy carries the source's date; a date in the future
// (a clock that went back) becomes now on both, so that a later write of
// this run is newer than either. The caller sets aside a damaged
// destination first: this only replaces a store or makes a new one.
std::optional<StoreCopyFailure> copyStore(
    const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies the regular file `from` to the new file `to` (owner-only; neither
// followed through a link, nor waiting on a pipe) and syncs it. Answers the
// errno of a failure.
std::optional<int> copyRegularFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves the item at `file` (a store with its companions, or whatever is in
// a store's place) aside as "<file>.unreadable", or "<file>.unreadable-<N>"
// when there is one, N one more than the highest already there (the first
// counts as 1), so that no set-aside copy is overwritten; only the latest
// `kKeptAside` of one name are kept. Logs one line naming it, `what`
// and `why`. Answers the new path, or none when it could not be moved.
inline constexpr int kKeptAside = 3;
std::optional<std::filesystem::path> setAsideStore(
    const std::filesystem::path& file, const std::string& what, const std::string& why, Log& log);
// The same for any file of ours that cannot be read (one rule for every
// set-aside copy); answers the new path.
std::optional<std::filesystem::path> setAsideFile(const std::filesystem::path& file, std::error_code& error);

// The storage of the data folder holds no links: the app makes none, and
// neither follows nor removes another's. A link at `item` or at one of its
// companions, or (`item` a folder of stores) anywhere below it, is set aside
// as what is no store (`setAsideStore`). Answers whether `item` itself was one.
bool setAsideLinks(const std::filesystem::path& item, const std::string& what, Log& log);

// Removes what a copy that was cut short (a crash, a kill) left in
// `folder`: the hidden ".<name>.trellis-new-<random>" copies. An older copy
// that a folder replacement had moved aside (".<name>.trellis-old-<random>")
// goes back in place when its item is missing, and is removed otherwise.
// Logs each. `recursive`: in every folder below it too.
void removeHalfMadeCopies(const std::filesystem::path& folder, Log& log, bool recursive = false);

// Why the file at `file` is not a whole SQLite database (`judgeStore`);
// none when it is whole, empty or absent.
std::optional<std::string> damagedDatabase(const std::filesystem::path& file);

// Readies the database file a library opens by itself (the engine's cookie
// store): a damaged one, or anything but a regular file in its place, is set
// aside (`setAsideStore`, journal included), and the file is made, empty,
// when missing; either way it is its owner's only (mode 0600). An empty file
// is a new database.
void preparePrivateDatabase(const std::filesystem::path& file, const std::string& what, Log& log);

} // namespace platform
