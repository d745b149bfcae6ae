// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/AppFolders.h"
#include "platform/foundation/Log.h"

namespace trellis {

// Empties the application's temporary directory; the host runs it when the
// application will terminate (through the file operation queue, so that it
// never overlaps a web storage backup). Each top-level entry is removed with
// everything below it; symbolic links are removed themselves, never
// followed, so nothing outside the directory is touched. A removal that
// fails logs "Failed to delete: %@ (error: %@)" (path, error) and the purge
// goes on with the next entry. An empty or missing directory logs nothing.
void TRLPurgeTemporaryDirectory(const platform::AppFolders& folders, platform::Log& log);

class TRLRuntime;
// The purge of the runtime's application folders, run synchronously inside
// the runtime's file operation queue. The host's will-terminate handler calls
// this one.
void TRLPurgeTemporaryDirectory(TRLRuntime& runtime);

} // namespace trellis
