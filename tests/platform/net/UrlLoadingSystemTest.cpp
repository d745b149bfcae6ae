// SPDX-License-Identifier: MIT
#include "platform/net/UrlLoadingSystem.h"

#include "platform/net/DefaultUrlProtocol.h"
#include "platform/services/LocalPhotoLibrary.h"
#include "support/TestPlatform.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace platform;

namespace {

// Parses the text and wraps the Url in a UrlRequest. When parsing fails, the EXPECT reports the
// offending text.
UrlRequest requestFor(const std::string& text)
{
    auto url = Url::parse(text);
    EXPECT_TRUE(url) << text;
    return UrlRequest(*url);
}

// A handler that takes URLs of one scheme and answers with a fixed body,
// recording the threads it ran on.
class EchoProtocolClass final : public UrlProtocolClass {
public:
    EchoProtocolClass(std::string scheme, std::string body)
        : m_scheme(std::move(scheme))
        , m_body(std::move(body))
    {
    }

    // Counts every question, matching or not, so a test can prove that a class was never
    // consulted. It is atomic because loads run on a thread other than the test's.
    bool canInitWithRequest(const UrlRequest& request) override
    {
        asked++;
        return request.url.schemeLowercased() == m_scheme;
    }

    // Each accepted request gets its own Echo, which holds a reference back to this class. The
    // class must outlive every protocol it made.
    std::shared_ptr<UrlProtocol> makeProtocol(UrlRequest request, std::shared_ptr<UrlProtocolClient> client) override
    {
        return std::make_shared<Echo>(*this, std::move(request), std::move(client));
    }

    // asked and stopped are atomics that tests read directly. startThreads and deferred are
    // appended to by startLoading under mutex.
    std::atomic<int> asked { 0 };
    std::atomic<int> stopped { 0 };
    std::mutex mutex;
    std::vector<std::thread::id> startThreads;
    // When set, startLoading parks the protocol in deferred instead of answering. A test can then
    // cancel a load that has started but not answered, and later answer it by hand through the
    // static answer().
    bool deferAnswer { false };
    std::vector<std::shared_ptr<UrlProtocol>> deferred;

private:
    class Echo final : public UrlProtocol {
    public:
        Echo(EchoProtocolClass& owner, UrlRequest request, std::shared_ptr<UrlProtocolClient> client)
            : UrlProtocol(std::move(request), std::move(client))
            , m_owner(owner)
        {
        }
        // Records the calling thread under the owner's mutex before answering. Tests use this to
        // tell whether loading ran on the caller's thread or on another one.
        void startLoading() override
        {
            std::lock_guard lock(m_owner.mutex);
            m_owner.startThreads.push_back(std::this_thread::get_id());
            if (m_owner.deferAnswer) {
                // shared_from_this keeps the protocol alive inside deferred, so the static
                // answer() can still reach it after the test cancels the load.
                m_owner.deferred.push_back(shared_from_this());
                return;
            }
            answer();
        }
        // Only counts. The cancellation test checks that this reaches exactly one.
        void stopLoading() override { m_owner.stopped++; }
        // Sends the full client sequence: a response with two headers, the body, then finish.
        // X-Method copies the request's HTTP method so a test can see that the method reached the
        // handler.
        void answer()
        {
            UrlResponse response(request().url);
            response.headers["Content-Type"] = "text/x-echo";
            response.headers["X-Method"] = request().httpMethod;
            client().didReceiveResponse(response, CacheStoragePolicy::AllowedInMemoryOnly);
            client().didLoadData(m_owner.m_body);
            client().didFinishLoading();
        }

    private:
        EchoProtocolClass& m_owner;
    };

    std::string m_scheme;
    std::string m_body;

public:
    // Downcasts without a check, so only protocols made by an EchoProtocolClass may be passed. It
    // is used to answer a deferred load after it was cancelled.
    static void answer(const std::shared_ptr<UrlProtocol>& protocol) { static_cast<Echo&>(*protocol).answer(); }
};

struct Collected {
    std::optional<UrlLoadResult> result;
    std::thread::id thread;
};

class UrlLoadingSystemTest : public ::testing::Test {
protected:
    // Runs one fetch to completion. The first EXPECT requires that the callback does not fire
    // inside fetch. settle() then drains the platform's queued work, and the second EXPECT
    // requires that the callback has fired by then. If it never fired, an empty UrlLoadResult is
    // returned so the test fails on its assertions.
    UrlLoadResult fetch(UrlRequest request)
    {
        std::optional<UrlLoadResult> result;
        test.urlLoading.fetch(std::move(request), [&](UrlLoadResult r) { result = std::move(r); });
        EXPECT_FALSE(result) << "the load must not run inside fetch";
        test.settle();
        EXPECT_TRUE(result) << "the load never completed";
        return result ? std::move(*result) : UrlLoadResult {};
    }

