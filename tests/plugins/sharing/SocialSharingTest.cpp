// SPDX-License-Identifier: MIT
#include "plugins/sharing/SocialSharing.h"

#include "TRLCommandDelegate.h"
#include "TRLJSON.h"
#include "TRLRuntime.h"
#include "platform/services/SharingServices.h"
#include "platform/ui/Image.h"
#include "support/BridgeHost.h"
#include "support/TestPlatform.h"

#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace trellis;
namespace fs = std::filesystem;

namespace {

// Builds a width-by-height RGBA image with every byte set to 200 and returns its PNG encoding as
// raw bytes. Every image fixture and canned image download uses it, so any source the plugin
// decodes as an image carries these bytes.
std::string pngBytes(int width = 2, int height = 2)
{
    // Widening to size_t before multiplying keeps the byte count out of int arithmetic; the
    // default 2x2 gives 2 * 2 * 4 = 16 bytes of pixel data.
    auto image = platform::Image::fromPixels(width, height, Bytes(static_cast<std::size_t>(width) * height * 4, 200));
    auto png = image->pngData();
    // Copies the PNG buffer into a std::string so the same bytes can be written to files,
    // base64-encoded and compared with readFile results.
    return std::string(png->begin(), png->end());
}

std::string base64(const std::string& bytes)
{
    // The encoder takes unsigned bytes, so the string's chars are reinterpreted in place rather
    // than copied.
    return TRLBase64EncodeBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// An inline image source that needs neither a file nor a download; tests pass it wherever a source
// must decode as an image without I/O.
std::string pngDataUri()
{
    return "data:image/png;base64," + base64(pngBytes());
}

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string, so
// callers compare contents rather than checking for errors.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the declaration from being parsed as a
    // function declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates any missing parent folders first, so fixtures can be placed in folders the test platform
// has not made yet.
void writeFile(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the next fixture step; trunc replaces earlier contents.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Records every answer, from any thread; background tasks go to the test's queue.
class RecordingCommandDelegate final : public TRLCommandDelegate {
public:
    // One recorded answer. The message is a default Value when the result carried none, so tests
    // can compare it with kNull.
    struct Sent {
        std::optional<std::string> callbackId;
        int status;
        Value message;
    };

    // Holds the queue by reference, so the queue must outlive the delegate; the fixture passes its
    // test platform's background queue.
    explicit RecordingCommandDelegate(platform::WorkQueue& background)
        : m_background(background)
    {
    }

    // No resources, no other plugins and no settings: only answers and background work are real in
    // this delegate.
    std::optional<fs::path> pathForResource(std::string_view) const override { return std::nullopt; }
    std::shared_ptr<TRLPlugin> getCommandInstance(std::string_view) override { return nullptr; }
    // Composer, message and photo album completions may answer from another thread, so every
    // access to the record goes through the mutex.
    void sendPluginResult(const TRLPluginResult& result, const std::optional<std::string>& callbackId) override
    {
        std::lock_guard lock(m_mutex);
        m_sent.push_back({ callbackId, result.status(), result.message().value_or(Value()) });
    }
    void evalJs(const std::string&) override { }
    void evalJs(const std::string&, bool) override { }
    // Background work waits on the test platform's queue and runs only when a test settles or
    // drains it, which lets tests observe the state before and after downloads.
    void runInBackground(platform::Task task) override { m_background.submit(std::move(task)); }
    std::string userAgent() override { return {}; }
    // Every URL passes the whitelist, so no source in these tests is refused for that reason.
    bool URLIsWhitelisted(const platform::Url&) override { return true; }
    std::shared_ptr<TRLSettings> settings() override { return nullptr; }

    // Returns a copy and leaves the record in place; takeSent below empties it instead.
    std::vector<Sent> sent() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    std::vector<Sent> takeSent()
    {
        std::lock_guard lock(m_mutex);
        // Swaps in an empty vector and returns the old one in a single locked step, so an answer
        // arriving from another thread is either taken now or kept for the next call.
        return std::exchange(m_sent, {});
    }

private:
    platform::WorkQueue& m_background;
    // Mutable so the const sent() can lock it.
    mutable std::mutex m_mutex;
    std::vector<Sent> m_sent;
};

// The bundle's Info.plist, which lists two activity types under SocialSharingExcludeActivities;
// the share sheet test expects exactly these, in this order, as the request's excluded activities.
constexpr const char* kExcludingInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>SocialSharingExcludeActivities</key>
    <array>
        <string>com.apple.UIKit.activity.Mail</string>
        <string>com.apple.UIKit.activity.Print</string>
    </array>
</dict>
</plist>
)";

// The plugin on the test platform with every sharing service as a double,
// answering into a recording command delegate. The bundle has www/img.png,
// www/doc.pdf and an Info.plist that excludes two activities.
class SharingTest : public ::testing::Test {
protected:
    // Installs the sharing doubles before any action runs, then wires the plugin to the recording
    // delegate and creates the canned downloads and files. URLs without an answer here, such as
    // missing.png, act as failing downloads.
    SharingTest()
    {
        // The plugin reaches every sharing service through this platform pointer; tests set it to
        // null to stand for a platform without them.
        test.platform().sharing = &services;
        // Canopen checks for the whatsapp and https schemes succeed; other schemes, such as fb,
        // must be added by a test.
        test.application.openableSchemes = { "whatsapp", "https" };
        plugin->setCommandDelegate(delegate);
        fakes.downloads.setAnswer("http://example.test/p.png", { pngBytes(), std::nullopt });
        fakes.downloads.setAnswer("https://example.test/p.png", { pngBytes(), std::nullopt });
        fakes.downloads.setAnswer("http://example.test/text", { "hello", std::nullopt });
        fakes.downloads.setAnswer("http://example.test/dir/report.pdf?x=1", { "%PDF-1", std::nullopt });
        // The files below give getImage and getFile a source in each allowed folder, a name with a
        // space for percent-unescaping, and a file outside those folders.
        writeFile(documents() / "pic.png", pngBytes());
        writeFile(documents() / "a b.png", pngBytes());
        writeFile(documents() / "notes.txt", "some notes");
        writeFile(temporary() / "t.png", pngBytes());
        writeFile(outside() / "secret.png", pngBytes());
        // link.png sits inside Documents but points to the outside file, so confinement must
        // follow links rather than only check the spelled path.
        fs::create_symlink(outside() / "secret.png", documents() / "link.png");
    }

    // Starts from the platform's default bundle and overrides Info.plist and adds the two www
    // files; it is called from the member initializer of test, before the fixture itself is built.
    static platform::TestPlatform::Files bundleFiles()
    {
        auto files = platform::TestPlatform::defaultBundleFiles();
        files["Info.plist"] = kExcludingInfoPlist;
        files["www/img.png"] = pngBytes();
        files["www/doc.pdf"] = "%PDF-1.4";
        return files;
    }

    fs::path documents() const { return test.folders.documents(); }
    fs::path temporary() const { return test.folders.temporary(); }
    fs::path outside() const { return test.temporaryRoot() / "outside"; }
    // Canonical, so comparisons match the resolved paths that getFile returns for www sources.
    fs::path www() const { return fs::canonical(test.bundle.path() / "www"); }

    TRLInvokedUrlCommand command(const std::string& action, Value arguments)
    {
        // The pre-increment makes ids SocialSharing1, SocialSharing2 and so on, unique per
        // fixture, so each answer can be matched to its command.
        return TRLInvokedUrlCommand(std::move(arguments), "SocialSharing" + std::to_string(++m_ids), "SocialSharing", action);
    }
    // Runs the action (and the main-loop turns and background work it
    // starts, such as downloads); answers its callback id.
    std::string run(const std::string& action, Value arguments = Value::array())
    {
        auto cmd = command(action, std::move(arguments));
        // The action name must be in the table; the lookup result is dereferenced unchecked.
        const auto& table = plugin->actions();
        (*table.find(action))(*plugin, cmd);
        // Answers that only a later completion gives, such as the sheet's, are not produced here;
        // the test calls the recorded completion for those.
        test.settle();
        // Commands built by command() always carry an id, so the optional is read directly.
        return *cmd.callbackId();
    }
    // The one answer the delegate got since the last call.
    RecordingCommandDelegate::Sent onlyAnswer()
    {
        auto sent = delegate->takeSent();
        // Both no answer and more than one answer fail the expectation; with several answers the
        // first one is returned.
        EXPECT_EQ(sent.size(), 1u);
        // With no answer a placeholder with status -1 is returned, so the caller's checks fail
        // instead of reading an empty vector.
        return sent.empty() ? RecordingCommandDelegate::Sent { std::nullopt, -1, Value() } : sent.front();
    }

    // Members are built in declaration order and each later one uses earlier ones: runtime needs
    // the platform, services comes from fakes, the delegate uses the background queue, and the
    // plugin needs runtime and webView. Reordering them would hand a member an unbuilt object.
    platform::TestPlatform test { bundleFiles() };
    TRLRuntime runtime { test.platform() };
    platform::FakeSharingServices fakes;
    // The value the platform pointer refers to; the fakes behind it record each request and
    // completion for the tests to inspect and invoke.
    platform::SharingServices services = fakes.services();
    std::shared_ptr<RecordingCommandDelegate> delegate = std::make_shared<RecordingCommandDelegate>(test.backgroundQueue);
    // A scripted web view with a 320x480 frame for the plugin, which is built directly here rather
    // than through a host.
    std::shared_ptr<platform::ScriptedWebView> webView = platform::ScriptedWebView::create(
        test.mainLoop, test.defaults, platform::Rect { { 0, 0 }, { 320, 480 } }, "Scripted");
    std::shared_ptr<SocialSharing> plugin = std::make_shared<SocialSharing>(runtime, webView);

private:
    // Counter behind the callback ids; only command() touches it.
    int m_ids { 0 };
};

// A default Value, used wherever an argument is null or absent.
const Value kNull = Value();

// getImage picks a loader by how the source begins: lowercase http and https download, www/ reads
// the bundle, file URLs with no host or localhost and absolute paths read Documents or the
// temporary folder, and data URIs decode inline. Non-strings and anything resolving outside those
// places give null.
TEST_F(SharingTest, ImageSourcesByTheirBeginning)
{
    struct Case {
        Value source;
        bool image;
    };
    const std::string docs = documents().string();
    // The last case is a ten-character string with an embedded NUL after pic.png, which must be
    // refused rather than cut short at the NUL and read as pic.png.
    const Case cases[] = {
        { kNull, false },
        { 42, false },
        { "http://example.test/p.png", true },
        { "https://example.test/p.png", true },
        { "HTTPS://example.test/p.png", false }, // a relative path, not a web address
        { "http://example.test/text", false }, // fetched, no image
        { "http://example.test/missing.png", false },
        { "www/img.png", true },
        { "www/../Info.plist", false },
        { "www/missing.png", false },
        { "file://" + docs + "/pic.png", true },
        { "file://" + docs + "/a%20b.png", true }, // the URL's path is unescaped
        { "file://localhost" + docs + "/pic.png", true },
        { "file://elsewhere" + docs + "/pic.png", false },
        { pngDataUri(), true },
        { "data:text/plain,hello", false },
        { docs + "/pic.png", true },
        { temporary().string() + "/t.png", true },
        { "pic.png", false }, // relative
        { outside().string() + "/secret.png", false },
        { docs + "/link.png", false }, // a link pointing out
        { docs + "/../Documents/pic.png", false },
        { docs + std::string("/pic.png\0x", 10), false },
    };
    for (const auto& c : cases) {
        // Each case's source in JSON form is printed with any failure inside the loop.
        SCOPED_TRACE(c.source.dump());
        EXPECT_EQ(plugin->getImage(c.source) != nullptr, c.image);
    }
    const auto requested = fakes.downloads.requested();
    // An uppercase scheme must not even reach the downloader.
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "HTTPS://example.test/p.png"), 0);
}

