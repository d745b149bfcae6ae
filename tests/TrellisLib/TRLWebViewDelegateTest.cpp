// SPDX-License-Identifier: MIT
#include "TRLWebViewDelegate.h"

#include "FakeWebView.h"
#include "platform/foundation/Log.h"
#include "support/CapturingLog.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace trellis;
using platform::Error;
using platform::NavigationType;
using platform::Url;
using platform::UrlRequest;
using trellis::test::FakeWebView;

namespace {

// The real delegate: records what the proxy forwards, one word per call.
class RecordingDelegate final : public platform::WebViewDelegate {
public:
    // Returned for every forwarded question; the refusal test sets it to false.
    bool allow { true };
    std::vector<std::string> events;

    bool shouldStartLoadWithRequest(platform::WebView&, const UrlRequest&, NavigationType) override { return allow; }
    void webViewDidStartLoad(platform::WebView&) override { events.push_back("start"); }
    void webViewDidCommitLoad(platform::WebView&) override { events.push_back("commit"); }
    void webViewDidFinishLoad(platform::WebView&) override { events.push_back("finish"); }
    void didFailLoadWithError(platform::WebView&, const Error& error) override
    {
        // Encodes the error as fail(domain,code) so table rows can compare plain strings.
        events.push_back(fmt::format("fail({},{})", error.domain, error.code));
    }
    // Space-separated event list, or an empty string when nothing was forwarded.
    std::string joined() const
    {
        std::string out;
        for (auto& event : events)
            out += (out.empty() ? "" : " ") + event;
        return out;
    }
};

UrlRequest topRequest(const std::string& text)
{
    // Leaves mainDocumentUrl unset, unlike frameRequest.
    return UrlRequest(*Url::parse(text));
}

UrlRequest frameRequest(const std::string& text, const std::string& page)
{
    UrlRequest request(*Url::parse(text));
    // The request names a different page as its main document, which is what makes it a frame
    // question here.
    request.mainDocumentUrl = Url::parse(page);
    return request;
}

// Drives the proxy the way an engine does: a top-level question that is
// allowed becomes the pending request, made current by the next start.
struct Harness {
    // Held by shared_ptr so a test can reset it while the proxy lives on.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    platform::CapturingLog log;
    // Declared after delegate and log, since members are built in order and the proxy is given
    // both.
    TRLWebViewDelegate proxy { delegate, log };
    std::shared_ptr<FakeWebView> webView = FakeWebView::create();
    // An allowed top-level request that has not started yet. The next "S" moves it into
    // webView->current, as an engine would.
    std::shared_ptr<const UrlRequest> pending;
    // Every answer from shouldStartLoadWithRequest, in step order.
    std::vector<bool> answers;

