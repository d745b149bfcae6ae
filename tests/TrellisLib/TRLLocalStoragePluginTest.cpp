// SPDX-License-Identifier: MIT
#include "TRLCommandDelegate.h"
#include "TRLLocalStorage.h"
#include "TRLRuntime.h"
#include "TRLSettings.h"
#include "support/TestDatabase.h"
#include "support/TestPlatform.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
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

    // Keeps only a reference to the test's queue, so that queue must outlive the delegate. The
    // fixture satisfies this by declaring `test` before `delegate`.
    explicit RecordingCommandDelegate(platform::WorkQueue& background)
        : m_background(background)
    {
    }

    // Resource lookups find nothing and no other plugin can be fetched, so the plugin under test
    // runs on its own.
    std::optional<fs::path> pathForResource(std::string_view) const override { return std::nullopt; }
    std::shared_ptr<TRLPlugin> getCommandInstance(std::string_view) override { return nullptr; }
    // Each result is appended in arrival order, so tests read `sent[0]` as the first report of a
    // call.
    void sendPluginResult(const TRLPluginResult& result, const std::optional<std::string>& callbackId) override
    {
        // A result without a message is recorded as an empty string. A command without a callback
        // id is recorded as nullopt, not dropped.
        sent.push_back({ result.status(), result.message() ? result.message()->get<std::string>() : "", callbackId });
    }
    void evalJs(const std::string&) override { }
    void evalJs(const std::string&, bool) override { }
    // Tasks are counted and queued, not run. They run only when the test drains the queue, so a
    // test can check the files both before and after.
    void runInBackground(platform::Task task) override
    {
        ++backgroundTasks;
        m_background.submit(std::move(task));
    }
    std::string userAgent() override { return {}; }
    // Every URL is accepted.
    bool URLIsWhitelisted(const platform::Url&) override { return true; }
    // Hands out the shared settings object. A test changes `BackupWebStorage` on it before calling
    // `start()` so the new plugin sees the value.
    std::shared_ptr<TRLSettings> settings() override { return settingsDictionary; }

    std::vector<Sent> sent;
    // Counts `runInBackground` calls; a direct backup leaves it at 0.
    int backgroundTasks { 0 };
    std::shared_ptr<TRLSettings> settingsDictionary = std::make_shared<TRLSettings>();

private:
    platform::WorkQueue& m_background;
};

// Adds `UIApplicationExitsOnSuspend` just after the first `<dict>` (6 is that tag's length). The
// minimal plist must contain `<dict>`, because a failed `find` makes `replace` throw
// `std::out_of_range`.
std::string infoPlist(bool exitsOnSuspend)
{
    std::string plist = platform::TestPlatform::minimalInfoPlist();
    if (exitsOnSuspend)
        plist.replace(plist.find("<dict>"), 6, "<dict>\n<key>UIApplicationExitsOnSuspend</key><true/>");
    return plist;
}

// Dates the file `age` seconds in the past, so relative ages decide which copy counts as newer.
// For example, a live file with age 10 is newer than a backup with age 20 but older than one with
// age 5.
void writeAgedFile(const fs::path& path, const std::string& contents, int age)
{
    fs::create_directories(path.parent_path());
    // Storage files are whole databases holding `contents`.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << platform::databaseBytes(contents);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
}

// Members are initialized in declaration order. `runtime`, `webView` and `delegate` all use
// `test`, so `test` must stay declared first.
class LocalStoragePlugin : public ::testing::Test {
protected:
    // Only the bundle's Info.plist differs between this fixture and the exiting-on-suspend
    // variant.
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
        // The backup type is set before the plugin exists, so `pluginInitialize` runs with
        // "local", where the live stores are under Library/Caches.
        delegate->settingsDictionary->setSetting("local", "BackupWebStorage");
        start();
    }

    // Each call builds a fresh plugin and drops the previous one. A test can therefore change
    // settings and call it again to see initialization under a new backup type.
    void start()
    {
        plugin = std::make_shared<TRLLocalStorage>(runtime, webView);
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }

    // Builds a command with an empty argument array. Passing nullopt as the callback id gives a
    // command that expects no reply.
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