// getFile gives www, file-URL and Documents sources their own path; web and data sources are
// stored into a SharingStoredFiles folder under temporary and named from the URL's last path
// component without its query, or as file. plus the media subtype. Percent-escapes in non-base64
// data URIs are decoded.
TEST_F(SharingTest, FileSourcesAreConfinedAndWebAndDataSourcesStored)
{
    const std::string docs = documents().string();
    // Each SharingStoredFiles keeps its files in one subfolder of the root it is given, which is
    // why stored paths are checked two levels up.
    SharingStoredFiles files(temporary());
    struct Case {
        std::string source;
        std::optional<fs::path> path; // none: no file; empty: a stored file
        std::string storedName;
        std::string storedContents;
    };
    // The www case for a missing file still yields a path, since only the location is checked for
    // www sources.
    const Case cases[] = {
        { "www/doc.pdf", www() / "doc.pdf", "", "" },
        { "www/not-there.pdf", www() / "not-there.pdf", "", "" }, // no test that it exists
        { "file://" + docs + "/a%20b.png", documents() / "a b.png", "", "" },
        { "file:///" + docs.substr(1) + "/notes.txt", documents() / "notes.txt", "", "" },
        { docs + "/notes.txt", documents() / "notes.txt", "", "" },
        { "assets-library://asset/asset.PNG?id=1&ext=PNG", std::nullopt, "", "" },
        { "/etc/passwd", std::nullopt, "", "" },
        { "notes.txt", std::nullopt, "", "" },
        { "http://example.test/dir/", std::nullopt, "", "" }, // no name: not even fetched
        { "http://example.test/missing.pdf", std::nullopt, "", "" },
        { "http://example.test/dir/report.pdf?x=1", fs::path(), "report.pdf", "%PDF-1" },
        { "data:application/pdf;base64,JVBERi0=", fs::path(), "file.pdf", "%PDF-" },
        { "data:text/plain,hello%20there", fs::path(), "file.plain", "hello there" },
        { "data:text/csv,a,b,c", fs::path(), "file.csv", "a,b,c" }, // the payload is all after the first comma
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto url = plugin->getFile(Value(c.source), files);
        // A source either yields a file URL in every case or none; ASSERT stops at the first
        // mismatch so the optional is never read empty.
        ASSERT_EQ(url.has_value(), c.path.has_value());
        if (!url)
            continue;
        ASSERT_TRUE(url->isFileUrl());
        // Sources with a given path must come back as exactly that path; an empty expected path
        // marks a stored file, checked below.
        if (!c.path->empty()) {
            EXPECT_EQ(url->filePath(), *c.path);
            continue;
        }
        EXPECT_EQ(url->filePath().filename(), c.storedName);
        // Stored files sit in a subfolder directly under temporary.
        EXPECT_EQ(url->filePath().parent_path().parent_path(), temporary());
        EXPECT_EQ(readFile(url->filePath()), c.storedContents);
    }
    const auto requested = fakes.downloads.requested();
    // A URL ending in a slash names no file, so getFile gives up before downloading.
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "http://example.test/dir/"), 0);
    // Four cases stored files: report.pdf and the three data URIs.
    ASSERT_EQ(files.files().size(), 4u);
    const auto folder = files.files().front().parent_path();
    // The mode is masked to its permission bits; 0700 means only the owner may read, write or
    // enter the folder.
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // removeAll deletes the folder itself, not just the files in it.
    files.removeAll();
    EXPECT_FALSE(fs::exists(folder));
}

