// SPDX-License-Identifier: MIT
#include "TRLTemporaryDirectory.h"

#include "TRLRuntime.h"
#include "support/TestPlatform.h"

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
