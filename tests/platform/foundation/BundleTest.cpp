// SPDX-License-Identifier: MIT
#include "platform/foundation/Bundle.h"

#include "platform/foundation/AppFolders.h"
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The fixture lays out an App bundle inside a temporary folder, with secret.txt beside the bundle
// and outside it. It adds three links in www: escape.html points at that outside file, up points
// at the temporary folder itself, and alias.html points at index.html, which stays inside.
struct BundleFixture : ::testing::Test {
    TemporaryFolder folder;
    std::filesystem::path root = folder.path() / "App";

    void SetUp() override
    {
        folder.write("App/www/index.html", "<html></html>");
        folder.write("App/www/sub/page.html", "x");
        folder.write("App/config.xml", "<widget/>");
        folder.write("App/README", "r");
        folder.write("secret.txt", "outside");
        // A directory named folder.html means that looking up "folder" of type "html" finds a name
        // that exists but is not a regular file.
        std::filesystem::create_directories(root / "www" / "folder.html");
        std::filesystem::create_symlink(folder.path() / "secret.txt", root / "www" / "escape.html");
        // Through this link, www/up/secret.txt spells a path under the bundle that resolves
        // outside it, so the check has to follow links and not only compare spelled paths.
        std::filesystem::create_symlink(folder.path(), root / "www" / "up");
        std::filesystem::create_symlink(root / "www" / "index.html", root / "www" / "alias.html");
    }
};

} // namespace

TEST_F(BundleFixture, PathForResourceStaysInsideTheBundle)
{
    Bundle bundle(root);
    struct Case {
        std::string name, type, subfolder;
        std::optional<std::filesystem::path> expected; // relative to the bundle root
    };
    // The name and the subfolder are joined, so "sub/page" in www and "page" in www/sub reach the
    // same file. A lookup is refused when its name, subfolder or type climbs out with "..", is
    // absolute, or reaches outside through a link. For example, "secret.txt" under "www/../.."
    // would be folder.path()/secret.txt.
    const std::vector<Case> cases {
        { "index", "html", "www", "www/index.html" }, { "config", "xml", "", "config.xml" },
        { "README", "", "", "README" }, { "sub/page", "html", "www", "www/sub/page.html" },
        { "page", "html", "www/sub", "www/sub/page.html" },
        { "alias", "html", "www", "www/alias.html" }, // a link that stays inside
        { "missing", "html", "www", std::nullopt }, { "folder", "html", "www", std::nullopt }, // not a regular file
        { "", "html", "www", std::nullopt }, { "../secret", "txt", "www", std::nullopt },
        { "secret", "txt", "..", std::nullopt }, { "secret", "txt", "www/../..", std::nullopt },
        { "index", "html", "/etc", std::nullopt }, { "/etc/passwd", "", "", std::nullopt },
        { "index", "/../../secret.txt", "www", std::nullopt },
        { "escape", "html", "www", std::nullopt }, // a link pointing out
        { "secret", "txt", "www/up", std::nullopt }, // a folder link pointing out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subfolder + " | " + c.name + " | " + c.type);
        auto found = bundle.pathForResource(c.name, c.type, c.subfolder);
        // A found path is root joined with the relative expectation. For alias this is the link's
        // own path, root/www/alias.html, and not the index.html it points to.
        if (c.expected)
            EXPECT_EQ(found, root / *c.expected);
        else
            EXPECT_FALSE(found);
    }
}

TEST_F(BundleFixture, InfoPlistIsReadAndAMissingOneIsEmpty)
{
    // This Bundle is built before any Info.plist exists. It has an empty dictionary and an error
    // text that contains the plist's full path.
    Bundle without(root);
    EXPECT_TRUE(without.infoDictionary().empty());
    ASSERT_TRUE(without.infoPlistError());
    EXPECT_NE(without.infoPlistError()->find((root / "Info.plist").string()), std::string::npos);
    folder.write("App/Info.plist", R"(<?xml version="1.0"?><plist version="1.0"><dict>
        <key>CFBundleIdentifier</key><string>org.example</string>
        <key>UIApplicationExitsOnSuspend</key><true/></dict></plist>)");
    // A new Bundle is built after the plist is written, and it reads the string and the true
    // value.
    Bundle bundle(root);
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleIdentifier"), Value("org.example"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("UIApplicationExitsOnSuspend"), Value(true));
    // A key that is not in the dictionary gives an empty result, and a plist that reads cleanly
    // leaves no error.
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey("Absent"));
    EXPECT_FALSE(bundle.infoPlistError());

    // A malformed or non-dictionary Info.plist reads as empty and says why.
    for (const char* text : { "<plist><dict><key>broken</dict></plist>", "<plist><array/></plist>", "" }) {
        // Each text overwrites the same file and a fresh Bundle is built. The three texts are an
        // unclosed key, an array where a dictionary belongs, and an empty file, and each one gives
        // an empty dictionary with a non-empty error.
        folder.write("App/Info.plist", text);
        Bundle broken(root);
        EXPECT_TRUE(broken.infoDictionary().empty()) << text;
        ASSERT_TRUE(broken.infoPlistError()) << text;
        EXPECT_FALSE(broken.infoPlistError()->empty()) << text;
    }
}

TEST(AppFolders, CreatesTheStandardFolders)
{
    TemporaryFolder folder;
    AppFolders folders(folder.path() / "home");
    EXPECT_TRUE(std::filesystem::is_directory(folders.library()));
    EXPECT_TRUE(std::filesystem::is_directory(folders.documents()));
    EXPECT_TRUE(std::filesystem::is_directory(folders.temporary()));
    // The temporary folder is home/tmp/trellis-app, under the home passed to AppFolders.
    EXPECT_EQ(folders.temporary(), folder.path() / "home" / "tmp" / "trellis-app");
}
