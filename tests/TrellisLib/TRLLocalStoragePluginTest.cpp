// SPDX-License-Identifier: MIT
#include "TRLCommandDelegate.h"
#include "TRLLocalStorage.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "support/TestDatabase.h"
#include "support/TestPlatform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace fs = std::filesystem;
using namespace trellis;

namespace {

// Records what the plugin sends; background tasks go to the test's queue.
class RecordingCommandDelegate final : public TRLCommandDelegate {
public:
    struct Sent {
        int status;
        std::string message;
        std::optional<std::string> callbackId;
    };

    explicit RecordingCommandDelegate(platform::WorkQueue& background)
        : m_background(background)
    {
    }

    std::optional<fs::path> pathForResource(std::string_view) const override { return std::nullopt; }
    std::shared_ptr<TRLPlugin> getCommandInstance(std::string_view) override { return nullptr; }
    void sendPluginResult(const TRLPluginResult& result, const std::optional<std::string>& callbackId) override
    {
        sent.push_back({ result.status(), result.message() ? result.message()->get<std::string>() : "", callbackId });
    }
    void evalJs(const std::string&) override { }
    void evalJs(const std::string&, bool) override { }
    void runInBackground(platform::Task task) override
    {
        ++backgroundTasks;
        m_background.submit(std::move(task));
    }
    std::string userAgent() override { return {}; }
    bool URLIsWhitelisted(const platform::Url&) override { return true; }
    std::shared_ptr<TRLSettings> settings() override { return settingsDictionary; }

    std::vector<Sent> sent;
    int backgroundTasks { 0 };
    std::shared_ptr<TRLSettings> settingsDictionary = std::make_shared<TRLSettings>();

private:
    platform::WorkQueue& m_background;
};

std::string infoPlist(bool exitsOnSuspend)
{
    std::string plist = platform::TestPlatform::minimalInfoPlist();
    if (exitsOnSuspend)
        plist.replace(plist.find("<dict>"), 6, "<dict>\n<key>UIApplicationExitsOnSuspend</key><true/>");
    return plist;
}

void writeAgedFile(const fs::path& path, const std::string& contents, int age)
{
    fs::create_directories(path.parent_path());
    // Storage files are whole databases holding `contents`.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << platform::databaseBytes(contents);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
}

class LocalStoragePlugin : public ::testing::Test {
protected:
    explicit LocalStoragePlugin(bool exitsOnSuspend = false)
        : test([&] {
            auto files = platform::TestPlatform::defaultBundleFiles();
            files["Info.plist"] = infoPlist(exitsOnSuspend);
            return files;
        }())
    {
    }

    void SetUp() override
    {
        delegate->settingsDictionary->setSetting("local", "BackupWebStorage");
        start();
    }

    void start()
    {
        plugin = std::make_shared<TRLLocalStorage>(runtime, webView);
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }

    TRLInvokedUrlCommand command(const char* action, std::optional<std::string> callbackId = "LS1")
    {
        return TRLInvokedUrlCommand(platform::Value::array(), std::move(callbackId), "LocalStorage", action);
    }

    platform::TestPlatform test;
    TRLRuntime runtime { test.platform() };
    std::shared_ptr<platform::WebView> webView = test.webEngine.createWebView({});
    std::shared_ptr<RecordingCommandDelegate> delegate
        = std::make_shared<RecordingCommandDelegate>(test.backgroundQueue);
    std::shared_ptr<TRLLocalStorage> plugin;
    fs::path caches = test.folders.library() / "Caches";
    fs::path backups = test.folders.documents() / "Backups";
};

class LocalStoragePluginExitingOnSuspend : public LocalStoragePlugin {
protected:
    LocalStoragePluginExitingOnSuspend()
        : LocalStoragePlugin(true)
    {
    }
};

} // namespace

