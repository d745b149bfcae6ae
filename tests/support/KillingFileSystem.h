// SPDX-License-Identifier: MIT
#pragma once

namespace platform {

// Makes SQLite's file system of this process die (SIGKILL) at its `step`th
// change of a file, counted from 1: each write, truncation, sync and removal
// of a database, journal or log is a step. For a child process that a test
// kills at each step of a copy in turn; what it left is what a crash leaves.
void killAtDatabaseFileStep(int step);
// The same step fails instead, as on a disk that reports an error (an
// I/O error to SQLite); the process goes on. 0: no step fails any more.
void failAtDatabaseFileStep(int step);

} // namespace platform