// The damaged localStorage file is written without an age, so it is newer than everything else.
TEST_F(LocalStoragePlugin, BackupReportsEachCopiedItem)
{
    // The first item is damaged inside (its pages, not its header): it is
    // never newer than its backup, and is logged, not copied; the items after
    // it still report.
    std::string damaged = platform::databaseBytes("damaged");
    // Keeps the first 4096 bytes and overwrites the rest, so the file still starts like a database
    // but its later pages are garbage.
    std::fill(damaged.begin() + 4096, damaged.end(), '\x13');
    fs::create_directories(caches);
    std::ofstream(caches / "file__0.localstorage", std::ios::binary) << damaged;
    // `Databases.db` has no backup at all, and `db1` (10 s old) is newer than its backup (20 s
    // old). Both should therefore be copied.
    writeAgedFile(caches / "Databases.db", "main", 10);
    writeAgedFile(caches / "file__0/db1", "db1", 10);
    writeAgedFile(backups / "websqldbs.appdata.db/db1", "older db1", 20);

    plugin->backup(command("backup"));

    // Exactly two reports: the damaged localStorage item sends none, and the two items after it
    // each send one.
    ASSERT_EQ(delegate->sent.size(), 2u);
    EXPECT_TRUE(test.log.containsSubstring(
        "The localStorage database at '" + (caches / "file__0.localstorage").string() + "' is damaged ("));
    EXPECT_FALSE(fs::exists(backups / "localstorage.appdata.db"));
    EXPECT_EQ(delegate->sent[0].status, TRLPluginResultStatusOK);
    EXPECT_EQ(delegate->sent[0].message, "Backed up: websql main database");
    EXPECT_EQ(delegate->sent[1].message, "Backed up: websql databases");
    // Each report carries the callback id of the command that started the backup.
    for (const auto& sent : delegate->sent)
        EXPECT_EQ(sent.callbackId, "LS1");
    EXPECT_TRUE(test.log.contains("Backed up: websql main database"));
    std::ifstream copied(backups / "websqldbs.appdata.db/db1", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>());
    // The marker read back is "db1", not "older db1", so the live copy replaced the older backup.
    EXPECT_EQ(platform::databaseMarker(text), "db1");

    // Nothing newer now: nothing copied, nothing reported.
    delegate->sent.clear();
    // With the damaged file gone, every remaining live file is no newer than its backup, so a
    // second backup reports nothing.
    fs::remove(caches / "file__0.localstorage");
    plugin->backup(command("backup"));
    EXPECT_TRUE(delegate->sent.empty());
}

// Without a callback id the copy still happens, but neither a report nor the "Backed up" log line
// appears.
TEST_F(LocalStoragePlugin, BackupWithoutCallbackIdReportsNothing)
{
    writeAgedFile(caches / "Databases.db", "main", 10);
    plugin->backup(command("backup", std::nullopt));
    EXPECT_TRUE(fs::exists(backups / "websqlmain.appdata.db"));
    EXPECT_TRUE(delegate->sent.empty());
    EXPECT_FALSE(test.log.contains("Backed up: websql main database"));
}