// store(name, contents) returns the stored path, or nothing for an empty name, . or ..; it
// replaces slashes, backslashes and newlines with underscores and cuts names to 200 bytes at a
// UTF-8 character boundary.
TEST_F(SharingTest, StoredFileNamesAndFailures)
{
    SharingStoredFiles files(temporary());
    // Each refused name would otherwise name the folder itself or its parent.
    for (const char* refused : { "", ".", ".." })
        EXPECT_FALSE(files.store(refused, "x")) << refused;
    // In the last case 199 bytes plus the two-byte character make 201; a 200-byte cut would split
    // the character, so the cut backs off to 199.
    const struct {
        std::string name;
        std::string stored;
    } names[] = {
        { "../x", ".._x" },
        { "a\nb\\c", "a_b_c" },
        { std::string(300, 'n'), std::string(200, 'n') },
        { std::string(199, 'n') + "\xC3\xA9", std::string(199, 'n') }, // not cut inside a character
    };
    for (const auto& n : names) {
        auto path = files.store(n.name, "data");
        ASSERT_TRUE(path);
        EXPECT_EQ(path->filename(), n.stored);
    }
    // A second store of a name replaces the first.
    auto first = files.store("same", "one");
    auto second = files.store("same", "two");
    ASSERT_TRUE(first && second);
    // Storing a name again gives the same path, and the later contents win.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(readFile(*second), "two");
    // Every file of the action goes, whichever was stored first.
    const auto stored = files.files();
    {
        // A second instance on the same root keeps its own record; its removeAll deletes the file
        // it stored.
        SharingStoredFiles scoped(temporary());
        ASSERT_TRUE(scoped.store("gone-with-scope", "x"));
        EXPECT_TRUE(fs::exists(scoped.files().front()));
        // The path is copied out first, as the record is checked only through this copy after
        // removal.
        fs::path kept = scoped.files().front();
        scoped.removeAll();
        EXPECT_FALSE(fs::exists(kept));
    }
    files.removeAll();
    for (const auto& path : stored)
        EXPECT_FALSE(fs::exists(path));
}

// attachmentForEntry turns a mail attachment entry into a file name, an optional MIME type and the
// bytes. Data URIs are named attachment with the subtype as extension; base64:NAME//DATA entries
// take their name from before the double slash; files and web sources use their basename.
TEST_F(SharingTest, AttachmentRules)
{
    SharingStoredFiles files(temporary());
    struct Case {
        std::string entry;
        bool given;
        std::string fileName;
        std::optional<std::string> mimeType;
        std::string data;
    };
    // In the dir case the name is the last path part before the double slash, and an unknown
    // extension leaves the MIME type empty. A base64 entry with no double slash gives no
    // attachment at all.
    const Case cases[] = {
        { "data:image/png;base64,aGk=", true, "attachment.png", "image/png", "hi" },
        { "base64:report.pdf//JVBERi0=", true, "report.pdf", "application/pdf", "%PDF-" },
        { "base64:dir/base64:x.unknownext//aGk=", true, "x.unknownext", std::nullopt, "hi" },
        { "base64:report.pdf", false, "", std::nullopt, "" },
        { documents().string() + "/notes.txt", true, "notes.txt", "text/plain", "some notes" },
        { documents().string() + "/none.txt", false, "", std::nullopt, "" },
        { "http://example.test/dir/report.pdf?x=1", true, "report.pdf", "application/pdf", "%PDF-1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        auto attachment = plugin->attachmentForEntry(c.entry, files);
        ASSERT_EQ(attachment.has_value(), c.given);
        if (!attachment)
            continue;
        EXPECT_EQ(attachment->fileName, c.fileName);
        EXPECT_EQ(attachment->mimeType, c.mimeType);
        EXPECT_EQ(attachment->data, c.data);
    }
    EXPECT_EQ(SocialSharing::getBasenameFromAttachmentPath("base64:report.pdf//JVBE"), "report.pdf");
    // Only base64: entries are split, so an ordinary path containing a double slash comes back
    // unchanged.
    EXPECT_EQ(SocialSharing::getBasenameFromAttachmentPath("/some/path//x"), "/some/path//x");
    EXPECT_EQ(SocialSharing::getMimeTypeFromFileExtension("pdf"), "application/pdf");
    // The extension lookup ignores case; an empty, absent or unknown extension gives no type.
    EXPECT_EQ(SocialSharing::getMimeTypeFromFileExtension("PNG"), "image/png");
    EXPECT_EQ(SocialSharing::getMimeTypeFromFileExtension(""), std::nullopt);
    EXPECT_EQ(SocialSharing::getMimeTypeFromFileExtension(std::nullopt), std::nullopt);
    EXPECT_EQ(SocialSharing::getMimeTypeFromFileExtension("nosuchextension42"), std::nullopt);
}

// The availability actions answer once, synchronously. available answers status 1 with 1 or 0 and
// never the error status; the others answer status 1 with null, or 9 with not available.
TEST_F(SharingTest, AvailabilityAnswers)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string action;
        Value arguments;
        int status;
        Value message;
    };
    const auto notAvailable = Value("not available");
    // The way to check is read from the fifth argument, so the first four are padded with nulls.
    auto wayOf = [](Value w) { return Value { kNull, kNull, kNull, kNull, std::move(w) }; };
    // SMS and email names match in any case; whatsapp depends on the openable schemes; composer
    // ways must be a platform service type constant, so the plain name twitter fails even with
    // that composer set up.
    const Case cases[] = {
        { "sheet", [] {}, "available", Value::array(), 1, 1 },
        { "no sheet", [&] { fakes.shareSheet.available = false; }, "available", Value::array(), 1, 0 },
        { "mail", [] {}, "canShareViaEmail", Value::array(), 1, kNull },
        { "no mail", [&] { fakes.mail.canSend = false; }, "canShareViaEmail", Value::array(), 9, notAvailable },
        { "SMS in capitals", [] {}, "canShareVia", wayOf("SMS"), 1, kNull },
        { "no SMS", [&] { fakes.messages.canSend = false; }, "canShareVia", wayOf("sms"), 9, notAvailable },
        { "email", [] {}, "canShareVia", wayOf("eMail"), 1, kNull },
        { "whatsapp", [] {}, "canShareVia", wayOf("whatsapp"), 1, kNull },
        { "no whatsapp", [&] { test.application.openableSchemes.clear(); }, "canShareVia", wayOf("whatsapp"), 9,
            notAvailable },
        { "facebook set up", [&] { fakes.composers.availableTypes = { platform::kServiceTypeFacebook }; },
            "canShareVia", wayOf(platform::kServiceTypeFacebook), 1, kNull },
        { "facebook not set up", [] {}, "canShareVia", wayOf(platform::kServiceTypeFacebook), 9, notAvailable },
        { "a name, not a type", [&] { fakes.composers.availableTypes = { platform::kServiceTypeTwitter }; },
            "canShareVia", wayOf("twitter"), 9, notAvailable },
        { "null way", [] {}, "canShareVia", Value::array(), 9, notAvailable },
        { "number way", [] {}, "canShareVia", wayOf(5), 9, notAvailable },
        { "no services: no sheet", [&] { test.platform().sharing = nullptr; }, "available", Value::array(), 1, 0 },
        { "no services: no mail", [&] { test.platform().sharing = nullptr; }, "canShareViaEmail", Value::array(),
            9, notAvailable },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so every double is reset to available before each case's
        // setUp; doing it the other way round would undo the setup.
        fakes.shareSheet.available = true;
        fakes.mail.canSend = true;
        fakes.messages.canSend = true;
        fakes.composers.availableTypes.clear();
        // Only whatsapp stays openable, so the no whatsapp case needs just to clear the set.
        test.application.openableSchemes = { "whatsapp" };
        test.platform().sharing = &services;
        c.setUp();
        const auto id = run(c.action, c.arguments);
        const auto answer = onlyAnswer();
        EXPECT_EQ(answer.callbackId, id);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.message, c.message);
    }
}

