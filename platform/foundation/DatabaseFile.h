// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// The whole judgement: SQLite opens the store with its journal or log (a
// hot journal is rolled back, a log replayed) and runs its quick integrity
// check. With a journal or log beside it the check runs on a private copy,
// so the store itself is only read, never through a link.
StoreJudgement judgeStore(const std::filesystem::path& file);
// A quick judgement that reads only the header: what is there (absent,
// empty, not a regular file), whether it starts as SQLite's files do, and
// whether it is as long as its header says. A store it finds good may still
// fail the whole judgement.
StoreJudgement glanceAtStore(const std::filesystem::path& file);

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

// Replaces the store at `destination` by a copy of the store at `source`.
// The copy is made as a new file in the destination's folder (inside a
// hidden folder ".<name>.trellis-new-<random>"), from the source and its
// journal or log; SQLite then opens it and checks it, which folds the
// journal or log into it, and it is synced. Only a whole copy is renamed
// over the destination (whose own companions go first: they belong to the
// store it replaces, and come back if the rename fails) and the folder
// synced, so a crash leaves the old store or the new one, and a half-made
// copy that `removeHalfMadeCopies` clears. The copy carries the source's
// date; a date in the future (a clock that went back) becomes now on both,
// so that a later write of this run is newer than either. The caller sets
// aside a damaged destination first: this replaces only a file.
std::optional<StoreCopyFailure> copyStore(
    const std::filesystem::path& source, const std::filesystem::path& destination);
// The rename that puts a copy in place; tests replace it to make one fail
// (null: the system's own again). Answers 0, or -1 with errno set.
using StoreRenameFunction = int (*)(const char* from, const char* to);
void setStoreRenameFunction(StoreRenameFunction rename);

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

// Removes what a copy that was cut short (a crash, a kill) left in
// `folder`: the hidden ".<name>.trellis-new-<random>" copies. An older copy
// that a folder replacement had moved aside (".<name>.trellis-old-<random>")
// goes back in place when its item is missing, and is removed otherwise.
// Logs each. `recursive`: in every folder below it too.
void removeHalfMadeCopies(const std::filesystem::path& folder, Log& log, bool recursive = false);

// Why the file at `file` is not a whole SQLite database, judged with its
// journal or log; none when it is whole or absent.
std::optional<std::string> damagedDatabase(const std::filesystem::path& file);

// Readies the database file a library opens by itself (the engine's cookie
// store): a damaged one, or anything but a regular file in its place, is set
// aside (`setAsideStore`, journal included), and the file is made, empty,
// when missing; either way it is its owner's only (mode 0600). An empty file
// is a new database.
void preparePrivateDatabase(const std::filesystem::path& file, const std::string& what, Log& log);

} // namespace platform