// Restoring during a page load has no command behind it. It logs the restore, sends no result, and
// does not log an invalid callback id.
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
    // The live file was just removed, yet the reset notification does not bring it back from the
    // backup.
    TRLPostWebViewNotification(test.notifications, TRLPluginResetNotification, webView);
    EXPECT_FALSE(fs::exists(caches / "file__0.localstorage"));

    // An explicit restore still works after that and reports to its own callback id.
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
    // Writes raw bytes with no date change, so the damaged copy is dated now and newer than the
    // good one.
    auto writeDamaged = [](const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    // Reads a whole file and returns the marker `databaseMarker` finds in its bytes.
    auto markerOf = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return platform::databaseMarker(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    };
    std::string torn = platform::databaseBytes("torn");
    // Keeps the header and roughly half the pages. For example, a 16384-byte database becomes 8292
    // bytes.
    torn.resize(torn.size() / 2 + 100); // a whole header, half its pages
    // Both kinds of damage run through the same two halves: a damaged newer backup during restore,
    // then a damaged newer live file during backup.
    for (const std::string& damage : { std::string("\x13\x37 random bytes, no database"), torn }) {
        // The live store is 100 s old and the damaged backup is dated now. Going by dates alone,
        // restore would pick the damaged one.
        writeAgedFile(live, "live", 100);
        writeDamaged(saved, damage);
        plugin->restore(command("restore"));
        EXPECT_EQ(markerOf(live), "live");
        EXPECT_FALSE(fs::exists(saved));
        // The damaged backup is renamed with a `.unreadable` suffix rather than deleted.
        EXPECT_TRUE(fs::exists(backups / "localstorage.appdata.db.unreadable"));
        EXPECT_TRUE(test.log.containsSubstring("The localStorage database at '" + saved.string() + "' is damaged ("));
        ASSERT_FALSE(delegate->sent.empty());
        // At least one result is sent, and the first one is an error.
        EXPECT_EQ(delegate->sent[0].status, TRLPluginResultStatusError);
        delegate->sent.clear();

        // Roles are reversed: the good backup is 100 s old and the damaged live file is newer.
        writeAgedFile(saved, "saved", 100);
        writeDamaged(live, damage);
        plugin->backup(command("backup"));
        EXPECT_EQ(markerOf(saved), "saved");
        // The backup's marker is unchanged, and the live file still holds exactly the bytes that
        // were written.
        EXPECT_EQ(markerOf(live), damage) << "the engine's own file stays";
        EXPECT_TRUE(test.log.containsSubstring("is damaged"));
        delegate->sent.clear();
        // Clears both places and recreates an empty Backups folder, so the second kind of damage
        // starts from the same state.
        fs::remove_all(caches);
        fs::remove_all(backups);
        fs::create_directories(backups);
    }
}

TEST_F(LocalStoragePlugin, ActionsAndBackupType)
{
    EXPECT_TRUE(plugin->actions().find("backup"));
    EXPECT_TRUE(plugin->actions().find("restore"));
    // Four stores are backed up; the second pairs Library/Caches/Databases.db with its backup.
    ASSERT_EQ(plugin->backupInfo().size(), 4u);
    EXPECT_EQ(plugin->backupInfo()[1].original, caches / "Databases.db");
    char value[4];
    // `getxattr` returns the attribute's size, so 1 means the one-byte skip-backup mark is
    // present. A logged exclusion error is accepted in its place.
    bool marked = ::getxattr(backups.c_str(), "user.trellis.skip-backup", value, sizeof value) == 1;
    EXPECT_TRUE(marked || test.log.containsSubstring("Error excluding Backups from backup"));

    // After restarting with "cloud", reading the mark fails (a negative return), so the Backups
    // folder is no longer excluded.
    delegate->settingsDictionary->setSetting("cloud", "BackupWebStorage");
    start();
    EXPECT_LT(::getxattr(backups.c_str(), "user.trellis.skip-backup", value, sizeof value), 0);
}

TEST_F(LocalStoragePlugin, ResignActiveBacksUpInABackgroundTask)
{
    writeAgedFile(caches / "Databases.db", "main", 10);
    // Resigning active queues one background task and registers one expiration handler, but copies
    // nothing yet.
    test.notifications.post(platform::kApplicationWillResignActiveNotification);
    EXPECT_EQ(delegate->backgroundTasks, 1);
    ASSERT_EQ(test.application.expirationHandlers.size(), 1u);
    EXPECT_FALSE(fs::exists(backups / "websqlmain.appdata.db"));
    test.drainBackground();
    EXPECT_TRUE(fs::exists(backups / "websqlmain.appdata.db"));
    // Draining the queue runs the copy and ends background task id 1, with no result sent.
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
    // With no multitasking value, resigning active neither copies nor registers an expiration
    // handler.
    test.device.multitasking = std::nullopt;
    writeAgedFile(caches / "Databases.db", "main", 10);
    plugin->onResignActive();
    test.drainBackground();
    EXPECT_FALSE(fs::exists(backups / "websqlmain.appdata.db"));
    EXPECT_TRUE(test.application.expirationHandlers.empty());
}

