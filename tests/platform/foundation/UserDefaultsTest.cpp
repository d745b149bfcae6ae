// SPDX-License-Identifier: MIT
#include "platform/foundation/UserDefaults.h"

#include "support/TestPlatform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;

// Lookups return the stored value first and the registered default second. remove deletes only the
// stored value, so the registered one shows again.
TEST(UserDefaults, PersistentValuesComeBeforeTheRegistrationDomain)
{
    TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    EXPECT_FALSE(defaults.object("UserAgent"));
    defaults.registerDefault("UserAgent", "registered");
    EXPECT_EQ(defaults.string("UserAgent"), "registered");
    defaults.set("UserAgent", "stored");
    EXPECT_EQ(defaults.string("UserAgent"), "stored");
    // registeredDefault returns the registered value even while a stored value hides it.
    EXPECT_EQ(defaults.registeredDefault("UserAgent"), Value("registered"));
    defaults.remove("UserAgent");
    EXPECT_EQ(defaults.string("UserAgent"), "registered");
}

TEST(UserDefaults, TypedReads)
{
    TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    defaults.set("number", 3);
    defaults.set("flag", true);
    defaults.set("text", "x");
    // string returns nothing for a non-string value rather than converting 3 to "3".
    EXPECT_FALSE(defaults.string("number"));
    EXPECT_EQ(defaults.string("text"), "x");
    EXPECT_TRUE(defaults.boolean("flag"));
    // boolean, however, reads the number 3 as true and an absent key as false.
    EXPECT_TRUE(defaults.boolean("number"));
    EXPECT_FALSE(defaults.boolean("absent"));
}

TEST(UserDefaults, SynchronizePersistsOnlyStoredValuesAtomically)
{
    TemporaryFolder folder;
    // The prefs subfolder does not exist yet, so synchronize has to create it.
    auto file = folder.path() / "prefs" / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.set("TRLUUID", "abc");
        defaults.set("nested", Value { { "a", 1 }, { "b", Value::array({ 1, 2 }) } });
        defaults.registerDefault("UserAgent", "registered");
        EXPECT_TRUE(defaults.synchronize());
    }
    // No temporary sibling is left behind.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        files.push_back(entry.path().filename());
    // Only defaults.json is left in the folder after the write, so no temporary file written along
    // the way remains.
    EXPECT_EQ(files, (std::vector<std::filesystem::path> { "defaults.json" }));

    UserDefaults reloaded(file);
    EXPECT_TRUE(reloaded.loadError().empty());
    EXPECT_EQ(reloaded.string("TRLUUID"), "abc");
    EXPECT_EQ(reloaded.object("nested")->at("b"), Value::array({ 1, 2 }));
    // Registered defaults are kept only in memory, so after a reload UserAgent has no value at
    // all.
    EXPECT_FALSE(reloaded.object("UserAgent")); // registered values are never stored
}

TEST(UserDefaults, UnsavedChangesAreLost)
{
    TemporaryFolder folder;
    auto file = folder.path() / "defaults.json";
    {
        UserDefaults defaults(file);
        defaults.set("kept", 1);
        // Only values present at the last synchronize reach the file. Destruction writes nothing,
        // so "lost" is gone after the reload.
        defaults.synchronize();
        defaults.set("lost", 2);
    }
    UserDefaults reloaded(file);
    EXPECT_TRUE(reloaded.object("kept"));
    EXPECT_FALSE(reloaded.object("lost"));
}

TEST(UserDefaults, MalformedFileCountsAsEmptyWithALoadError)
{
    TemporaryFolder folder;
    // Invalid JSON loads as an empty store with a loadError, and a later synchronize still writes
    // a readable file.
    folder.write("defaults.json", "{not json");
    UserDefaults defaults(folder.path() / "defaults.json");
    EXPECT_FALSE(defaults.loadError().empty());
    EXPECT_FALSE(defaults.object("anything"));
    defaults.set("a", 1);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(folder.path() / "defaults.json").object("a"), Value(1));
}