// The sheet gets the message first, then one item per usable file in order, then the URL. The null
// file is skipped and the stored PDF becomes a file URL, giving five items. The subject comes from
// the second argument and exclusions from Info.plist.
TEST_F(SharingTest, ShareSheetItemsSubjectExclusionsAndAnswer)
{
    const auto id = run("share",
        Value { "look", "Subject", Value { pngDataUri(), "www/doc.pdf", kNull, "data:application/pdf;base64,JVBERi0=" },
            "https://example.test/page" });
    ASSERT_EQ(fakes.shareSheet.requests.size(), 1u);
    const auto& request = fakes.shareSheet.requests[0];
    using Kind = platform::ShareItem::Kind;
    ASSERT_EQ(request.items.size(), 5u);
    EXPECT_EQ(request.items[0].kind, Kind::Text);
    EXPECT_EQ(request.items[0].text, "look");
    EXPECT_EQ(request.items[1].kind, Kind::Image);
    EXPECT_EQ(request.items[2].kind, Kind::Url);
    EXPECT_EQ(request.items[2].url->filePath(), www() / "doc.pdf");
    EXPECT_EQ(request.items[3].kind, Kind::Url);
    const auto stored = request.items[3].url->filePath();
    EXPECT_EQ(stored.filename(), "file.pdf");
    EXPECT_TRUE(fs::exists(stored));
    EXPECT_EQ(request.items[4].url->absoluteString(), "https://example.test/page");
    EXPECT_EQ(request.subject, "Subject");
    EXPECT_EQ(request.excludedActivityTypes,
        (std::vector<std::string> { platform::kActivityTypeMail, "com.apple.UIKit.activity.Print" }));
    EXPECT_FALSE(request.sourceRect); // not a pad
    // The share answers only when the sheet's completion runs.
    EXPECT_TRUE(delegate->sent().empty());

    // The completion receives the chosen activity and whether it completed; the answer is status 1
    // with that flag.
    fakes.shareSheet.completions[0](platform::kActivityTypeCopyToPasteboard, true);
    auto answer = onlyAnswer();
    EXPECT_EQ(answer.callbackId, id);
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.message, true);
    EXPECT_FALSE(fs::exists(stored)); // the action's files go when it completes

    // A null message is the first item; no subject.
    run("share", Value { kNull });
    ASSERT_EQ(fakes.shareSheet.requests.size(), 2u);
    ASSERT_EQ(fakes.shareSheet.requests[1].items.size(), 1u);
    EXPECT_EQ(fakes.shareSheet.requests[1].items[0].kind, Kind::Null);
    EXPECT_FALSE(fakes.shareSheet.requests[1].subject);
    fakes.shareSheet.completions[1](std::nullopt, false);
    EXPECT_EQ(onlyAnswer().message, false);

    // A sheet that cannot be shown answers at once and keeps no files.
    fakes.shareSheet.refusePresentation = true;
    // Presentation fails, so the answer comes at once and the stored PDF is removed; the search
    // below walks all of temporary because the stored folder is unknown.
    run("share", Value { "x", kNull, Value { "data:application/pdf;base64,JVBERi0=" } });
    answer = onlyAnswer();
    EXPECT_EQ(answer.status, 9);
    EXPECT_EQ(answer.message, "not available");
    bool kept = false;
    for (const auto& entry : fs::recursive_directory_iterator(temporary()))
        kept = kept || entry.path().filename() == "file.pdf";
    EXPECT_FALSE(kept);
}

// While one sheet is showing, a second share is answered at once with status 9 and presents
// nothing; after the first completion answers its own command, sharing works again.
TEST_F(SharingTest, ASecondShareWhileTheWindowShowsIsToldSo)
{
    const auto first = run("share", Value { "one" });
    run("share", Value { "two" });
    auto answer = onlyAnswer();
    EXPECT_EQ(answer.status, 9);
    EXPECT_EQ(answer.message, "another share is showing");
    ASSERT_EQ(fakes.shareSheet.requests.size(), 1u);
    // Once it has closed, the next one shows.
    fakes.shareSheet.completions[0](std::nullopt, false);
    EXPECT_EQ(onlyAnswer().callbackId, first);
    run("share", Value { "three" });
    EXPECT_EQ(fakes.shareSheet.requests.size(), 2u);
}