// When the app exits on suspend, the copy happens during `onResignActive` itself, with no
// background task or handler.
TEST_F(LocalStoragePluginExitingOnSuspend, BacksUpAtOnce)
{
    writeAgedFile(caches / "Databases.db", "main", 10);
    plugin->onResignActive();
    EXPECT_TRUE(fs::exists(backups / "websqlmain.appdata.db"));
    EXPECT_EQ(delegate->backgroundTasks, 0);
    EXPECT_TRUE(test.application.expirationHandlers.empty());
}

// --- Every store through a start and an end -----------------------------------

namespace {

// The order must match the `states` names in `describe`, which index by enumerator value.
enum class State { Absent, Good, HotJournal, Log, Damaged, DamagedInside, Empty, Folder, HalfMade, Future };
enum class Place { Live, Old, Backup };

// One row of the table: a backup type, a kind of store, and the state of that store in one place.
struct TableCase {
    const char* type; // "BackupWebStorage"
    bool indexedDB; // a database inside the IndexedDB folder, else the localStorage database
    Place place; // where the store in `state` is
    State state;
};

// Indexes the name arrays by enum value, so a new enumerator needs a name at the same position.
// For example: "local localStorage backup: hot journal".
std::string describe(const TableCase& c)
{
    static const char* states[] = { "absent", "good", "hot journal", "log", "damaged", "damaged inside", "empty",
        "folder", "half-made", "future" };
    static const char* places[] = { "live", "old location", "backup" };
    return fmt::format("{} {} {}: {}", c.type, c.indexedDB ? "IndexedDB" : "localStorage",
        places[static_cast<int>(c.place)], states[static_cast<int>(c.state)]);
}

// The three places of a store for a backup type.
struct Places {
    fs::path live, old, backup;
    // Any value other than Live or Old yields the backup path.
    fs::path at(Place place) const { return place == Place::Live ? live : place == Place::Old ? old : backup; }
};

// "cloud" keeps live stores in WebKit/LocalStorage with Caches as the old place, and "local" swaps
// them. localStorage is one file, while IndexedDB is a database nested below an `IndexedDB`
// folder.
Places placesOf(const platform::AppFolders& folders, std::string_view type, bool indexedDB)
{
    const fs::path webkit = folders.library() / "WebKit/LocalStorage";
    const fs::path caches = folders.library() / "Caches";
    const fs::path backups = folders.documents() / "Backups";
    const fs::path live = type == "cloud" ? webkit : caches;
    const fs::path old = type == "cloud" ? caches : webkit;
    if (!indexedDB)
        return { live / "file__0.localstorage", old / "file__0.localstorage", backups / "localstorage.appdata.db" };
    const fs::path database = "v1/http_localhost_0/IndexedDB.sqlite3";
    return { live / "IndexedDB" / database, old / "IndexedDB" / database, backups / "indexeddb.appdata.db" / database };
}

// Dates the main file and any `-journal` or `-wal` file beside it, so the whole store looks one
// age.
void setDate(const fs::path& path, fs::file_time_type date)
{
    for (const char* suffix : { "", "-journal", "-wal" }) {
        const fs::path file = path.string() + suffix;
        if (fs::exists(file))
            fs::last_write_time(file, date);
    }
}

// A store in `state` holding `marker`: an IndexedDB database as the engine
// made it (`engine`), else a plain one.
void makeState(const fs::path& path, State state, const std::string& marker, fs::file_time_type date, bool engine)
{
    fs::create_directories(path.parent_path());
    // Engine-made databases are cached by marker across all cases, so each one is generated only
    // once.
    static std::map<std::string, std::string> engineBytes;
    auto engineDatabase = [&](const std::string& text) -> const std::string& {
        auto [found, added] = engineBytes.try_emplace(text);
        if (added)
            found->second = platform::engineIndexedDBBytes(text);
        return found->second;
    };
    // "before" is the committed content under the journal and log states; a plain store uses an
    // empty base.
    const std::string base = engine ? engineDatabase("before") : std::string();
    const std::string whole = engine ? engineDatabase(marker) : platform::databaseBytes(marker);
    switch (state) {
    case State::Absent:
        // An absent store returns before dating, since nothing exists at the path.
        return;
    case State::Good:
    // Future has the same bytes as Good; only its date, set later, differs.
    case State::Future:
        std::ofstream(path, std::ios::binary) << whole;
        break;
    case State::HotJournal:
        platform::crashInsideTransaction(path, marker, base);
        break;
    case State::Log:
        platform::writeStoreWithLog(path, marker, base);
        break;
    case State::Damaged:
        std::ofstream(path, std::ios::binary) << "\x13\x37 random bytes, no database";
        break;
    // The first 4096 bytes stay and every later byte becomes 0x5a, so the size is unchanged. This
    // requires `whole` to be longer than 4096 bytes.
    case State::DamagedInside:
        // Its header whole, its pages after the first overwritten.
        std::ofstream(path, std::ios::binary) << whole.substr(0, 4096) << std::string(whole.size() - 4096, '\x5a');
        break;
    case State::Empty:
        std::ofstream(path, std::ios::binary).flush();
        break;
    case State::Folder:
        // A directory stands where the store file should be, and it is not empty.
        fs::create_directories(path / "inside");
        break;
    // The store itself is absent. A hidden sibling folder with a `.trellis-new-` name holds a
    // database, and it returns undated.
    case State::HalfMade: {
        const fs::path half = path.parent_path() / ("." + path.filename().string() + ".trellis-new-0123456789abcdef");
        fs::create_directories(half);
        std::ofstream(half / path.filename(), std::ios::binary) << platform::databaseBytes("half");
        return;
    }
    }
    setDate(path, date);
}

// The page writes to its store (as the engine does: in place, dated now).
void pageWrites(const fs::path& live, const std::string& marker)
{
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(live.c_str(), &database), SQLITE_OK);
    // Changes the marker in place through SQLite, so the store keeps its path and gets the current
    // date.
    EXPECT_EQ(sqlite3_exec(database, ("UPDATE marker SET text = '" + marker + "'").c_str(), nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(database);
    sqlite3_close(database);
}

// Whether anything below the data folder is a half-made copy.
std::vector<std::string> halfMadeCopies(const fs::path& root)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().find(".trellis-new-") != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

// Uses the error_code overload, so a missing parent folder gives false instead of throwing.
bool setAsideBeside(const fs::path& path)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path.parent_path(), error)) {
        if (entry.path().filename().string().starts_with(path.filename().string() + ".unreadable"))
            return true;
    }
    return false;
}

} // namespace