TEST(UserDefaults, MalformedFilesAreKeptAsideNotReplaced)
{
    TemporaryFolder folder;
    const auto file = folder.path() / "defaults.json";
    // A truncated file, then a second one: neither is lost.
    for (const char* text : { "{\"installId\": \"abc", "[1, 2]" }) {
        // Each malformed file is renamed aside before the new one is written. The first goes to
        // defaults.json.unreadable, and the second goes to defaults.json.unreadable-2 because that
        // name is taken. "[1, 2]" is valid JSON but is still set aside like the truncated text.
        folder.write("defaults.json", text);
        UserDefaults defaults(file);
        EXPECT_NE(defaults.loadError().find("kept as"), std::string::npos) << defaults.loadError();
        defaults.set("a", 1);
        EXPECT_TRUE(defaults.synchronize());
    }
    std::ifstream first(folder.path() / "defaults.json.unreadable"),
        second(folder.path() / "defaults.json.unreadable-2");
    std::string firstText, secondText;
    std::getline(first, firstText);
    std::getline(second, secondText);
    // The set-aside files keep their exact text.
    EXPECT_EQ(firstText, "{\"installId\": \"abc");
    EXPECT_EQ(secondText, "[1, 2]");
}

// A settings file its user cannot read (another user's, or mode 000), or a
// folder or a link in its place, is set aside, never replaced: the next
// write makes a new file, and the old one is still there to be read.
TEST(UserDefaults, UnreadableFilesAreKeptAsideNotReplaced)
{
    // A folder or a symlink at the file's path is also set aside. For the link, symlink_status
    // checks the moved entry without following it, and the target's text stays as it was.
    for (const char* kind : { "folder", "link" }) {
        SCOPED_TRACE(kind);
        TemporaryFolder folder, elsewhere;
        const auto file = folder.path() / "defaults.json";
        elsewhere.write("target.json", "{\"a\": 7}");
        if (std::string_view(kind) == "folder")
            folder.write("defaults.json/inside", "kept");
        else
            std::filesystem::create_symlink(elsewhere.path() / "target.json", file);
        UserDefaults defaults(file);
        EXPECT_NE(defaults.loadError().find("kept as"), std::string::npos) << defaults.loadError();
        defaults.set("a", 1);
        EXPECT_TRUE(defaults.synchronize());
        // A fresh load reads the new file, not the link target's value of 7.
        EXPECT_EQ(UserDefaults(file).object("a"), Value(1));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file.string() + ".unreadable")));
        std::ifstream target(elsewhere.path() / "target.json");
        std::string text;
        std::getline(target, text);
        EXPECT_EQ(text, "{\"a\": 7}");
    }
    // A file its user cannot read needs a second user, and only a root process can switch to one.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file its user cannot read needs a second user (root makes one)";
    for (const bool othersFile : { true, false }) {
        SCOPED_TRACE(othersFile ? "another user's file" : "mode 000");
        TemporaryFolder folder;
        const auto file = folder.path() / "defaults.json";
        // Giving the folder to uid and gid 65534 lets the child, once it has dropped to that user,
        // rename entries in the folder and create new ones.
        ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
        if (othersFile) {
            folder.write("defaults.json", "{\"installId\": \"abc\"}");
            // Here root owns the file with mode 0600, so the child cannot read it.
            ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        }
        const pid_t user = ::fork();
        // The child drops root and reports through its exit code: 2 if it could not switch user, 3
        // if the file was not set aside, and 4 if synchronize failed. _exit skips the atexit
        // handlers of the copied process.
        if (user == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            if (!othersFile) {
                // In this case the child writes the file itself and then removes every permission
                // from it.
                std::ofstream(file) << "{\"installId\": \"abc\"}";
                ::chmod(file.c_str(), 0);
            }
            UserDefaults defaults(file);
            if (defaults.loadError().find("kept as") == std::string::npos)
                ::_exit(3);
            defaults.set("a", 1);
            ::_exit(defaults.synchronize() ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(user, &status, 0), user);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The parent, still root, finds the original text set aside and the child's new value in
        // the file.
        std::ifstream aside(file.string() + ".unreadable");
        std::string text;
        std::getline(aside, text);
        EXPECT_EQ(text, "{\"installId\": \"abc\"}");
        EXPECT_EQ(UserDefaults(file).object("a"), Value(1));
    }
}

