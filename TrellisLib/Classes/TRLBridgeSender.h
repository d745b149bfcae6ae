// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/UrlRequest.h"

#include <optional>
#include <string>

namespace trellis {

class TRLWhitelist;

// What the bridge takes from one sender.
enum class TRLBridgeTrust {
    // Nothing: the signal is refused.
    None,
    // Signals that only make the native side fetch the main frame's own
    // queue (the "qav:" navigation, a hash signal without a batch).
    Poke,
    // Everything: command batches, and pokes that move the page's request
    // counter.
    Commands,
};

// The one place that decides which senders drive the bridge, on what the
// engine reports about the sender (never on anything the page can set):
// - no sender, or a web view that does not serve the bridge: None;
// - a sender that is not known to be the main frame's document (a frame,
//   or a sender the engine cannot place): Poke, whatever its origin;
// - a sender whose origin the engine does not know, or an opaque one
//   ("null": data: documents, sandboxed frames, about: without a trusted
//   parent): Poke;
// - the main document with a "file" origin (the app's own pages): Commands
//   when the access list allows file URLs (or there is no list);
// - the main document with an "http"/"https" origin: Commands when the
//   access list allows the origin's root URL (no list: Poke);
// - any other origin ("assets-library", the bridge's own scheme...): Poke.
// Only the main document earns commands: the engine knows it by the token it
// gave that document (a frame never holds it), and a frame's origin says
// nothing about what the app's page wants run.
TRLBridgeTrust TRLBridgeTrustFor(const std::optional<platform::RequestSender>& sender, const TRLWhitelist* whitelist);

// The sender for log lines: "origin 'null', subframe" and the like.
std::string TRLDescribeBridgeSender(const std::optional<platform::RequestSender>& sender);

// The page a sender's signal came from (its web view and document), as
// TRLRepeatedLines counts a page's repeats.
std::string TRLBridgeSenderPage(const std::optional<platform::RequestSender>& sender);

} // namespace trellis