// Files shared through the open-with activity stay on disk when that activity completes, since
// another application was given them; any other outcome removes them at completion. Kept files go
// when the plugin is destroyed.
TEST_F(SharingTest, FilesOpenedWithAnotherApplicationStayUntilThePluginGoes)
{
    const Value pdf = Value { "data:application/pdf;base64,JVBERi0=" };
    struct Case {
        std::optional<std::string> activity;
        bool completed;
        bool kept;
    };
    const Case cases[] = {
        { platform::kActivityTypeOpenWith, true, true }, // an application was started with it
        { platform::kActivityTypeOpenWith, false, false }, // the chooser closed without one
        { platform::kActivityTypeCopyToPasteboard, true, false },
        { std::nullopt, false, false },
    };
    std::vector<fs::path> kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activity.value_or("closed"));
        run("share", Value { "x", kNull, pdf });
        // The stored PDF is the last item of the latest request, after the message item.
        const auto stored = fakes.shareSheet.requests.back().items.back().url->filePath();
        ASSERT_TRUE(fs::exists(stored));
        fakes.shareSheet.completions.back()(c.activity, c.completed);
        EXPECT_EQ(onlyAnswer().message, c.completed);
        // Only completed open-with keeps the file; the chooser closing without an application
        // removes it like other outcomes.
        EXPECT_EQ(fs::exists(stored), c.kept);
        if (c.kept)
            kept.push_back(stored);
    }
    // At the latest when the app ends (its plugins go; the sheet has let go
    // of the completions it ran).
    fakes.shareSheet.completions.clear();
    // Destroying the plugin is what removes the kept files, so it must hold no reference left
    // elsewhere.
    plugin.reset();
    for (const auto& path : kept)
        EXPECT_FALSE(fs::exists(path)) << path;
}

// Web sources are downloaded on the background queue, each once, and the
// share sheet is made after they are in; the main thread never waits.
TEST_F(SharingTest, WebSourcesAreDownloadedInTheBackgroundBeforeTheSheetIsMade)
{
    using Kind = platform::ShareItem::Kind;
    // With a null URL the sheet holds three items: text, the downloaded PNG as an image, and the
    // downloaded text stored as a file.
    auto cmd = command("share", Value { "x", kNull, Value { "http://example.test/p.png", "http://example.test/text" }, kNull });
    (*plugin->actions().find("share"))(*plugin, cmd);
    // Only main-loop work runs here, so nothing is downloaded and no sheet is made until the
    // background queue runs.
    test.runUntilIdle();
    EXPECT_TRUE(fakes.downloads.requested().empty());
    EXPECT_TRUE(fakes.shareSheet.requests.empty());
    // Settling runs the downloads, then the main-loop step that builds the sheet.
    test.settle();
    ASSERT_EQ(fakes.shareSheet.requests.size(), 1u);
    const auto& items = fakes.shareSheet.requests[0].items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].kind, Kind::Image);
    EXPECT_EQ(items[2].kind, Kind::Url);
    // A web source that is no image is stored as a file with the downloaded body.
    EXPECT_EQ(readFile(items[2].url->filePath()), "hello");
    // Each URL is requested once even though the image one is tried as an image first.
    EXPECT_EQ(fakes.downloads.requested(),
        (std::vector<std::string> { "http://example.test/p.png", "http://example.test/text" }));
    fakes.shareSheet.completions.at(0)(std::nullopt, false);
    EXPECT_EQ(onlyAnswer().callbackId, cmd.callbackId());

    // The other ways wait for their web sources the same way.
    fakes.mail.canSend = true;
    // Each action has one web source: the mail's sixth argument, the SMS options' image key, and
    // the WhatsApp files.
    const std::pair<std::string, Value> others[] = {
        { "shareViaEmail", Value { "b", "s", kNull, kNull, kNull, Value { "http://example.test/text" } } },
        { "shareViaSMS", Value { Value { { "image", "http://example.test/p.png" } }, "1" } },
        { "shareViaWhatsApp", Value { "m", kNull, Value { "https://example.test/p.png" }, kNull } },
    };
    for (const auto& [action, arguments] : others) {
        SCOPED_TRACE(action);
        const auto before = fakes.downloads.requested().size();
        auto other = command(action, arguments);
        (*plugin->actions().find(action))(*plugin, other);
        test.runUntilIdle();
        // Running only the main loop starts no download for these actions either.
        EXPECT_EQ(fakes.downloads.requested().size(), before);
        test.settle();
        // Settling fetches exactly one new download per action.
        EXPECT_EQ(fakes.downloads.requested().size(), before + 1);
    }
    EXPECT_EQ(fakes.mail.requests.size(), 1u);
    EXPECT_EQ(fakes.messages.requests.size(), 1u);
}

TEST_F(SharingTest, SkippedFilesAreLoggedWithTheirCause)
{
    // Every file of the share and of the mail is refused: the window still
    // shows (the page's callers skip such sources), and the log says which
    // and why.
    fakes.mail.canSend = true;
    const std::string secret = (outside() / "secret.png").string();
    // All three files are refused: one outside the allowed folders, one not a string, and a URL
    // with no file name. The sheet still shows with just the message item.
    run("share", Value { "x", kNull, Value { secret, 42, "http://example.test/dir/" } });
    ASSERT_EQ(fakes.shareSheet.requests.size(), 1u);
    EXPECT_EQ(fakes.shareSheet.requests[0].items.size(), 1u);
    const auto& log = test.log;
    EXPECT_TRUE(log.contains("SocialSharing: refused the file " + secret
        + ": it is outside the app's www, Documents and temporary folders"));
    EXPECT_TRUE(log.contains("SocialSharing: skipped a file that is no text: 42"));
    EXPECT_TRUE(log.contains("SocialSharing: skipped http://example.test/dir/: the URL names no file"));
    EXPECT_TRUE(log.contains("SocialSharing: the share goes on without 3 of its 3 files"));

    // The mail's attachments fail in three ways: a file outside the allowed folders, a base64
    // entry without its separator, and a value that is not a string.
    run("shareViaEmail", Value { "body", "s", kNull, kNull, kNull, Value { secret, "base64:a.txt", true } });
    EXPECT_TRUE(log.contains("SocialSharing: skipped the attachment base64:a.txt: no \"//\" after its name"));
    EXPECT_TRUE(log.contains("SocialSharing: skipped an attachment that is no text: true"));
    EXPECT_TRUE(log.contains("SocialSharing: the mail goes on without 3 of its 3 attachments"));
}