    TestPlatform test;
};

// Registration order decides who is asked. The newer class is asked first and accepts, so the
// older one's asked count stays 0. After the newer one is unregistered, the older one answers the
// next load.
TEST_F(UrlLoadingSystemTest, NewestRegisteredHandlerIsAskedFirstOnALoadingThread)
{
    auto older = std::make_shared<EchoProtocolClass>("echo", "older");
    auto newer = std::make_shared<EchoProtocolClass>("echo", "newer");
    test.urlLoading.registerClass(older);
    test.urlLoading.registerClass(newer);

    // The upper-case scheme still matches. The POST method comes back through the X-Method header,
    // which is read as "x-method", so header lookup ignores case.
    auto request = requestFor("ECHO://host/a");
    request.httpMethod = "POST";
    auto result = fetch(request);
    ASSERT_TRUE(result.response);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.data, "newer");
    EXPECT_EQ(result.response->mimeType(), "text/x-echo");
    EXPECT_EQ(result.response->header("x-method"), "POST");
    EXPECT_EQ(result.cacheStoragePolicy, CacheStoragePolicy::AllowedInMemoryOnly);
    EXPECT_EQ(older->asked, 0);
    ASSERT_EQ(newer->startThreads.size(), 1u);
    // startLoading ran on a thread other than the test's, so fetch moves loading off the calling
    // thread.
    EXPECT_NE(newer->startThreads[0], std::this_thread::get_id());

    test.urlLoading.unregisterClass(newer);
    EXPECT_EQ(fetch(requestFor("echo://host/b")).data, "older");
}

// With no class registered, the fallback loader answers. A bundle file gets status 200 and
// text/html for page.html. A missing file fails with code -1100 and no response. A data URL is
// decoded. http fails in URLErrorDomain with -1002, and the message names the scheme in quotes.
TEST_F(UrlLoadingSystemTest, DefaultLoaderReadsFilesAndDataUrlsAndRefusesOtherSchemes)
{
    test.writeBundleFile("www/page.html", "<p>hi</p>");
    auto file = fetch(UrlRequest(Url::fromFilePath(test.temporaryRoot() / "bundle" / "www" / "page.html")));
    ASSERT_TRUE(file.response);
    EXPECT_EQ(file.response->statusCode, 200);
    EXPECT_EQ(file.response->mimeType(), "text/html");
    EXPECT_EQ(file.data, "<p>hi</p>");

    auto missing = fetch(UrlRequest(Url::fromFilePath(test.temporaryRoot() / "nothing.txt")));
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->code, -1100);
    EXPECT_FALSE(missing.response);

    auto data = fetch(requestFor("data:image/png;base64,aGVsbG8="));
    ASSERT_TRUE(data.response);
    EXPECT_EQ(data.response->mimeType(), "image/png");
    EXPECT_EQ(data.data, "hello");

    auto http = fetch(requestFor("http://example.com/x"));
    ASSERT_TRUE(http.error);
    EXPECT_EQ(http.error->domain, "URLErrorDomain");
    EXPECT_EQ(http.error->code, -1002);
    EXPECT_NE(http.error->localizedDescription.find("\"http\""), std::string::npos);
}

// Each case pairs a data URL with its expected MIME type and bytes, and a nullopt MIME means
// decoding must fail. The rows show several rules: the scheme, media type and base64 marker ignore
// case, and the type is lowercased. An empty type becomes text/plain, and parameters such as
// charset are dropped. Percent escapes are decoded before base64, so "%3D%3D" yields no bytes.
TEST(DefaultUrlProtocolTest, DecodesDataUrls)
{
    struct Case {
        const char* text;
        std::optional<std::string> mime;
        std::string bytes;
    };
    const Case cases[] = {
        { "data:,a%20b", "text/plain", "a b" }, { "data:text/plain;charset=utf-8,x", "text/plain", "x" },
        { "DATA:Image/GIF;BASE64,R0lG", "image/gif", "GIF" },
        { "data:;base64,AAE=", "text/plain", std::string("\0\1", 2) },
        { "data:text/plain;base64,%3D%3D", "text/plain", "" }, { "data:text/plain", std::nullopt, "" }, // no comma
        { "data:;base64,A", std::nullopt, "" }, // dangling base64 character
        { "data:;base64,@@@@", std::nullopt, "" }, // outside the alphabet
        { "data:,%zz", std::nullopt, "" }, // bad escape
    };
    for (const auto& c : cases) {
        auto decoded = DefaultUrlProtocol::decodeDataUrl(c.text);
        // Presence is compared first, so a case that wrongly succeeds or wrongly fails stops
        // before its fields are read.
        ASSERT_EQ(decoded.has_value(), c.mime.has_value()) << c.text;
        if (decoded) {
            EXPECT_EQ(decoded->mimeType, *c.mime) << c.text;
            EXPECT_EQ(decoded->bytes, c.bytes) << c.text;
        }
    }
}

