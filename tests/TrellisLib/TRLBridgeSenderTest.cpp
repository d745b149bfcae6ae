// SPDX-License-Identifier: MIT
#include "TRLBridgeSender.h"

#include "TRLWhitelist.h"
#include "support/TestPlatform.h"
#include "support/CapturingLog.h"

#include <gtest/gtest.h>

using trellis::TRLBridgeTrust;
using trellis::TRLBridgeTrustFor;
using trellis::TRLWhitelist;

namespace {

// Builds a sender with its first member value-initialised; `servesBridge` says whether the sending
// web view carries the bridge, and `mainFrame` left unset stands for an engine that cannot say
// which frame sent the request.
platform::RequestSender sender(
    std::optional<std::string> origin, bool servesBridge = true, std::optional<bool> mainFrame = std::nullopt)
{
    return platform::RequestSender { {}, servesBridge, mainFrame, std::move(origin) };
}

TEST(TRLBridgeSenderTest, TrustFollowsTheEngineReportedSenderAndTheAccessList)
{
    platform::CapturingLog log;
    // `listed` allows the app's file, content and data schemes, one http origin with its port, and
    // only the /pub/ paths of example.com subdomains; `unlimited` adds "*"; `noFiles` holds just
    // the http origin.
    const TRLWhitelist listed(
        { "file:///*", "content:///*", "data:///*", "http://127.0.0.1:8765/*", "https://*.example.com/pub/*" }, log);
    const TRLWhitelist unlimited({ "file:///*", "content:///*", "data:///*", "*" }, log);
    const TRLWhitelist noFiles({ "http://127.0.0.1:8765" }, log);
    // Building the lists may log; clearing here leaves only what the trust checks write for the
    // check at the end.
    log.clear();

    struct Case {
        const char* name;
        std::optional<platform::RequestSender> sender;
        const TRLWhitelist* whitelist;
        TRLBridgeTrust trust;
    };
    const Case cases[] = {
        { "no sender (a plugin's own load)", std::nullopt, &listed, TRLBridgeTrust::None },
        { "a web view without the bridge", sender("file://", false, true), &listed, TRLBridgeTrust::None },
        { "the app's page", sender("file://", true, true), &listed, TRLBridgeTrust::Commands },
        { "a frame of the app's files", sender("file://", true, false), &listed, TRLBridgeTrust::Poke },
        { "a sender the engine cannot place", sender("file://"), &listed, TRLBridgeTrust::Poke },
        { "file origin without a list", sender("file://", true, true), nullptr, TRLBridgeTrust::Commands },
        { "file origin the list does not allow", sender("file://", true, true), &noFiles, TRLBridgeTrust::Poke },
        { "opaque origin (data:, sandboxed)", sender("null", true, false), &listed, TRLBridgeTrust::Poke },
        { "opaque origin, unlimited list", sender("null"), &unlimited, TRLBridgeTrust::Poke },
        { "unknown origin", sender(std::nullopt, true, true), &listed, TRLBridgeTrust::Poke },
        { "empty origin", sender(""), &listed, TRLBridgeTrust::Poke },
        { "allowed http origin", sender("http://127.0.0.1:8765", true, true), &listed, TRLBridgeTrust::Commands },
        { "a frame of an allowed http origin", sender("http://127.0.0.1:8765", true, false), &listed,
            TRLBridgeTrust::Poke },
        { "same host, other port", sender("http://127.0.0.1:8766", true, true), &listed, TRLBridgeTrust::Poke },
        { "origin whose root the list does not allow", sender("https://a.example.com", true, true), &listed, TRLBridgeTrust::Poke },
        { "http origin without a list", sender("http://127.0.0.1:8765", true, true), nullptr, TRLBridgeTrust::Poke },
        { "any http origin, unlimited list", sender("https://remote.test", true, true), &unlimited, TRLBridgeTrust::Commands },
        { "a frame of any origin, unlimited list", sender("https://remote.test", true, false), &unlimited,
            TRLBridgeTrust::Poke },
        { "assets-library origin, unlimited list", sender("assets-library://asset"), &unlimited, TRLBridgeTrust::Poke },
        { "the bridge's own scheme", sender("trellis-bridge://localhost"), &unlimited, TRLBridgeTrust::Poke },
        { "unreadable origin", sender("http://[bad"), &unlimited, TRLBridgeTrust::Poke },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRLBridgeTrustFor(c.sender, c.whitelist), c.trust) << c.name;
    // Asking logs no rejection.
    EXPECT_TRUE(log.lines().empty());
}

TEST(TRLBridgeSenderTest, OriginsSerialiseAsAnOriginHeaderDoes)
{
    const std::pair<const char*, const char*> cases[] = {
        { "file:///www/index.html#%02x", "file://" },
        { "HTTP://Example.COM:80/a?b", "http://example.com" },
        { "https://example.com:8443/", "https://example.com:8443" },
        { "ws://127.0.0.1:8765/socket", "ws://127.0.0.1:8765" },
        { "data:text/html,hi", "null" },
        { "about:blank", "null" },
        { "assets-library://asset/a.png", "assets-library://asset" },
    };
    for (const auto& [url, origin] : cases)
        EXPECT_EQ(platform::originOf(*platform::Url::parse(url)), origin) << url;
}

} // namespace