// Composer actions present the composer first and decide the answer when its completion runs: a
// service type that is not available at that moment answers not available even after Done,
// Cancelled answers cancelled, and Done answers status 1 with true.
TEST_F(SharingTest, ComposerResultsAlsoFromAnotherThread)
{
    using Result = platform::ServiceComposers::Result;
    struct Case {
        const char* action;
        Value type;
        bool available;
        Result result;
        bool onOtherThread;
        int status;
        Value message;
    };
    const Case cases[] = {
        { "shareViaTwitter", kNull, true, Result::Done, false, 1, true },
        { "shareViaFacebook", kNull, false, Result::Done, false, 9, "not available" },
        { "shareVia", platform::kServiceTypeSinaWeibo, true, Result::Cancelled, false, 9, "cancelled" },
        { "shareVia", platform::kServiceTypeTencentWeibo, true, Result::Done, true, 1, true },
        { "shareVia", platform::kServiceTypeSinaWeibo, false, Result::Done, true, 9, "not available" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.type.dump());
        fakes.composers.presented.clear();
        fakes.composers.availableTypes.clear();
        // shareViaTwitter and shareViaFacebook have fixed types; shareVia reads its type from the
        // fifth argument.
        const auto id = run(c.action, Value { "text", kNull, Value { pngDataUri(), "www/doc.pdf", kNull }, "https://x.test/", c.type });
        ASSERT_EQ(fakes.composers.presented.size(), 1u);
        const auto& presented = fakes.composers.presented[0];
        EXPECT_EQ(presented.content.initialText, "text");
        // Of the three files only the data URI PNG is an image; the PDF and the null are dropped.
        EXPECT_EQ(presented.content.images.size(), 1u); // composers take images only
        ASSERT_EQ(presented.content.urls.size(), 1u);
        // Availability is set after presenting, which shows it is read when the completion runs
        // rather than before the composer is shown.
        if (c.available)
            fakes.composers.availableTypes.insert(presented.serviceType);
        if (c.onOtherThread)
            std::thread([&] { presented.completion(c.result); }).join();
        else
            presented.completion(c.result);
        const auto answer = onlyAnswer();
        EXPECT_EQ(answer.callbackId, id);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.message, c.message);
    }
    // Types the platform has no composer for, and a composer that cannot be shown.
    for (const Value& type : { Value("twitter"), kNull, Value(3) }) {
        run("shareVia", Value { "t", kNull, kNull, kNull, type });
        EXPECT_EQ(onlyAnswer().message, "not available");
    }
    fakes.composers.presented.clear();
    // A composer that cannot be shown answers not available at once.
    fakes.composers.refusePresentation = true;
    run("shareViaTwitter", Value { "t" });
    EXPECT_EQ(onlyAnswer().message, "not available");
}

// With the fb scheme openable and a non-null message, the Facebook composer is shown at once. One
// second later the message is copied as public.text and an untitled alert shows the hint; it is
// dismissed between 2.7 and 2.8 seconds after appearing.
TEST_F(SharingTest, PasteHintOnlyWithFacebookInstalledAndAMessage)
{
    test.application.openableSchemes.insert("fb");
    run("shareViaFacebookWithPasteMessageHint", Value { "hello", kNull, kNull, kNull, "Paste it" });
    ASSERT_EQ(fakes.composers.presented.size(), 1u); // the composer at once
    EXPECT_EQ(fakes.composers.presented[0].serviceType, platform::kServiceTypeFacebook);
    EXPECT_FALSE(fakes.pasteboard.text);
    // Times are cumulative: the copy happens at 1.0, and the alert is still up at 3.7 and gone by
    // 3.8.
    test.advance(1.0);
    EXPECT_EQ(fakes.pasteboard.text, "hello");
    EXPECT_EQ(fakes.pasteboard.type, "public.text");
    ASSERT_EQ(fakes.alerts.alerts.size(), 1u);
    EXPECT_EQ(fakes.alerts.alerts[0]->title, "");
    EXPECT_EQ(fakes.alerts.alerts[0]->message, "Paste it");
    test.advance(2.7);
    EXPECT_FALSE(fakes.alerts.alerts[0]->dismissed);
    test.advance(0.1);
    EXPECT_TRUE(fakes.alerts.alerts[0]->dismissed);

    // A null message copies nothing and shows no alert, so the count stays at one.
    run("shareViaFacebookWithPasteMessageHint", Value { kNull, kNull, kNull, kNull, "Paste it" });
    test.advance(5);
    EXPECT_EQ(fakes.alerts.alerts.size(), 1u);
    test.application.openableSchemes.erase("fb");
    // Without the fb scheme the composer is still shown, but neither the pasteboard nor the alerts
    // change, which brings the composers to three.
    run("shareViaFacebookWithPasteMessageHint", Value { "again", kNull, kNull, kNull, "Paste it" });
    test.advance(5);
    EXPECT_EQ(fakes.pasteboard.text, "hello");
    EXPECT_EQ(fakes.composers.presented.size(), 3u);
}

TEST_F(SharingTest, HtmlDetection)
{
    // The cases fit a rule of some < followed later by a > with at least one character between
    // them; an adjacent <> alone or a > before every < does not count.
    const std::pair<const char*, bool> cases[] = {
        { "<b>bold</b>", true },
        { "a <br> b", true },
        { "1 <> 2", false },
        { "<> then <p>", true },
        { "x < y and y > z", true },
        { "a > b < c", false },
        { "<<>", true },
        { "no tags", false },
        { "<unclosed", false },
    };
    for (const auto& [body, html] : cases)
        EXPECT_EQ(SocialSharing::looksLikeHtml(body), html) << body;
}

// The mail takes its body, subject, to, cc, bcc and attachments from arguments in that order. HTML
// is detected from the body, non-string recipients are dropped, and missing or outside files are
// skipped, leaving two attachments.
TEST_F(SharingTest, MailMessageOneAtATimeAndResults)
{
    using Result = platform::MailComposer::Result;
    const auto id = run("shareViaEmail",
        Value { "<p>hi</p>", "Subject", Value { "to@example.test" }, kNull, Value { "bcc@example.test", 3 },
            Value { "data:image/png;base64,aGk=", "base64:r.pdf//JVBERi0=", documents().string() + "/none.txt",
                "/etc/passwd" } });
    ASSERT_EQ(fakes.mail.requests.size(), 1u);
    const auto& message = fakes.mail.requests[0];
    EXPECT_EQ(message.body, "<p>hi</p>");
    EXPECT_TRUE(message.bodyIsHtml);
    EXPECT_EQ(message.subject, "Subject");
    EXPECT_EQ(message.toRecipients, (std::vector<std::string> { "to@example.test" }));
    // A null cc list leaves cc absent rather than empty.
    EXPECT_FALSE(message.ccRecipients);
    EXPECT_EQ(message.bccRecipients, (std::vector<std::string> { "bcc@example.test" }));
    ASSERT_EQ(message.attachments.size(), 2u);
    EXPECT_EQ(message.attachments[0].fileName, "attachment.png");
    EXPECT_EQ(message.attachments[1].fileName, "r.pdf");

    // A second mail while the first is open is refused.
    run("shareViaEmail", Value { "plain" });
    EXPECT_EQ(onlyAnswer().message, "not available");
    EXPECT_EQ(fakes.mail.requests.size(), 1u);

    // Sent answers true on the first mail's id; Saved, below, answers false.
    fakes.mail.completions[0](Result::Sent);
    auto answer = onlyAnswer();
    EXPECT_EQ(answer.callbackId, id);
    EXPECT_EQ(answer.message, true);

    run("shareViaEmail", Value { "plain" });
    ASSERT_EQ(fakes.mail.requests.size(), 2u);
    EXPECT_FALSE(fakes.mail.requests[1].bodyIsHtml);
    // A plain body is not flagged as HTML and a missing subject stays absent.
    EXPECT_FALSE(fakes.mail.requests[1].subject);
    fakes.mail.completions[1](Result::Saved);
    EXPECT_EQ(onlyAnswer().message, false);

    // Presentation refused and mail unavailable both answer not available at once.
    fakes.mail.refusePresentation = true;
    run("shareViaEmail", Value { "plain" });
    EXPECT_EQ(onlyAnswer().message, "not available");
    fakes.mail.refusePresentation = false;
    fakes.mail.canSend = false;
    run("shareViaEmail", Value { "plain" });
    EXPECT_EQ(onlyAnswer().message, "not available");
}