// loadOnCallingThread is synchronous. The result is set before the call returns, and the handler's
// startLoading ran on the test's own thread.
TEST_F(UrlLoadingSystemTest, LoadOnCallingThreadAnswersInsideTheCall)
{
    auto echo = std::make_shared<EchoProtocolClass>("echo", "here");
    test.urlLoading.registerClass(echo);
    std::optional<UrlLoadResult> result;
    // A minimal client writing into the test's optional. A response or an error emplaces a fresh
    // result, and data is appended to it afterwards, so it relies on the response coming before
    // data, as Echo does.
    struct Client final : UrlProtocolClient {
        std::optional<UrlLoadResult>& result;
        explicit Client(std::optional<UrlLoadResult>& into)
            : result(into)
        {
        }
        void didReceiveResponse(const UrlResponse& response, CacheStoragePolicy) override
        {
            result.emplace().response = response;
        }
        void didLoadData(const std::string& data) override { result->data += data; }
        void didFinishLoading() override { }
        void didFailWithError(const Error& error) override { result.emplace().error = error; }
    };
    test.urlLoading.loadOnCallingThread(requestFor("echo://x"), std::make_shared<Client>(result));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->data, "here");
    ASSERT_EQ(echo->startThreads.size(), 1u);
    EXPECT_EQ(echo->startThreads[0], std::this_thread::get_id());

    // No handler takes it: the default loader answers, also inside the call.
    result.reset();
    // No registered class accepts gopher, so the fallback loader reports an error, still before
    // the call returns.
    test.urlLoading.loadOnCallingThread(requestFor("gopher://x/"), std::make_shared<Client>(result));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->error);
}

// A request can be handled if a registered class accepts it, or if its scheme is https, file or
// data. "HTTPS" shows that the scheme check ignores case. mailto and gopher have neither a handler
// nor a known scheme.
TEST_F(UrlLoadingSystemTest, CanHandleRequestAsksHandlersThenKnownSchemes)
{
    auto echo = std::make_shared<EchoProtocolClass>("echo", "");
    test.urlLoading.registerClass(echo);
    EXPECT_TRUE(test.urlLoading.canHandleRequest(requestFor("echo://x")));
    EXPECT_TRUE(test.urlLoading.canHandleRequest(requestFor("HTTPS://example.com/")));
    EXPECT_TRUE(test.urlLoading.canHandleRequest(requestFor("file:///tmp/x")));
    EXPECT_TRUE(test.urlLoading.canHandleRequest(requestFor("data:,x")));
    EXPECT_FALSE(test.urlLoading.canHandleRequest(requestFor("mailto:a@b.c")));
    EXPECT_FALSE(test.urlLoading.canHandleRequest(requestFor("gopher://x/")));
}

TEST_F(UrlLoadingSystemTest, CancelStopsTheHandlerAndSilencesTheClient)
{
    auto echo = std::make_shared<EchoProtocolClass>("echo", "late");
    echo->deferAnswer = true;
    test.urlLoading.registerClass(echo);

    bool completed = false;
    // The first settle lets startLoading run and park the protocol, so the cancel below hits a
    // load that has started but not answered.
    auto handle = test.urlLoading.fetch(requestFor("echo://x"), [&](UrlLoadResult) { completed = true; });
    test.settle();
    ASSERT_EQ(echo->deferred.size(), 1u);
    handle->cancel();
    test.settle();
    EXPECT_EQ(echo->stopped, 1);
    // The handler answers after the cancellation. The settle that follows must still not reach the
    // completion callback.
    EchoProtocolClass::answer(echo->deferred[0]); // a handler that answers anyway
    test.settle();
    EXPECT_FALSE(completed);

    // Cancelled before it started: the handler is never started.
    echo->deferred.clear();
    auto early = test.urlLoading.fetch(requestFor("echo://y"), [&](UrlLoadResult) { completed = true; });
    // Cancelled before any settle, so startLoading never ran and deferred stays empty.
    early->cancel();
    test.settle();
    EXPECT_TRUE(echo->deferred.empty());
    EXPECT_FALSE(completed);
}

