// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Value.h"
#include "platform/net/Url.h"
#include "platform/scripted/ScriptedWebView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trellis::test {

// Plays the page's side of the bridge in a scripted web view: the page's
// bridge module queues command entries, answers the fetch script with the
// pending batch, and takes the native side's callback and eval-and-fetch
// scripts (each also answers the pending batch, as the page does).
class PageBridge {
public:
    // The page shown unless a test loads another.
    static constexpr const char* kPageUrl = "file:///bundle/www/index.html";

    struct Callback {
        std::string callbackId;
        int status { 0 };
        platform::Value message;
        bool keepCallback { false };
    };

    // Reads "trellis.require('trellis/exec').nativeCallback('<id>',<status>,<message>,<0|1>)";
    // none for any other script, or one whose parts do not read.
    static std::optional<Callback> parseCallback(std::string_view script);

    explicit PageBridge(platform::ScriptedWebView& webView);

    // Queues [callbackId, service, action, arguments]; answers the callback id
    // ("<service><n>").
    std::string exec(
        const std::string& service, const std::string& action, platform::Value arguments = platform::Value::array());
    // Queues any entry as given.
    void queueEntry(platform::Value entry) { m_pending.push_back(std::move(entry)); }
    // The pending batch as JSON text (empty when nothing is pending), cleared.
    std::string takePendingBatch();
    bool hasPending() const { return !m_pending.empty(); }

    // Signals for the entry ways, each sent by the page's main frame (its
    // document's origin is "file://").
    platform::UrlRequest navigationBridgeRequest(); // "qav://ready"
    platform::UrlRequest hashBridgeRequest(const std::string& marker); // "<page>#%01" (fetch)
    platform::UrlRequest hashBridgeBatchRequest(); // "<page>#%02<escaped batch>"

    const std::vector<Callback>& callbacks() const { return m_callbacks; }
    const std::vector<std::string>& evaluatedBodies() const { return m_evalBodies; }
    std::size_t fetchCount() const { return m_fetches; }
    // Runs when a callback arrives (e.g. to queue the page's next command).
    std::function<void(const Callback&)> onCallback;

private:
    std::optional<std::string> evaluate(const std::string& script);
    platform::UrlRequest fromPage(const std::string& url) const;

    platform::ScriptedWebView& m_webView;
    std::vector<platform::Value> m_pending;
    std::vector<Callback> m_callbacks;
    std::vector<std::string> m_evalBodies;
    std::size_t m_fetches { 0 };
    int m_nextId { 1 };
};

} // namespace trellis::test