TEST_F(LocalStoragePlugin, BackupReportsEachCopiedItem)
{
    // The first item is damaged inside (its pages, not its header); the
    // items after it still report.
    std::string damaged = platform::databaseBytes("damaged");
    std::fill(damaged.begin() + 4096, damaged.end(), '\x13');
    fs::create_directories(caches);
    std::ofstream(caches / "file__0.localstorage", std::ios::binary) << damaged;
    writeAgedFile(caches / "Databases.db", "main", 10);
    writeAgedFile(caches / "file__0/db1", "db1", 10);
    writeAgedFile(backups / "websqldbs.appdata.db/db1", "older db1", 20);

    plugin->backup(command("backup"));

    ASSERT_EQ(delegate->sent.size(), 3u);
    EXPECT_EQ(delegate->sent[0].status, TRLPluginResultStatusError);
    EXPECT_TRUE(delegate->sent[0].message.starts_with("Error in TRLLocalStorage (localStorage database) backup: "));
    EXPECT_EQ(delegate->sent[1].status, TRLPluginResultStatusOK);
    EXPECT_EQ(delegate->sent[1].message, "Backed up: websql main database");
    EXPECT_EQ(delegate->sent[2].message, "Backed up: websql databases");
    for (const auto& sent : delegate->sent)
        EXPECT_EQ(sent.callbackId, "LS1");
    EXPECT_TRUE(test.log.contains("Backed up: websql main database"));
    std::ifstream copied(backups / "websqldbs.appdata.db/db1", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>());
    EXPECT_EQ(platform::databaseMarker(text), "db1");

    // Nothing newer now: nothing copied, nothing reported.
    delegate->sent.clear();
    fs::remove(caches / "file__0.localstorage");
    plugin->backup(command("backup"));
    EXPECT_TRUE(delegate->sent.empty());
}

TEST_F(LocalStoragePlugin, BackupWithoutCallbackIdReportsNothing)
{
    writeAgedFile(caches / "Databases.db", "main", 10);
    plugin->backup(command("backup", std::nullopt));
    EXPECT_TRUE(fs::exists(backups / "websqlmain.appdata.db"));
    EXPECT_TRUE(delegate->sent.empty());
    EXPECT_FALSE(test.log.contains("Backed up: websql main database"));
}

TEST_F(LocalStoragePlugin, RestoreOnPageLoadLogsButSendsNothing)
{
    writeAgedFile(backups / "localstorage.appdata.db", "saved", 10);
    plugin->pageLoadWillStart();
    EXPECT_TRUE(fs::exists(caches / "file__0.localstorage"));
    EXPECT_TRUE(test.log.contains("Restored: localStorage database"));
    EXPECT_TRUE(delegate->sent.empty());
    EXPECT_FALSE(test.log.contains("Invalid callback id received by sendPluginResult"));

    // The reset of a new page's document restores nothing: by then the page
    // may have read its storage.
    fs::remove(caches / "file__0.localstorage");
    TRLPostWebViewNotification(test.notifications, TRLPluginResetNotification, webView);
    EXPECT_FALSE(fs::exists(caches / "file__0.localstorage"));

    plugin->restore(command("restore", "LS2"));
    ASSERT_EQ(delegate->sent.size(), 1u);
    EXPECT_EQ(delegate->sent[0].message, "Restored: localStorage database");
    EXPECT_EQ(delegate->sent[0].callbackId, "LS2");
}

