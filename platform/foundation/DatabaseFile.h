// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Why the file at `file` is not a whole SQLite database (no such file is
// none: nothing to judge): its header is not SQLite's, or SQLite's quick
// integrity check finds it damaged. The file is only read, never through a
// link, and its journal is left alone.
std::optional<std::string> damagedDatabase(const std::filesystem::path& file);

// Moves a damaged database aside as "<file>.unreadable" (its "-wal" and
// "-shm" journals with it, as "<file>.unreadable-wal" and "-shm"), replacing
// an older set-aside copy, and logs one line naming it, `what` and `why`.
// Answers whether it was moved.
bool setAsideDamagedDatabase(
    const std::filesystem::path& file, const std::string& what, const std::string& why, Log& log);

// Readies the database file a library opens by itself (the engine's cookie
// store): a damaged one is set aside (`setAsideDamagedDatabase`), and the
// file is made, empty, when missing; either way it is its owner's only
// (mode 0600). An empty file is a new database.
void preparePrivateDatabase(const std::filesystem::path& file, const std::string& what, Log& log);

} // namespace platform
