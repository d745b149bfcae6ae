// SPDX-License-Identifier: MIT
#include "KillingFileSystem.h"

#include <csignal>
#include <sqlite3.h>

namespace platform {

namespace {

// The default VFS captured by the first install; while it is non-null, install does nothing.
sqlite3_vfs* s_system = nullptr;
// A copy of the default VFS with its name, open and delete replaced; it is registered as the new
// default.
sqlite3_vfs s_killing;
sqlite3_io_methods s_methods;
// A countdown of counted steps; zero or a negative value means no step triggers.
int s_stepsLeft = 0;
bool s_kills = true;

// A file of the killing file system: the system's own file behind it.
struct KillingFile {
    // Must stay the first member so the sqlite3_file* that SQLite passes in can be cast to
    // KillingFile*; the system's own file lives in the same allocation, right after this struct.
    sqlite3_file base;
    sqlite3_file* system;
};

sqlite3_file* systemFile(sqlite3_file* file)
{
    return reinterpret_cast<KillingFile*>(file)->system;
}

// Whether this step fails (a kill does not come back).
bool step()
{
    // Only write, truncate, sync and delete call this. With s_stepsLeft at 3, the first two calls
    // leave 2 and 1 and pass, and the third reaches 0 and triggers. Every later call passes,
    // because the count is no longer positive.
    if (s_stepsLeft <= 0 || --s_stepsLeft > 0)
        return false;
    // In kill mode the process ends here; in fail mode true is returned, and the caller reports
    // the matching SQLITE_IOERR code.
    if (s_kills)
        ::raise(SIGKILL);
    return true;
}

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* killing = reinterpret_cast<KillingFile*>(file);
    // Uses the extra szOsFile bytes that install reserved behind KillingFile as storage for the
    // system's file.
    killing->system = reinterpret_cast<sqlite3_file*>(killing + 1);
    const int result = s_system->xOpen(s_system, name, killing->system, flags, outFlags);
    // Forwarding methods are set only when the system open set its own, so a file the system did
    // not open has no methods for SQLite to call.
    killing->base.pMethods = killing->system->pMethods ? &s_methods : nullptr;
    return result;
}

int removeFile(sqlite3_vfs*, const char* name, int syncFolder)
{
    if (step())
        return SQLITE_IOERR_DELETE;
    return s_system->xDelete(s_system, name, syncFolder);
}

void makeMethods()
{
    // Version 3 includes the shared-memory and fetch members, and all of them are forwarded.
    s_methods.iVersion = 3;
    s_methods.xClose = [](sqlite3_file* f) { return systemFile(f)->pMethods->xClose(systemFile(f)); };
    s_methods.xRead = [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
        return systemFile(f)->pMethods->xRead(systemFile(f), buffer, amount, offset);
    };
    // Only writes, truncates and syncs, plus deletes in removeFile, consume the countdown; reads,
    // locks, sizes and shared-memory calls pass straight through.
    s_methods.xWrite = [](sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
        if (step())
            return SQLITE_IOERR_WRITE;
        return systemFile(f)->pMethods->xWrite(systemFile(f), buffer, amount, offset);
    };
    s_methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        if (step())
            return SQLITE_IOERR_TRUNCATE;
        return systemFile(f)->pMethods->xTruncate(systemFile(f), size);
    };
    s_methods.xSync = [](sqlite3_file* f, int flags) {
        if (step())
            return SQLITE_IOERR_FSYNC;
        return systemFile(f)->pMethods->xSync(systemFile(f), flags);
    };
    s_methods.xFileSize
        = [](sqlite3_file* f, sqlite3_int64* size) { return systemFile(f)->pMethods->xFileSize(systemFile(f), size); };
    s_methods.xLock = [](sqlite3_file* f, int lock) { return systemFile(f)->pMethods->xLock(systemFile(f), lock); };
    s_methods.xUnlock = [](sqlite3_file* f, int lock) { return systemFile(f)->pMethods->xUnlock(systemFile(f), lock); };
    s_methods.xCheckReservedLock
        = [](sqlite3_file* f, int* out) { return systemFile(f)->pMethods->xCheckReservedLock(systemFile(f), out); };
    s_methods.xFileControl = [](sqlite3_file* f, int operation, void* argument) {
        return systemFile(f)->pMethods->xFileControl(systemFile(f), operation, argument);
    };
    s_methods.xSectorSize = [](sqlite3_file* f) { return systemFile(f)->pMethods->xSectorSize(systemFile(f)); };
    s_methods.xDeviceCharacteristics
        = [](sqlite3_file* f) { return systemFile(f)->pMethods->xDeviceCharacteristics(systemFile(f)); };
    s_methods.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return systemFile(f)->pMethods->xShmMap(systemFile(f), region, size, extend, out);
    };
    s_methods.xShmLock = [](sqlite3_file* f, int offset, int count, int flags) {
        return systemFile(f)->pMethods->xShmLock(systemFile(f), offset, count, flags);
    };
    s_methods.xShmBarrier = [](sqlite3_file* f) { systemFile(f)->pMethods->xShmBarrier(systemFile(f)); };
    s_methods.xShmUnmap
        = [](sqlite3_file* f, int remove) { return systemFile(f)->pMethods->xShmUnmap(systemFile(f), remove); };
    s_methods.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return systemFile(f)->pMethods->xFetch(systemFile(f), offset, amount, out);
    };
    s_methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* pointer) {
        return systemFile(f)->pMethods->xUnfetch(systemFile(f), offset, pointer);
    };
}

} // namespace

namespace {

void install()
{
    // The VFS is installed once per process; later calls only re-arm the countdown.
    if (s_system)
        return;
    s_system = sqlite3_vfs_find(nullptr);
    makeMethods();
    // Copying first keeps every other entry point, such as randomness, time, access and pathname
    // handling, as the system's own.
    s_killing = *s_system;
    s_killing.zName = "trellis-killing";
    // Enlarged so that SQLite allocates room for the wrapper and the system file together.
    s_killing.szOsFile = static_cast<int>(sizeof(KillingFile)) + s_system->szOsFile;
    s_killing.xOpen = &openFile;
    s_killing.xDelete = &removeFile;
    // Registered as the default, so databases opened afterwards without naming a VFS go through
    // it.
    sqlite3_vfs_register(&s_killing, 1);
}

} // namespace

void killAtDatabaseFileStep(int step)
{
    install();
    s_kills = true;
    // Arms the countdown: the step-th counted write, truncate, sync or delete raises SIGKILL.
    s_stepsLeft = step;
}

void failAtDatabaseFileStep(int step)
{
    install();
    s_kills = false;
    // Same countdown, but the triggering step returns its SQLITE_IOERR code and the process
    // carries on; later steps pass.
    s_stepsLeft = step;
}

} // namespace platform