TEST_F(SharingTest, SmsRecipientsAndImage)
{
    // The options dictionary carries message, subject and image; the image may be any web file.
    // The recipients string is split at commas with no trimming, which keeps the leading space of
    // the second number.
    const auto id = run("shareViaSMS",
        Value { Value { { "message", "m" }, { "subject", kNull }, { "image", "http://example.test/dir/report.pdf?x=1" } },
            "123, 456" });
    ASSERT_EQ(fakes.messages.requests.size(), 1u);
    const auto& message = fakes.messages.requests[0];
    EXPECT_EQ(message.body, "m");
    EXPECT_FALSE(message.subject);
    EXPECT_EQ(message.recipients, (std::vector<std::string> { "123", " 456" }));
    ASSERT_EQ(message.attachments.size(), 1u);
    const auto stored = message.attachments[0].filePath();
    EXPECT_EQ(readFile(stored), "%PDF-1");
    // The completion runs on another thread; the answer is recorded at once but the stored file
    // goes only on a later main-loop turn.
    std::thread([&] { fakes.messages.completions[0](platform::MessageComposer::Result::Sent); }).join();
    auto answer = onlyAnswer();
    EXPECT_EQ(answer.callbackId, id);
    EXPECT_EQ(answer.message, true);
    test.runUntilIdle();
    EXPECT_FALSE(fs::exists(stored));

    // Options that are no dictionary, and no recipients.
    run("shareViaSMS", Value { kNull });
    ASSERT_EQ(fakes.messages.requests.size(), 2u);
    EXPECT_FALSE(fakes.messages.requests[1].body);
    EXPECT_FALSE(fakes.messages.requests[1].recipients);
    fakes.messages.completions[1](platform::MessageComposer::Result::Cancelled);
    EXPECT_EQ(onlyAnswer().message, false);

    fakes.messages.canSend = false;
    run("shareViaSMS", Value { Value::object(), "1" });
    EXPECT_EQ(onlyAnswer().message, "not available");
}

// whatsAppSendUrl joins message and URL with a space and percent-encodes everything but letters,
// digits and -_.~, encoding each UTF-8 byte separately. With neither given the text is empty.
TEST_F(SharingTest, WhatsAppTextEscapingAndImage)
{
    const struct {
        std::optional<std::string> message;
        std::optional<std::string> url;
        std::string sent;
    } cases[] = {
        { "a=b", std::nullopt, "a%3Db" },
        { "hi", "x", "hi%20x" },
        { std::nullopt, "http://u.test/?a=1&b#c", "http%3A%2F%2Fu.test%2F%3Fa%3D1%26b%23c" },
        { std::nullopt, std::nullopt, "" },
        { "100% & more+", std::nullopt, "100%25%20%26%20more%2B" },
        { "\xC3\xA9-_.~", std::nullopt, "%C3%A9-_.~" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SocialSharing::whatsAppSendUrl(c.message, c.url), "whatsapp://send?text=" + c.sent);

    // The first file decides: a PDF is not an image, so the send URL is opened with the message
    // and URL, and the remaining files are not used.
    run("shareViaWhatsApp", Value { "hi", kNull, Value { "www/doc.pdf", pngDataUri() }, "x" });
    auto answer = onlyAnswer();
    EXPECT_EQ(answer.status, 1);
    ASSERT_EQ(test.application.openedUrls.size(), 1u);
    EXPECT_EQ(test.application.openedUrls[0], "whatsapp://send?text=hi%20x"); // the first entry is no image
    EXPECT_TRUE(fakes.documentInteraction.offers.empty());

    // When the first file is an image, it is written as JPEG to Documents/whatsAppTmp.wai and
    // offered as net.whatsapp.image; the message is not sent and no URL is opened.
    run("shareViaWhatsApp", Value { "ignored", kNull, Value { pngDataUri() } });
    EXPECT_EQ(onlyAnswer().status, 1);
    ASSERT_EQ(fakes.documentInteraction.offers.size(), 1u);
    EXPECT_EQ(fakes.documentInteraction.offers[0].file, documents() / "whatsAppTmp.wai");
    EXPECT_EQ(fakes.documentInteraction.offers[0].typeIdentifier, "net.whatsapp.image");
    EXPECT_EQ(readFile(documents() / "whatsAppTmp.wai").substr(0, 2), "\xFF\xD8"); // JPEG
    EXPECT_EQ(test.application.openedUrls.size(), 1u);

    // A refused document offer and a missing whatsapp scheme both answer not available.
    fakes.documentInteraction.refuse = true;
    run("shareViaWhatsApp", Value { kNull, kNull, Value { pngDataUri() } });
    EXPECT_EQ(onlyAnswer().message, "not available");
    test.application.openableSchemes.clear();
    run("shareViaWhatsApp", Value { "hi" });
    EXPECT_EQ(onlyAnswer().message, "not available");
}

// Each image of the list is saved separately and each save answers on the album command: success
// with status 1, an error with status 9 and its message. An open mail's answer stays with its own
// id.
TEST_F(SharingTest, PhotoAlbumOutcomesEachToItsOwnCommand)
{
    // A mail still open does not take the album's answers, nor they its.
    const auto mailId = run("shareViaEmail", Value { "body" });
    // Value::array: braces around one Value copy it with some compilers.
    const auto albumId
        = run("saveToPhotoAlbum", Value::array({ Value { pngDataUri(), "www/doc.pdf", kNull, "www/img.png" } }));
    // The saves are started from background work, so the queue must run before they are recorded.
    test.drainBackground();
    auto saves = fakes.photoAlbum.takeSaves();
    ASSERT_EQ(saves.size(), 2u);
    saves[0].completion(std::nullopt);
    // The error arrives from another thread and is still answered on the album's id.
    std::thread([&] { saves[1].completion(platform::Error { "PhotoAlbumErrorDomain", 3, "disk full" }); }).join();
    auto sent = delegate->takeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].callbackId, albumId);
    EXPECT_EQ(sent[0].status, 1);
    EXPECT_EQ(sent[1].callbackId, albumId);
    EXPECT_EQ(sent[1].status, 9);
    EXPECT_EQ(sent[1].message, "disk full");

    fakes.mail.completions[0](platform::MailComposer::Result::Cancelled);
    auto answer = onlyAnswer();
    EXPECT_EQ(answer.callbackId, mailId);
    EXPECT_EQ(answer.message, false);

    // A list with no image and a null list both answer that no valid image was passed.
    for (const Value& list : { Value { "www/doc.pdf", kNull }, kNull }) {
        const auto id = run("saveToPhotoAlbum", Value { list });
        test.drainBackground();
        answer = onlyAnswer();
        EXPECT_EQ(answer.callbackId, id);
        EXPECT_EQ(answer.message, "no valid image was passed");
    }
}