// Each writer sets then synchronizes: whichever writes last must write the
// newest values, never a snapshot taken before another writer's.
TEST(UserDefaults, LastSynchronizeWritesTheNewestValues)
{
    // Each round, two threads race set-then-synchronize on one instance, and a fresh load then
    // checks the file.
    TemporaryFolder folder;
    const auto file = folder.path() / "defaults.json";
    for (int round = 0; round < 20; ++round) {
        UserDefaults defaults(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i <= 20; ++i) {
                    // Each thread's last set is 20, so whichever synchronize runs last must carry
                    // both 20s. A snapshot taken before the other thread's final set would hold a
                    // smaller number.
                    defaults.set("k" + std::to_string(t), i);
                    defaults.synchronize();
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        UserDefaults reloaded(file);
        ASSERT_EQ(reloaded.object("k0"), Value(20)) << "round " << round;
        ASSERT_EQ(reloaded.object("k1"), Value(20)) << "round " << round;
    }
}

TEST(UserDefaults, SynchronizeFailsWhenTheFolderCannotBeWritten)
{
    TemporaryFolder folder;
    // A regular file named blocker stands where the parent folder must be, so the folder cannot be
    // created and synchronize must return false.
    folder.write("blocker", "a file where a folder should be");
    UserDefaults defaults(folder.path() / "blocker" / "defaults.json");
    defaults.set("a", 1);
    EXPECT_FALSE(defaults.synchronize());
}

TEST(UserDefaults, ConcurrentUse)
{
    TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    std::vector<std::thread> threads;
    // Four threads set their own key, read k0 and synchronize every 25 iterations. The final
    // synchronize must hold each thread's last value, 99.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                defaults.set("k" + std::to_string(t), i);
                (void)defaults.object("k0");
                if (i % 25 == 0)
                    defaults.synchronize();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(defaults.synchronize());
    UserDefaults reloaded(folder.path() / "defaults.json");
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(reloaded.object("k" + std::to_string(t)), Value(99));
}

// Another user who may write the data folder's parent swaps the folder for
// one of theirs after the run opened it, with a link where Library was: the
// settings are still written into the folder the run opened, owner-only,
// and the file the link leads to is left alone.
TEST(UserDefaults, AFolderSwappedByAnotherUserIsNotWrittenThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's process needs root to start";
    TemporaryFolder parent, victim;
    // The parent is writable by everyone, so the unprivileged child can move home away and create
    // a new one.
    ASSERT_EQ(::chmod(parent.path().c_str(), 0777), 0);
    victim.write("Preferences.json", "the user's private file");
    const std::filesystem::path home = parent.path() / "home";
    std::filesystem::create_directories(home / "Library");
    // The store is opened before the swap. The test expects its later writes to land in the folder
    // it opened, which ends up at moved/Library.
    UserDefaults defaults(home / "Library/Preferences.json");

    const pid_t other = ::fork();
    if (other == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const std::filesystem::path moved = parent.path() / "moved";
        // The child moves home to moved, makes a new home and puts a link named Library to the
        // victim folder there, so a write that followed the path would land in the victim folder.
        if (::rename(home.c_str(), moved.c_str()) != 0 || ::mkdir(home.c_str(), 0777) != 0
            || ::symlink(victim.path().c_str(), (home / "Library").c_str()) != 0)
            ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    defaults.set("a", 1);
    EXPECT_TRUE(defaults.synchronize());
    std::ifstream victimFile(victim.path() / "Preferences.json");
    std::string text;
    std::getline(victimFile, text);
    // The victim's file is unchanged and its folder still holds one entry, so nothing else was
    // created there.
    EXPECT_EQ(text, "the user's private file");
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(victim.path()), std::filesystem::directory_iterator()), 1);
    const std::filesystem::path written = parent.path() / "moved/Library/Preferences.json";
    UserDefaults reloaded(written);
    EXPECT_EQ(reloaded.object("a"), Value(1));
    struct stat writtenStatus { };
    ASSERT_EQ(::stat(written.c_str(), &writtenStatus), 0);
    // The written file is readable and writable by its owner only.
    EXPECT_EQ(writtenStatus.st_mode & 0777, 0600u);
}
