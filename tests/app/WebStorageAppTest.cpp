// SPDX-License-Identifier: MIT
#include "AppDelegate.h"
#include "BuiltinPlugins.h"
#include "MainViewController.h"
#include "TRLRuntime.h"
#include "platform/scripted/ScriptedWebView.h"
#include "support/TestDatabase.h"
#include "support/TestPlatform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace trellis;
namespace fs = std::filesystem;

namespace {

struct WebStorageApp {
    explicit WebStorageApp(const char* backupType)
        : env([&] {
            auto files = platform::TestPlatform::defaultBundleFiles();
            std::string config = platform::TestPlatform::minimalConfigXml();
            if (backupType)
                config.replace(config.find("</widget>"), 9,
                    std::string("<preference name=\"BackupWebStorage\" value=\"") + backupType + "\" />\n</widget>");
            files["config.xml"] = config;
            return files;
        }())
    {
        registerBuiltinPlugins(runtime.pluginClasses());
    }
    platform::TestPlatform env;
    TRLRuntime runtime { env.platform() };
    AppDelegate app { runtime };
};

void writeFile(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << platform::databaseBytes(contents);
}

} // namespace

// The host creates the backup plugin for exactly "local"; the location fix
// treats every type but exactly "cloud" as local.
TEST(WebStorageApp, BackupTypeChoosesPluginAndLocations)
{
    struct Case {
        const char* type; // nullptr: no preference
        bool plugin;
        bool storeForBackup;
    };
    for (const Case c : { Case { nullptr, false, true }, Case { "cloud", false, true }, Case { "local", true, false },
             Case { "Local", false, false } }) {
        const char* name = c.type ? c.type : "(absent)";
        WebStorageApp f(c.type);
        const fs::path library = f.env.folders.library();
        // A saved backup (local) and storage left in the legacy place.
        writeFile(f.env.folders.documents() / "Backups/localstorage.appdata.db", "saved");
        writeFile(library / "WebKit/LocalStorage/Databases.db", "legacy");
        ASSERT_FALSE(f.app.didFinishLaunching()) << name;
        f.env.settle();
        auto host = f.app.viewController();
        ASSERT_TRUE(host) << name;
        EXPECT_EQ(host->pluginObjects().count("TRLLocalStorage"), c.plugin ? 1u : 0u) << name;
        EXPECT_EQ(host->pluginObjects().count("TRLHandleOpenURL"), 1u) << name;
        EXPECT_EQ(f.env.defaults.boolean("WebKitStoreWebDataForBackup"), c.storeForBackup) << name;
        if (c.storeForBackup) {
            // Cloud: the old backup moved into Library/WebKit/LocalStorage.
            EXPECT_TRUE(fs::exists(library / "WebKit/LocalStorage/file__0.localstorage")) << name;
            EXPECT_TRUE(fs::exists(library / "WebKit/LocalStorage/Databases.db")) << name;
        } else {
            // Local: the legacy storage moved into Library/Caches.
            EXPECT_TRUE(fs::exists(library / "Caches/Databases.db")) << name;
            EXPECT_FALSE(fs::exists(library / "WebKit/LocalStorage/Databases.db")) << name;
        }
        // Only the plugin restores the saved backup when the start page loads.
        EXPECT_EQ(fs::exists(library / "Caches/file__0.localstorage"), c.plugin) << name;
    }
}

TEST(WebStorageApp, OpenedUrlReachesThePageAfterItsFirstLoad)
{
    WebStorageApp f(nullptr);
    ASSERT_FALSE(f.app.didFinishLaunching());
    auto url = platform::Url::parse("myapp://launch?x=1");
    f.app.openURL(url);
    f.env.settle();
    auto view = std::dynamic_pointer_cast<platform::ScriptedWebView>(f.app.viewController()->webView());
    ASSERT_TRUE(view);
    int handed = 0;
    for (const auto& script : view->evaluatedScripts())
        handed += script.find("handleOpenURL(\"myapp://launch?x=1\")") != std::string::npos;
    EXPECT_EQ(handed, 1);
}

// Storage the location fix cannot move keeps the app from starting: no web
// view comes to start an empty store beside the kept copy.
TEST(WebStorageApp, UnmovableStorageStopsTheLaunch)
{
    WebStorageApp f("local");
    const fs::path kept = f.env.folders.library() / "WebKit/LocalStorage/file__0";
    writeFile(kept / "db1", "only copy");
    ASSERT_EQ(::mkfifo((kept / "pipe").c_str(), 0600), 0);
    auto error = f.app.didFinishLaunching();
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("could not be moved"), std::string::npos) << error->message;
    auto host = f.app.viewController();
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->storageError());
    EXPECT_FALSE(host->webView());
    EXPECT_TRUE(fs::exists(kept / "db1"));
}
