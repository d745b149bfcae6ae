// SPDX-License-Identifier: MIT
#include "platform/foundation/AppFolders.h"

#include "support/TestPlatform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    ASSERT_EQ(AppFolders::claimRoot(home), std::nullopt);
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
    struct stat status { };
    ASSERT_EQ(::stat((home.path() / ".trellis-app").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A link planted where the record goes is neither read nor written through.
    platform::TemporaryFolder other, victim;
    victim.write("private", "");
    fs::create_symlink(victim.path() / "private", other.path() / ".trellis-app");
    EXPECT_EQ(AppFolders::claim(other.path(), "org.a"), std::nullopt);
    EXPECT_EQ(fs::file_size(victim.path() / "private"), 0u);
    EXPECT_FALSE(fs::is_symlink(other.path() / ".trellis-app"));
}

} // namespace

namespace {

// The app makes no links: a root that holds links in the places of its tree
// (a home folder with a linked Documents) is refused, naming them, before
// anything in it changes: the links, what they point to and the root's mode
// stay. The root itself may be a link.
TEST(AppFolders, ARootWithLinksInItsTreeIsRefusedAndLeftAsItWas)
{
    platform::TemporaryFolder root, outside;
    outside.write("precious.txt", "keep me");
    const fs::path real = root.path() / "real";
    const fs::path home = root.path() / "home";
    fs::create_directories(real / "tmp");
    ASSERT_EQ(::chmod(real.c_str(), 0755), 0);
    fs::create_directory_symlink(real, home);
    for (const char* linked : { "tmp/trellis-app", "Documents" })
        fs::create_directory_symlink(outside.path(), real / linked);
    const std::optional<std::string> problems[] = { AppFolders::claimRoot(home), AppFolders::prepare(home) };
    for (const auto& problem : problems) {
        ASSERT_TRUE(problem);
        EXPECT_EQ(*problem,
            home.string() + " holds links the app did not make (" + (home / "Documents").string() + ", "
                + (home / "tmp/trellis-app").string()
                + "): its tree is the app's own; remove them or choose another folder");
    }
    for (const char* linked : { "tmp/trellis-app", "Documents" })
        EXPECT_TRUE(fs::is_symlink(real / linked)) << linked;
    EXPECT_FALSE(fs::exists(real / "Library"));
    struct stat status { };
    ASSERT_EQ(::stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    EXPECT_EQ(fs::directory_iterator(outside.path())->path().filename(), "precious.txt");
}

// The root is the user's own and private: one that others may write is made
// 0700; one of another user is refused, named with its owner and mode, and
// left as it was.
TEST(AppFolders, ClaimRootMakesTheUsersRootPrivateAndRefusesAnotherUsers)
{
    platform::TemporaryFolder root;
    const fs::path home = root.path() / "home";
    fs::create_directory(home);
    ASSERT_EQ(::chmod(home.c_str(), 0777), 0);
    EXPECT_EQ(AppFolders::claimRoot(home), std::nullopt);
    struct stat status { };
    ASSERT_EQ(::stat(home.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make (chown)";
    ASSERT_EQ(::chmod(home.c_str(), 0777), 0);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    const auto problem = AppFolders::claimRoot(home);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->starts_with(home.string() + " belongs to ")) << *problem;
    EXPECT_NE(problem->find("(mode 0777), not to you"), std::string::npos) << *problem;
    ASSERT_EQ(::stat(home.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0777u);
    EXPECT_TRUE(fs::is_empty(home));
}

// A data folder inside a folder that other users may change (writable by
// them without the sticky bit, or another user's) is refused and left as it
// was, also when it is reached through a link: another user could move it
// away during a copy and put a link to another folder in its place. A
// shared folder with the sticky bit, as /tmp, is safe.
TEST(AppFolders, ClaimRootRefusesAFolderOthersMayMove)
{
    platform::TemporaryFolder root;
    const fs::path shared = root.path() / "shared";
    const fs::path home = shared / "home";
    fs::create_directories(home);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    const fs::path link = root.path() / "link";
    fs::create_directory_symlink(home, link);
    for (const fs::path& given : { home, link }) {
        const auto problem = AppFolders::claimRoot(given);
        ASSERT_TRUE(problem) << given;
        EXPECT_EQ(*problem,
            given.string() + " is inside " + shared.string()
                + " (owner root, mode 0777), which other users may change: one could move the data folder away and "
                  "put another in its place; choose a folder whose parents only you can change")
            << given;
        struct stat status { };
        ASSERT_EQ(::stat(home.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0755u) << "left as it was";
    }
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    EXPECT_EQ(AppFolders::claimRoot(home), std::nullopt);

    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make (chown)";
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    const auto problem = AppFolders::claimRoot(home);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(" is inside " + shared.string() + " (owner nobody, mode 0755)"), std::string::npos)
        << *problem;
}

// One holder at a time: a second taker is told the holder's process id and
// the lock file is left as it was; once the first lets go, the lock is free.
TEST(DataFolderLock, OneHolderAtATime)
{
    platform::TemporaryFolder home;
    auto first = platform::DataFolderLock::take(home.path());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::DataFolderLock>>(first));
    const auto before = fs::last_write_time(home.path() / ".trellis-lock");
    auto second = platform::DataFolderLock::take(home.path());
    ASSERT_TRUE(std::holds_alternative<platform::DataFolderLock::Busy>(second));
    EXPECT_EQ(std::get<platform::DataFolderLock::Busy>(second).problem,
        home.path().string() + " is in use by process " + std::to_string(::getpid()));
    EXPECT_EQ(fs::last_write_time(home.path() / ".trellis-lock"), before);
    first = std::string();
    EXPECT_TRUE(
        std::holds_alternative<std::unique_ptr<platform::DataFolderLock>>(platform::DataFolderLock::take(home.path())));
}

} // namespace