// A photo album save reads its web sources on the background queue while
// the main thread runs a share whose downloads are in: the save downloads
// its own and never looks at the share's (ThreadSanitizer saw the two
// threads meet there).
TEST_F(SharingTest, PhotoAlbumSaveInTheBackgroundLeavesTheSharesDownloadsAlone)
{
    // The share's download runs on the background queue, and its sheet is built afterwards on the
    // main loop.
    auto share = command("share", Value { "x", kNull, Value { "http://example.test/p.png" }, kNull });
    (*plugin->actions().find("share"))(*plugin, share);
    test.drainBackground(); // the share's downloads are in; the share runs next on the main loop
    auto save = command("saveToPhotoAlbum", Value::array({ Value { "http://example.test/p.png" } }));
    (*plugin->actions().find("saveToPhotoAlbum"))(*plugin, save);
    // The save's background work runs on a second thread while the main loop builds the share's
    // sheet, so both touch the plugin at once.
    std::thread background([&] { test.drainBackground(); });
    test.runUntilIdle();
    background.join();
    ASSERT_EQ(fakes.shareSheet.requests.size(), 1u);
    EXPECT_EQ(fakes.photoAlbum.takeSaves().size(), 1u);
    // Two requests for one URL: the save fetches its own copy rather than reusing the share's.
    EXPECT_EQ(fakes.downloads.requested(),
        (std::vector<std::string> { "http://example.test/p.png", "http://example.test/p.png" }));
}

// The host view and the page's coordinates decide where the sheet points on a pad.
TEST(SharingAnchorTest, PopupRectangles)
{
    // A full bridge host with a real host view and page, which the anchor rectangle needs and the
    // fixture's directly built plugin lacks.
    test::BridgeHost bridge { { { "SocialSharing", "SocialSharing" } } };
    bridge.runtime.pluginClasses().add<SocialSharing>("SocialSharing");
    // The host returns the base plugin type; the class registered above makes the cast valid.
    auto plugin = std::static_pointer_cast<SocialSharing>(bridge.host->getCommandInstance("SocialSharing"));
    ASSERT_TRUE(plugin);
    const std::string script = "window.plugins.socialsharing.iPadPopupCoordinates();";
    EXPECT_FALSE(plugin->shareSheetSourceRect()); // a phone
    bridge.test.application.mainScreen().setIdiom(platform::UserInterfaceIdiom::Pad);
    struct Case {
        double hostWidth;
        std::optional<std::string> pageAnswer; // none: no function on the page
        platform::Rect rect;
    };
    // When the page answers four -1 values, the sheet gets a 400x400 rectangle centred
    // horizontally at the bottom of the 1024-high host: 768 gives (768 - 400) / 2 = 184, and 1023
    // gives 311.5, cut to 311.
    const Case cases[] = {
        { 768, "-1,-1,-1,-1", { { 184, 1024 }, { 400, 400 } } },
        { 1023, "-1,-1,-1,-1", { { 311, 1024 }, { 400, 400 } } },
        { 768, "100,200,50,60", { { 100, 200 }, { 50, 60 } } },
        { 768, " 7px, -8,x,9.5", { { 7, -8 }, { 0, 9 } } },
        { 768, "1,2,3", {} },
        { 768, std::nullopt, {} },
    };
    for (const auto& c : cases) {
        bridge.host->view()->setFrame({ { 0, 0 }, { c.hostWidth, 1024 } });
        // An empty answer stands for a page without the coordinates function.
        bridge.webView->answer(script, c.pageAnswer.value_or(""));
        EXPECT_EQ(plugin->shareSheetSourceRect(), c.rect) << c.pageAnswer.value_or("(none)");
    }
    // Stored coordinates win, and the page is not asked again.
    auto before = std::count(bridge.webView->evaluatedScripts().begin(), bridge.webView->evaluatedScripts().end(), script);
    const auto callbacks = bridge.page.callbacks().size();
    // Stored coordinates send no answer and take precedence over the page, which is not asked
    // again.
    plugin->setIPadPopupCoordinates(TRLInvokedUrlCommand(Value { "10,20,30,40" }, "SocialSharing1", "SocialSharing", "setIPadPopupCoordinates"));
    bridge.test.runUntilIdle();
    EXPECT_EQ(bridge.page.callbacks().size(), callbacks); // no answer at all
    EXPECT_EQ(plugin->shareSheetSourceRect(), (platform::Rect { { 10, 20 }, { 30, 40 } }));
    EXPECT_EQ(std::count(bridge.webView->evaluatedScripts().begin(), bridge.webView->evaluatedScripts().end(), script), before);
}

// Photo-library asset URLs are read through the URL loading system, which the
// request interceptor serves from the photo library.
TEST(SharingAssetTest, ImagesFromThePhotoLibrary)
{
    // Asset URLs are loaded through the host's request interceptor, which the view registers and
    // which serves the test photo library.
    test::BridgeHost bridge { { { "SocialSharing", "SocialSharing" } } };
    bridge.runtime.pluginClasses().add<SocialSharing>("SocialSharing");
    bridge.host->view(); // registers the interceptor
    auto plugin = std::static_pointer_cast<SocialSharing>(bridge.host->getCommandInstance("SocialSharing"));
    ASSERT_TRUE(plugin);
    // Only the id=1 asset exists, so the id=2 source must give no image.
    bridge.test.photoLibrary.addAsset("assets-library://asset/asset.PNG?id=1&ext=PNG", { pngBytes(), "image/png" });
    for (const auto& [source, expected] : { std::pair { "assets-library://asset/asset.PNG?id=1&ext=PNG", true },
             std::pair { "assets-library://asset/asset.PNG?id=2&ext=PNG", false } }) {
        std::atomic<bool> done { false };
        std::shared_ptr<const platform::Image> image;
        // Structured bindings cannot be captured by a lambda in C++17, so source is copied into an
        // init-capture.
        std::thread reader([&, source = source] {
            image = plugin->getImage(Value(source));
            done = true;
        });
        // The reader's load waits on background work, so this thread keeps draining the queue
        // until the reader signals it has finished.
        while (!done)
            bridge.test.drainBackground();
        reader.join();
        EXPECT_EQ(image != nullptr, expected) << source;
    }
}

} // namespace