// A newer copy that is not a whole database never replaces the good one: a
// damaged backup is set aside (named in the log) and the live database
// stays; a damaged live database is not backed up over the good backup.
TEST_F(LocalStoragePlugin, DamagedCopiesNeverReplaceGoodData)
{
    const fs::path live = caches / "file__0.localstorage";
    const fs::path saved = backups / "localstorage.appdata.db";
    auto writeDamaged = [](const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    auto markerOf = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return platform::databaseMarker(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    };
    std::string torn = platform::databaseBytes("torn");
    torn.resize(torn.size() / 2 + 100); // a whole header, half its pages
    for (const std::string& damage : { std::string("\x13\x37 random bytes, no database"), torn }) {
        writeAgedFile(live, "live", 100);
        writeDamaged(saved, damage);
        plugin->restore(command("restore"));
        EXPECT_EQ(markerOf(live), "live");
        EXPECT_FALSE(fs::exists(saved));
        EXPECT_TRUE(fs::exists(backups / "localstorage.appdata.db.unreadable"));
        EXPECT_TRUE(test.log.containsSubstring("The localStorage database at '" + saved.string() + "' is damaged ("));
        ASSERT_FALSE(delegate->sent.empty());
        EXPECT_EQ(delegate->sent[0].status, TRLPluginResultStatusError);
        delegate->sent.clear();

        writeAgedFile(saved, "saved", 100);
        writeDamaged(live, damage);
        plugin->backup(command("backup"));
        EXPECT_EQ(markerOf(saved), "saved");
        EXPECT_EQ(markerOf(live), damage) << "the engine's own file stays";
        EXPECT_TRUE(test.log.containsSubstring("is damaged"));
        delegate->sent.clear();
        fs::remove_all(caches);
        fs::remove_all(backups);
        fs::create_directories(backups);
    }
}

TEST_F(LocalStoragePlugin, ActionsAndBackupType)
{
    EXPECT_TRUE(plugin->actions().find("backup"));
    EXPECT_TRUE(plugin->actions().find("restore"));
    ASSERT_EQ(plugin->backupInfo().size(), 4u);
    EXPECT_EQ(plugin->backupInfo()[1].original, caches / "Databases.db");
    char value[4];
    bool marked = ::getxattr(backups.c_str(), "user.trellis.skip-backup", value, sizeof value) == 1;
    EXPECT_TRUE(marked || test.log.containsSubstring("Error excluding Backups from backup"));

    delegate->settingsDictionary->setSetting("cloud", "BackupWebStorage");
    start();
    EXPECT_LT(::getxattr(backups.c_str(), "user.trellis.skip-backup", value, sizeof value), 0);
}

TEST_F(LocalStoragePlugin, ResignActiveBacksUpInABackgroundTask)
{
    writeAgedFile(caches / "Databases.db", "main", 10);
    test.notifications.post(platform::kApplicationWillResignActiveNotification);
    EXPECT_EQ(delegate->backgroundTasks, 1);
    ASSERT_EQ(test.application.expirationHandlers.size(), 1u);
    EXPECT_FALSE(fs::exists(backups / "websqlmain.appdata.db"));
    test.drainBackground();
    EXPECT_TRUE(fs::exists(backups / "websqlmain.appdata.db"));
    EXPECT_EQ(test.application.endedTasks, std::vector<platform::Application::BackgroundTaskId> { 1 });
    EXPECT_TRUE(delegate->sent.empty());

    // Expiry after the task ended logs, and ends nothing twice.
    test.application.expirationHandlers[0]();
    EXPECT_TRUE(test.log.contains("Background task to backup WebSQL/LocalStorage expired."));
    EXPECT_EQ(test.application.endedTasks.size(), 1u);

    // Terminating backs up the same way; a plugin gone before its task runs does nothing.
    writeAgedFile(caches / "file__0.localstorage", "ls", 5);
    test.notifications.post(platform::kApplicationWillTerminateNotification);
    plugin.reset();
    test.drainBackground();
    EXPECT_FALSE(fs::exists(backups / "localstorage.appdata.db"));
    EXPECT_EQ(test.application.endedTasks.size(), 2u);
}

TEST_F(LocalStoragePlugin, NoMultitaskingNoBackup)
{
    test.device.multitasking = std::nullopt;
    writeAgedFile(caches / "Databases.db", "main", 10);
    plugin->onResignActive();
    test.drainBackground();
    EXPECT_FALSE(fs::exists(backups / "websqlmain.appdata.db"));
    EXPECT_TRUE(test.application.expirationHandlers.empty());
}

TEST_F(LocalStoragePluginExitingOnSuspend, BacksUpAtOnce)
{
    writeAgedFile(caches / "Databases.db", "main", 10);
    plugin->onResignActive();
    EXPECT_TRUE(fs::exists(backups / "websqlmain.appdata.db"));
    EXPECT_EQ(delegate->backgroundTasks, 0);
    EXPECT_TRUE(test.application.expirationHandlers.empty());
}
