// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace platform {

// The bytes of a small, whole SQLite database that holds `marker`: what a
// test writes where the code under test expects a database.
std::string databaseBytes(const std::string& marker);
// The marker a database made by `databaseBytes` holds; any other bytes are
// answered as they are.
std::string databaseMarker(const std::string& bytes);

} // namespace platform