    // Steps, blank separated: "Q:<url>" top-level question, "F:<url>" frame
    // question, "R" reload question (the current request object itself),
    // "S" start, "M" commit, "D" finish, "E" failure (-1001), "C" cancel
    // (-999).
    void run(const std::string& steps)
    {
        std::istringstream in(steps);
        std::string step;
        while (in >> step) {
            if (step.starts_with("Q:")) {
                // Shared so the request outlives this step and can become the web view's current
                // request.
                auto request = std::make_shared<UrlRequest>(topRequest(step.substr(2)));
                bool answer = proxy.shouldStartLoadWithRequest(*webView, *request, NavigationType::LinkClicked);
                answers.push_back(answer);
                if (answer)
                    pending = request;
            } else if (step.starts_with("F:")) {
                // A frame question's page is the current URL, or a fixed fallback before any load
                // has started.
                auto page = webView->current ? webView->current->url.absoluteString() : "http://page/";
                answers.push_back(proxy.shouldStartLoadWithRequest(
                    *webView, frameRequest(step.substr(2), page), NavigationType::Other));
            } else if (step == "R") {
                // Passes the current request object itself, with NavigationType::Reload.
                answers.push_back(
                    proxy.shouldStartLoadWithRequest(*webView, *webView->current, NavigationType::Reload));
            } else if (step == "S") {
                // Only a pending top-level request replaces current; an "S" with nothing pending
                // (a frame start) keeps it.
                if (pending)
                    webView->current = std::exchange(pending, nullptr);
                proxy.webViewDidStartLoad(*webView);
            } else if (step == "M") {
                proxy.webViewDidCommitLoad(*webView);
            } else if (step == "D") {
                proxy.webViewDidFinishLoad(*webView);
            } else if (step == "E") {
                proxy.didFailLoadWithError(*webView, Error { platform::kUrlErrorDomain, -1001, "timed out" });
            } else if (step == "C") {
                proxy.didFailLoadWithError(
                    *webView, Error { platform::kUrlErrorDomain, platform::kUrlErrorCancelled, "cancelled" });
            } else {
                // FAIL() records a fatal failure and returns from run, so later steps are skipped.
                FAIL() << "unknown step " << step;
            }
        }
    }
};

struct MachineCase {
    const char* name;
    const char* steps;
    const char* forwarded;
    TRLWebViewLoadState state;
    std::int64_t count;
    // An empty string means the log must stay completely empty.
    const char* logLine; // "" when nothing may be logged
};

// Trace for "redirect while two loads are open": two starts raise loadCount to 2. The question for
// b logs the count, and two finishes bring it back to 0. Only the outer "start" and "finish" are
// forwarded.
const MachineCase kMachineCases[] = {
    { "plain load with a frame", "Q:http://a/ S F:http://f/ S D D", "start finish", TRLWebViewLoadState::Idle, 0, "" },
    { "question only", "Q:http://a/", "", TRLWebViewLoadState::AwaitingStart, 0, "" },
    { "redirect while one load is open is silent", "Q:http://a/ S Q:http://b/ D", "start finish",
        TRLWebViewLoadState::Idle, 0, "" },
    { "redirect while two loads are open is logged", "Q:http://a/ S S Q:http://b/ D D", "start finish",
        TRLWebViewLoadState::Idle, 0, "TRLWebViewDelegate: Detected redirect when loadCount=2" },
    { "new navigation cuts into an awaited load", "Q:http://a/ Q:http://b/", "fail(TRLWebViewDelegate,1)",
        TRLWebViewLoadState::AwaitingStart, 0, "TRLWebViewDelegate: Navigation started when state=1" },
    { "cut-in load then starts and finishes", "Q:http://a/ Q:http://b/ S D", "fail(TRLWebViewDelegate,1) start finish",
        TRLWebViewLoadState::Idle, 0, "TRLWebViewDelegate: Navigation started when state=1" },
    { "cancel before start, then the start", "Q:http://a/ C S", "fail(URLErrorDomain,-999) start",
        TRLWebViewLoadState::AwaitingFinish, 1, "" },
    { "failure before start", "Q:http://a/ E", "fail(URLErrorDomain,-1001)", TRLWebViewLoadState::Idle, 0, "" },
    { "page cancelled", "Q:http://a/ S C", "start fail(URLErrorDomain,-999)", TRLWebViewLoadState::Cancelled, 0, "" },
    { "page failed", "Q:http://a/ S E", "start fail(URLErrorDomain,-1001)", TRLWebViewLoadState::Idle, -1, "" },
    { "cancel while a frame loads ends the page load", "Q:http://a/ S S C D", "start fail(URLErrorDomain,-999)",
        TRLWebViewLoadState::Cancelled, 0, "" },
    { "after a cancel while a frame loads, the next page is passed on", "Q:http://a/ S S C S D",
        "start fail(URLErrorDomain,-999) start finish", TRLWebViewLoadState::Idle, 0, "" },
    { "failed subframe: the page's finish still arrives", "Q:http://a/ S S E D", "start finish",
        TRLWebViewLoadState::Idle, 0, "" },
    { "failed subframe, then the page fails", "Q:http://a/ S S E E", "start fail(URLErrorDomain,-1001)",
        TRLWebViewLoadState::Idle, -1, "" },
    { "finish while awaiting the start", "Q:http://a/ D", "", TRLWebViewLoadState::AwaitingStart, 0,
        "TRLWebViewDelegate: Unexpected didFinish while waiting for load start." },
    { "unannounced load is not forwarded", "S D E C", "", TRLWebViewLoadState::Idle, -1, "" },
    { "events after a cancel are ignored", "Q:http://a/ C D E", "fail(URLErrorDomain,-999)",
        TRLWebViewLoadState::Cancelled, 0, "" },
    { "a frame question changes nothing", "Q:http://a/ S D F:http://f/", "start finish", TRLWebViewLoadState::Idle, 0,
        "" },
    { "a commit is always passed on", "M Q:http://a/ S S M D D", "commit start commit finish",
        TRLWebViewLoadState::Idle, 0, "" },
    { "two page loads in a row", "Q:http://a/ S D Q:http://b/ S D", "start finish start finish",
        TRLWebViewLoadState::Idle, 0, "" },
};

// Found by gtest through argument lookup, so failures print the case name instead of raw struct
// bytes.
void PrintTo(const MachineCase& c, std::ostream* out)
{
    *out << c.name;
}

class MachineTable : public testing::TestWithParam<MachineCase> { };

TEST_P(MachineTable, ForwardsOnePageLoadBoundary)
{
    const auto& c = GetParam();
    Harness h;
    h.run(c.steps);
    EXPECT_EQ(h.delegate->joined(), c.forwarded);
    EXPECT_EQ(h.proxy.state(), c.state);
    EXPECT_EQ(h.proxy.loadCount(), c.count);
    if (*c.logLine) {
        EXPECT_TRUE(h.log.contains(c.logLine)) << testing::PrintToString(h.log.lines());
    } else {
        EXPECT_TRUE(h.log.lines().empty()) << testing::PrintToString(h.log.lines());
    }
}

INSTANTIATE_TEST_SUITE_P(States, MachineTable, testing::ValuesIn(kMachineCases),
    [](const testing::TestParamInfo<MachineCase>& info) { return std::to_string(info.index); });

// A second question while the first is still awaiting its start sends a failure whose description
// equals the logged line.
TEST(TRLWebViewDelegate, CutInFailureCarriesTheLogTextAsDescription)
{
    Harness h;
    std::string description;
    // Overrides only the failure callback and writes the description through the pointer.
    struct Catcher final : platform::WebViewDelegate {
        std::string* out;
        void didFailLoadWithError(platform::WebView&, const Error& error) override
        {
            *out = error.localizedDescription;
        }
    };
    auto catcher = std::make_shared<Catcher>();
    catcher->out = &description;
    // A separate proxy on the harness's log; the harness's own proxy is not used here.
    TRLWebViewDelegate proxy(catcher, h.log);
    auto a = topRequest("http://a/");
    auto b = topRequest("http://b/");
    proxy.shouldStartLoadWithRequest(*h.webView, a, NavigationType::Other);
    proxy.shouldStartLoadWithRequest(*h.webView, b, NavigationType::Other);
    EXPECT_EQ(description, "TRLWebViewDelegate: Navigation started when state=1");
}

TEST(TRLWebViewDelegate, FragmentOnlyNavigationIsAllowedAndChangesNothing)
{
    Harness h;
    // After a/p has loaded, asking for a/p#x is allowed, leaves the state Idle and forwards
    // nothing new.
    h.run("Q:http://a/p S D Q:http://a/p#x");
    EXPECT_EQ(h.answers.back(), true);
    EXPECT_EQ(h.proxy.state(), TRLWebViewLoadState::Idle);
    EXPECT_EQ(h.delegate->joined(), "start finish");

    // From one fragment to another as well.
    h.webView->location = "http://a/p#x";
    h.run("Q:http://a/p#y");
    EXPECT_EQ(h.proxy.state(), TRLWebViewLoadState::Idle);

    // The engine has already moved the page to the fragment when the
    // question comes (a load the app started): still a fragment change.
    Harness late;
    late.run("Q:http://a/p S D");
    // The engine has already moved to the fragment before it asks, yet the question still counts
    // as a fragment change.
    late.webView->location = "http://a/p#x";
    late.run("Q:http://a/p#x");
    EXPECT_EQ(late.proxy.state(), TRLWebViewLoadState::Idle);
}

TEST(TRLWebViewDelegate, DroppingTheFragmentIsARealLoad)
{
    Harness h;
    // Unlike adding or changing a fragment, dropping it starts a real load that awaits its start.
    h.run("Q:http://a/p#x S D Q:http://a/p");
    EXPECT_EQ(h.proxy.state(), TRLWebViewLoadState::AwaitingStart);
}

TEST(TRLWebViewDelegate, ReloadOfTheCurrentUrlIsANewNavigation)
{
    Harness h;
    // Asking about the current request object as a reload awaits a start, with loadCount still 0.
    h.run("Q:http://a/p#x S D R");
    EXPECT_EQ(h.proxy.state(), TRLWebViewLoadState::AwaitingStart);
    EXPECT_EQ(h.proxy.loadCount(), 0);

    // The same URL asked again while the page shows it: a reload too.
    Harness other;
    // The same URL, fragment included, as the page already shows is treated as a reload, not a
    // fragment change.
    other.run("Q:http://a/p#x S D Q:http://a/p#x");
    EXPECT_EQ(other.proxy.state(), TRLWebViewLoadState::AwaitingStart);

    // A page that moved to a fragment itself, reloaded.
    Harness moved;
    moved.run("Q:http://a/p S D");
    moved.webView->location = "http://a/p#route";
    EXPECT_TRUE(moved.proxy.shouldStartLoadWithRequest(
        *moved.webView, topRequest("http://a/p#route"), NavigationType::Reload));
    EXPECT_EQ(moved.proxy.state(), TRLWebViewLoadState::AwaitingStart);
}

TEST(TRLWebViewDelegate, DelegateRefusalStopsEverything)
{
    Harness h;
    // The delegate's refusal covers both questions: both answers are false, the state stays Idle
    // and loadCount is -1.
    h.delegate->allow = false;
    h.run("Q:http://a/ F:mailto:x@y");
    EXPECT_EQ(h.answers, (std::vector<bool> { false, false }));
    EXPECT_EQ(h.proxy.state(), TRLWebViewLoadState::Idle);
    EXPECT_EQ(h.proxy.loadCount(), -1);
}

TEST(TRLWebViewDelegate, FrameNavigationsAreAnsweredBySchemeOnly)
{
    struct FrameCase {
        const char* url;
        bool allowed;
    };
    // The delegate allows everything here, so each refusal comes from the proxy. Scheme matching
    // is case-sensitive: "TEL" is refused while "tel" is allowed.
    const FrameCase cases[] = {
        { "mailto:a@b.c", true },
        { "tel:123", true },
        { "http://f/", true },
        { "https://f/", true },
        { "file:///x", true },
        { "data:,x", true },
        { "about:blank", true },
        { "qav://ready", false },
        { "foo:bar", false },
        { "TEL:123", false },
    };
    for (auto& c : cases) {
        Harness h;
        h.run(std::string("Q:http://a/ S F:") + c.url);
        EXPECT_EQ(h.answers.back(), c.allowed) << c.url;
        // Frame questions leave the page's open load alone: still awaiting its finish, with count
        // 1.
        EXPECT_EQ(h.proxy.state(), TRLWebViewLoadState::AwaitingFinish) << c.url;
        EXPECT_EQ(h.proxy.loadCount(), 1) << c.url;
    }
}

TEST(TRLWebViewDelegate, StrippingFragments)
{
    EXPECT_TRUE(TRLWebViewDelegate::isEqualToRequestAfterStrippingFragments(
        topRequest("http://a/p#x"), topRequest("http://a/p#y")));
    EXPECT_TRUE(TRLWebViewDelegate::isEqualToRequestAfterStrippingFragments(
        topRequest("http://a/p#x"), topRequest("http://a/p")));
    // Fragments are ignored, but the query is compared, so ?q makes the requests differ.
    EXPECT_FALSE(TRLWebViewDelegate::isEqualToRequestAfterStrippingFragments(
        topRequest("http://a/p?q#x"), topRequest("http://a/p#x")));
}

TEST(TRLWebViewDelegate, GoneDelegateGetsNothingAndTheMachineGoesOn)
{
    Harness h;
    h.run("Q:http://a/");
    // With the delegate gone, "S D" still brings the machine back to Idle.
    h.delegate.reset();
    h.run("S D");
    EXPECT_EQ(h.proxy.state(), TRLWebViewLoadState::Idle);
}

} // namespace
