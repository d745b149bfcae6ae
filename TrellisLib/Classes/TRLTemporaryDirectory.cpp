// SPDX-License-Identifier: MIT
#include "TRLTemporaryDirectory.h"

#include "TRLRuntime.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace trellis {

namespace fs = std::filesystem;

void TRLPurgeTemporaryDirectory(const platform::AppFolders& folders, platform::Log& log)
{
    const fs::path directory = folders.temporary();
    std::error_code error;
    // The folder and the one it is in are the app's own: a link in their
    // place is removed, never followed out of the data folder.
    for (const fs::path& folder : { directory.parent_path(), directory }) {
        if (!fs::is_symlink(fs::symlink_status(folder, error)))
            continue;
        std::error_code removeError;
        fs::remove(folder, removeError);
        if (removeError)
            log.format("Failed to delete: {} (error: {})", folder.string(), removeError.message());
        else
            log.format("Removed the link {}: the temporary folder is the app's own.", folder.string());
        return;
    }
    std::vector<fs::path> entries;
    fs::directory_iterator walk(directory, error);
    if (error) {
        if (error != std::errc::no_such_file_or_directory)
            log.format("Failed to delete: {} (error: {})", directory.string(), error.message());
        return;
    }
    for (; !error && walk != fs::directory_iterator(); walk.increment(error))
        entries.push_back(walk->path());
    if (error)
        log.format("Failed to delete: {} (error: {})", directory.string(), error.message());

    // remove_all removes a symbolic link itself and never descends into one.
    for (const fs::path& entry : entries) {
        std::error_code removeError;
        fs::remove_all(entry, removeError);
        if (removeError)
            log.format("Failed to delete: {} (error: {})", entry.string(), removeError.message());
    }
}

void TRLPurgeTemporaryDirectory(TRLRuntime& runtime)
{
    platform::Platform& platform = runtime.platform();
    runtime.fileOperations().sync([&] { TRLPurgeTemporaryDirectory(platform.folders, platform.log); });
}

} // namespace trellis
