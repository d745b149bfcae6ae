// SPDX-License-Identifier: MIT
#include "platform/foundation/AppFolders.h"

#include "support/TestPlatform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using platform::AppFolders;

TEST(AppFolders, DataFolderNameIsTheIdOrADigestOfTheBundlePath)
{
    EXPECT_EQ(AppFolders::dataFolderName("org.example.app", "a/app"), "org.example.app");
    // Ids that are no plain folder name, and no id, give the bundle folder's
    // name and a digest of its absolute path: stable, and different for two
    // bundles in folders of the same name.
    for (const std::optional<std::string>& id : std::initializer_list<std::optional<std::string>> {
             std::nullopt, "", "../x", ".hidden", "a/b", "a b", std::string(300, 'a') }) {
        const std::string first = AppFolders::dataFolderName(id, "one/app");
        EXPECT_TRUE(first.starts_with("app-")) << first;
        EXPECT_EQ(first.size(), 4u + 16u) << first;
        EXPECT_EQ(AppFolders::dataFolderName(id, "one/app"), first);
        EXPECT_EQ(AppFolders::dataFolderName(id, "one/./app/"), first);
        EXPECT_NE(AppFolders::dataFolderName(id, "two/app"), first);
    }
}

TEST(AppFolders, PrepareMakesThePrivateTreeAndNamesWhatItCannotUse)
{
    platform::TemporaryFolder root;
    const fs::path home = root.path() / "new" / "app";
    ASSERT_EQ(AppFolders::prepare(home), std::nullopt);
    for (const fs::path& folder : { home.parent_path(), home, home / "Library", home / "Library/Caches",
             home / "Library/WebKit", home / "Documents", home / "tmp/trellis-app" }) {
        struct stat status { };
        ASSERT_EQ(::stat(folder.c_str(), &status), 0) << folder;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }

    for (const char* blocked : { "", "Library", "Library/WebKit", "Documents", "tmp", "tmp/trellis-app" }) {
        platform::TemporaryFolder other;
        const fs::path data = other.path() / "data";
        const fs::path file = *blocked ? data / blocked : data;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        const std::string expected = file.string() + " is not a folder";
        EXPECT_EQ(AppFolders::prepare(data), expected) << blocked;
    }
}

TEST(AppFolders, ClaimRecordsTheFirstAppAndNamesItToOthers)
{
    platform::TemporaryFolder home;
    EXPECT_EQ(AppFolders::claim(home.path(), "org.a"), std::nullopt);
    EXPECT_EQ(AppFolders::claim(home.path(), "org.a"), std::nullopt);
    EXPECT_EQ(AppFolders::claim(home.path(), "org.b"), "org.a");
}

} // namespace
