// SPDX-License-Identifier: MIT
#include "TRLTemporaryDirectory.h"

#include "TRLRuntime.h"
#include "support/TestPlatform.h"
#include "support/CapturingLog.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(TemporaryDirectoryPurge, RemovesEverythingButNeverFollowsLinks)
{
    platform::TestPlatform test;
    platform::TemporaryFolder outside;
    outside.write("keep/precious.txt", "keep me");
    const fs::path tmp = test.folders.temporary();
    fs::create_directories(tmp / "a/b/c");
    std::ofstream(tmp / "a/b/c/deep.txt") << "x";
    std::ofstream(tmp / "top.bak") << "x";
    fs::create_directory_symlink(outside.path() / "keep", tmp / "link-to-outside");
    fs::create_directory_symlink(outside.path() / "keep", tmp / "a/b/nested-link");
    fs::create_symlink(outside.path() / "keep/precious.txt", tmp / "file-link");

    trellis::TRLPurgeTemporaryDirectory(test.folders, test.log);

    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(fs::exists(outside.path() / "keep/precious.txt"));
    EXPECT_TRUE(test.log.lines().empty());
}

TEST(TemporaryDirectoryPurge, EmptyOrMissingLogsNothing)
{
    platform::TestPlatform test;
    trellis::TRLRuntime runtime(test.platform());
    trellis::TRLPurgeTemporaryDirectory(runtime); // through the file operation queue
    fs::remove_all(test.folders.temporary());
    trellis::TRLPurgeTemporaryDirectory(test.folders, test.log);
    EXPECT_TRUE(test.log.lines().empty());
}

// A data root the user already keeps files in (e.g. $HOME): the purge empties
// the app's own folder only, never the root's tmp.
TEST(TemporaryDirectoryPurge, LeavesTheDataRootsTmpAlone)
{
    platform::TemporaryFolder home;
    home.write("tmp/users-notes.txt", "mine");
    platform::AppFolders folders(home.path());
    std::ofstream(folders.temporary() / "app-scratch") << "x";
    platform::CapturingLog log;
    trellis::TRLPurgeTemporaryDirectory(folders, log);
    EXPECT_TRUE(fs::exists(home.path() / "tmp/users-notes.txt"));
    EXPECT_TRUE(fs::is_empty(folders.temporary()));
}

// A link in the temporary folder's place, or in the place of the folder it
// is in, leads out of the data folder: the purge removes the link and
// empties nothing behind it.
TEST(TemporaryDirectoryPurge, ALinkInPlaceOfTheFolderIsRemovedNotFollowed)
{
    for (const char* linked : { "tmp/trellis-app", "tmp" }) {
        platform::TemporaryFolder home, outside;
        outside.write("trellis-app/precious.txt", "keep me");
        platform::AppFolders folders(home.path());
        fs::remove_all(home.path() / "tmp");
        fs::create_directories((home.path() / linked).parent_path());
        fs::create_directory_symlink(
            std::string(linked) == "tmp" ? outside.path() : outside.path() / "trellis-app", home.path() / linked);
        platform::CapturingLog log;
        trellis::TRLPurgeTemporaryDirectory(folders, log);
        EXPECT_TRUE(fs::exists(outside.path() / "trellis-app/precious.txt")) << linked;
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.path() / linked))) << linked;
        EXPECT_TRUE(log.containsSubstring("Removed the link " + (home.path() / linked).string())) << linked;
    }
}
