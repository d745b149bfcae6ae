// SPDX-License-Identifier: MIT
#include "TRLBridgeSender.h"

#include "TRLWhitelist.h"

#include <fmt/format.h>

namespace trellis {

TRLBridgeTrust TRLBridgeTrustFor(const std::optional<platform::RequestSender>& sender, const TRLWhitelist* whitelist)
{
    if (!sender || !sender->servesBridge)
        return TRLBridgeTrust::None;
    // A frame may only make the native side fetch the main document's own
    // queue, whatever its origin.
    if (sender->mainFrame != true)
        return TRLBridgeTrust::Poke;
    // An absent, empty or opaque "null" origin cannot be matched against the access list.
    if (!sender->origin || sender->origin->empty() || *sender->origin == "null")
        return TRLBridgeTrust::Poke;
    auto origin = platform::Url::parse(*sender->origin + "/");
    if (!origin)
        return TRLBridgeTrust::Poke;
    const std::string scheme = origin->schemeLowercased();
    if (scheme == "file") {
        // File pages are all checked as the file root, so every file origin gets the same answer;
        // without a list they get commands.
        bool allowed = !whitelist || whitelist->URLIsAllowed(*platform::Url::parse("file:///"), false);
        return allowed ? TRLBridgeTrust::Commands : TRLBridgeTrust::Poke;
    }
    if (scheme == "http" || scheme == "https") {
        // Unlike file pages, web origins need a list, and that list must allow them.
        bool allowed = whitelist && whitelist->URLIsAllowed(*origin, false);
        return allowed ? TRLBridgeTrust::Commands : TRLBridgeTrust::Poke;
    }
    return TRLBridgeTrust::Poke;
}

std::string TRLDescribeBridgeSender(const std::optional<platform::RequestSender>& sender)
{
    if (!sender)
        return "no sender";
    // Example: a subframe of a bridgeless view reads "a web view without the bridge, origin 'x',
    // subframe". An unknown frame adds nothing.
    std::string text = sender->servesBridge ? "" : "a web view without the bridge, ";
    text += sender->origin ? fmt::format("origin '{}'", *sender->origin) : std::string("unknown origin");
    if (sender->mainFrame)
        text += *sender->mainFrame ? ", main frame" : ", subframe";
    return text;
}

std::string TRLBridgeSenderPage(const std::optional<platform::RequestSender>& sender)
{
    // A missing sender or a gone web view gives a null address and document 0, so such signals
    // share one key.
    const auto view = sender ? sender->webView.lock() : nullptr;
    return fmt::format("{}/{}", static_cast<const void*>(view.get()), sender ? sender->document.value_or(0) : 0);
}

} // namespace trellis