// Each store in each place and state, with a good older store in another
// place (IndexedDB databases as the engine makes them): after a start the
// page sees the newest good data, judged whole by SQLite (a store damaged
// inside, its header whole, never wins); what is damaged or no store is set
// aside, never copied over good data nor removed; no
// half-made copy stays; and what the page then writes survives the end and
// the next start, whatever the dates said before (a clock that went back).
//
// One test per backup type and kind of store (each with its own time limit).
struct StoreKind {
    const char* type;
    bool indexedDB;
};
// Lets gtest print a parameter as, for example, "cloud IndexedDB" in failure messages.
void PrintTo(const StoreKind& kind, std::ostream* out)
{
    *out << kind.type << (kind.indexedDB ? " IndexedDB" : " localStorage");
}
class WebStorageTable : public ::testing::TestWithParam<StoreKind> { };
TEST_P(WebStorageTable, TheNewestGoodDataIsKeptAndNothingGoodIsDeleted)
{
    const State states[] = { State::Absent, State::Good, State::HotJournal, State::Log, State::Damaged,
        State::DamagedInside, State::Empty, State::Folder, State::HalfMade, State::Future };
    // Each instantiation runs 3 places × 10 states = 30 cases.
    const auto [type, indexedDB] = GetParam();
    std::vector<TableCase> cases;
    for (Place place : { Place::Live, Place::Old, Place::Backup })
        for (State state : states)
            cases.push_back({ type, indexedDB, place, state });

    // One reference time for all cases, so "2 hours ago" and "1 hour ago" keep the same order.
    const auto now = fs::file_time_type::clock::now();
    // The result's part count rises whenever a failure is added, which lets each case detect its
    // own failures.
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    std::vector<std::string> failed;
    for (const TableCase& c : cases) {
        SCOPED_TRACE(describe(c));
        const int partsBefore = result.total_part_count();
        // A fresh platform for each case, so files and log lines from one case never reach the
        // next.
        platform::TestPlatform test;
        TRLRuntime runtime { test.platform() };
        const bool local = std::string_view(c.type) == "local";
        const Places places = placesOf(test.folders, c.type, c.indexedDB);
        // The good older store: in the live place, or, when the case's
        // store is live, where a start takes it from.
        const Place witnessPlace = c.place != Place::Live ? Place::Live : local ? Place::Backup : Place::Old;
        makeState(places.at(witnessPlace), State::Good, "older", now - std::chrono::hours(2), c.indexedDB);
        makeState(places.at(c.place), c.state, "newest",
            c.state == State::Future ? now + std::chrono::hours(24 * 400) : now - std::chrono::hours(1), c.indexedDB);
        // These states hold a readable "newest" store that must win over the 2-hour-old "older"
        // one. Any other state must leave "older" live.
        const bool caseIsGood = c.state == State::Good || c.state == State::HotJournal || c.state == State::Log
            || c.state == State::Future;

        auto delegate = std::make_shared<RecordingCommandDelegate>(test.backgroundQueue);
        delegate->settingsDictionary->setSetting(c.type, "BackupWebStorage");
        std::shared_ptr<platform::WebView> webView = test.webEngine.createWebView({});
        auto startRun = [&] {
            std::shared_ptr<TRLLocalStorage> plugin;
            // Location fixup runs on each start for both types and must report nothing. Only
            // "local" builds a plugin, which restores during `pageLoadWillStart`.
            EXPECT_EQ(TRLLocalStorage::fixupDatabaseLocationsWithBackupType(c.type, runtime), std::nullopt);
            if (local) {
                plugin = std::make_shared<TRLLocalStorage>(runtime, webView);
                plugin->setCommandDelegate(delegate);
                plugin->pluginInitialize();
                plugin->pageLoadWillStart();
            }
            return plugin;
        };

        auto plugin = startRun();
        // The log's line count is streamed with any failure to help locate the case.
        EXPECT_EQ(platform::storeMarker(places.live), caseIsGood ? "newest" : "older") << test.log.lines().size();
        EXPECT_EQ(halfMadeCopies(test.folders.home()), std::vector<std::string> {});
        // A damaged, damaged-inside or folder store must be renamed beside its place; this is
        // checked for localStorage only.
        if (!c.indexedDB
            && (c.state == State::Damaged || c.state == State::DamagedInside || c.state == State::Folder)) {
            EXPECT_TRUE(setAsideBeside(places.at(c.place))) << "set aside, not removed";
        }

        // The page's write is dated now, which can be older than a Future store elsewhere.
        pageWrites(places.live, "written");
        // Only "local" has a plugin, and it backs up through the overload that takes no command.
        if (plugin)
            plugin->backup();
        plugin.reset();
        if (local) {
            EXPECT_EQ(platform::storeMarker(places.backup), "written");
        }

        // A second start must keep the page's write, whatever the dates of the other places said.
        plugin = startRun();
        EXPECT_EQ(platform::storeMarker(places.live), "written") << "the run's writes were lost";
        // Only the first failing case dumps its log lines, so one failure is enough to read
        // without flooding the output.
        if (result.total_part_count() > partsBefore) {
            failed.push_back(describe(c));
            if (failed.size() == 1) {
                for (const std::string& line : test.log.lines())
                    ADD_FAILURE() << line;
            }
        }
    }
    // The summary lists every failing case by its `describe` name.
    EXPECT_EQ(failed, std::vector<std::string> {}) << failed.size() << " of " << cases.size() << " cases failed";
}
INSTANTIATE_TEST_SUITE_P(Stores, WebStorageTable,
    ::testing::Values(StoreKind { "local", false }, StoreKind { "local", true }, StoreKind { "cloud", false },
        StoreKind { "cloud", true }),
    [](const ::testing::TestParamInfo<StoreKind>& info) {
        // Forms the suffix of each test name, for example "cloudLocalStorage".
        return std::string(info.param.type) + (info.param.indexedDB ? "IndexedDB" : "LocalStorage");
    });