// The library answers from an asset added in memory under its URL, or from a folder file named by
// the id parameter with the extension lowercased, giving image/jpeg for JPG. An id that decodes to
// "../ABC" yields neither an asset nor a failure. Once setFailure is called, even the in-memory
// asset is refused.
TEST_F(UrlLoadingSystemTest, PhotoLibraryServesAssetsFromMemoryAndFolderOrFails)
{
    TemporaryFolder folder;
    folder.write("ABC.jpg", "jpeg-bytes");
    LocalPhotoLibrary library(test.backgroundQueue, folder.path());
    library.addAsset("assets-library://asset/asset.PNG?id=M&ext=PNG", { "png-bytes", "image/png" });

    // Follows the same pattern as fetch. The callback must not run inside assetForUrl, and
    // settle() must deliver it. If it never came, an empty AssetResult is returned.
    auto lookUp = [&](const std::string& text) {
        std::optional<PhotoLibrary::AssetResult> result;
        library.assetForUrl(*Url::parse(text), [&](PhotoLibrary::AssetResult r) { result = std::move(r); });
        EXPECT_FALSE(result) << "the callback must come later";
        test.settle();
        EXPECT_TRUE(result);
        return result.value_or(PhotoLibrary::AssetResult {});
    };

    auto memory = lookUp("assets-library://asset/asset.PNG?id=M&ext=PNG");
    ASSERT_TRUE(memory.asset);
    EXPECT_EQ(memory.asset->bytes, "png-bytes");
    auto file = lookUp("assets-library://asset/asset.JPG?id=ABC&ext=JPG");
    ASSERT_TRUE(file.asset);
    EXPECT_EQ(file.asset->bytes, "jpeg-bytes");
    EXPECT_EQ(file.asset->mimeType, "image/jpeg");
    auto escape = lookUp("assets-library://asset/x.JPG?id=..%2FABC&ext=jpg");
    EXPECT_FALSE(escape.asset);
    EXPECT_FALSE(escape.failure);

    library.setFailure(Error { kPhotoLibraryErrorDomain, kPhotoLibraryAccessDenied, "denied" });
    auto denied = lookUp("assets-library://asset/asset.PNG?id=M&ext=PNG");
    EXPECT_TRUE(denied.failure);
    EXPECT_FALSE(denied.asset);
}

// Capture records the request it is asked about and then declines it, so the fallback loader fails
// the load. Meanwhile the test checks what the scripted view sent: the registered UserAgent
// default as the user-agent header, and the loaded page as mainDocumentUrl.
TEST_F(UrlLoadingSystemTest, ScriptedViewSendsSubresourceRequestsWithItsUserAgentAndPage)
{
    struct Capture final : UrlProtocolClass {
        std::mutex mutex;
        std::optional<UrlRequest> seen;
        bool canInitWithRequest(const UrlRequest& request) override
        {
            if (request.url.scheme() != "capture")
                return false;
            std::lock_guard lock(mutex);
            seen = request;
            return false; // the default loader answers (with a failure)
        }
        std::shared_ptr<UrlProtocol> makeProtocol(UrlRequest, std::shared_ptr<UrlProtocolClient>) override
        {
            return nullptr;
        }
    };
    auto capture = std::make_shared<Capture>();
    test.urlLoading.registerClass(capture);
    test.defaults.registerDefault("UserAgent", "Agent/1 (42)");

    auto view = std::static_pointer_cast<ScriptedWebView>(test.webEngine.createWebView({}));
    view->loadRequest(requestFor("file:///www/index.html"));
    // The page load must finish first, so that the view has a current page to report as
    // mainDocumentUrl.
    test.runUntilIdle();

    std::optional<UrlLoadResult> result;
    bool onMainThread = false;
    // The completion callback must run on the main loop, even though the load itself runs
    // elsewhere.
    view->postSubresourceRequest(requestFor("capture://x/!qav_exec"), [&](UrlLoadResult r) {
        onMainThread = test.mainLoop.isMainThread();
        result = std::move(r);
    });
    test.settle();
    ASSERT_TRUE(result);
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(result->error); // no loader for "capture"
    ASSERT_TRUE(capture->seen);
    EXPECT_EQ(capture->seen->header("user-agent"), "Agent/1 (42)");
    ASSERT_TRUE(capture->seen->mainDocumentUrl);
    EXPECT_EQ(capture->seen->mainDocumentUrl->absoluteString(), "file:///www/index.html");
}

} // namespace
