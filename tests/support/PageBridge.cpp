// SPDX-License-Identifier: MIT
#include "PageBridge.h"

#include <stdexcept>

namespace trellis::test {

namespace {

// The fetch script is matched as a whole string, so any other spacing or module path falls through
// to the final nullopt answer.
constexpr std::string_view kFetch = "trellis.require('trellis/exec').nativeFetchMessages()";
// Callback and eval scripts are matched only by this prefix and their closing text; what lies
// between is read by parseCallback or kept as a body.
constexpr std::string_view kCallbackPrefix = "trellis.require('trellis/exec').nativeCallback('";
constexpr std::string_view kEvalPrefix = "trellis.require('trellis/exec').nativeEvalAndFetch(function(){";
constexpr std::string_view kEvalSuffix = "})";

} // namespace

PageBridge::PageBridge(platform::ScriptedWebView& webView)
    : m_webView(webView)
{
    // The evaluator captures `this`, so scripts the view evaluates after the bridge is gone would
    // reach a dead object.
    webView.setEvaluator([this](const std::string& script) { return evaluate(script); });
    // The app's own page is shown (until a test loads another).
    if (!webView.request())
        webView.setCurrentUrl(*platform::Url::parse(kPageUrl));
}

std::string PageBridge::exec(const std::string& service, const std::string& action, platform::Value arguments)
{
    // The counter is shared by all services and starts at 1: exec("Echo", ...) then exec("Ping",
    // ...) answer "Echo1" and "Ping2".
    auto id = service + std::to_string(m_nextId++);
    m_pending.push_back(platform::Value::array({ id, service, action, std::move(arguments) }));
    return id;
}

std::string PageBridge::takePendingBatch()
{
    // Nothing pending answers an empty string, not "[]".
    if (m_pending.empty())
        return {};
    platform::Value batch = platform::Value::array();
    for (auto& entry : m_pending)
        batch.push_back(std::move(entry));
    // The entries were moved out above, so each entry goes out in exactly one batch.
    m_pending.clear();
    return batch.dump();
}

platform::UrlRequest PageBridge::fromPage(const std::string& url) const
{
    platform::UrlRequest request(*platform::Url::parse(url));
    request.sender = m_webView.pageSender(true);
    request.sender->origin = "file://";
    return request;
}

platform::UrlRequest PageBridge::navigationBridgeRequest()
{
    return fromPage("qav://ready");
}

platform::UrlRequest PageBridge::hashBridgeRequest(const std::string& marker)
{
    return fromPage(std::string(kPageUrl) + "#" + marker);
}

platform::UrlRequest PageBridge::hashBridgeBatchRequest()
{
    auto batch = takePendingBatch();
    // "%02" marks a batch signal and the escaped JSON follows it; with nothing pending the URL
    // ends at "#%02".
    return fromPage(std::string(kPageUrl) + "#%02" + platform::percentEscapeQueryComponent(batch));
}

std::optional<PageBridge::Callback> PageBridge::parseCallback(std::string_view text)
{
    if (!text.starts_with(kCallbackPrefix) || !text.ends_with(")"))
        return std::nullopt;
    // nativeCallback('<id>',<status>,<message>,<keep>)
    auto rest = text.substr(kCallbackPrefix.size(), text.size() - kCallbackPrefix.size() - 1);
    // The id ends at the first "'," and the status at the next comma, while the keep flag starts
    // at the last comma, so commas inside the message stay in it: for "Echo1',1,[1,2],0" the id is
    // "Echo1", the status "1", the message "[1,2]" and keep "0".
    auto idEnd = rest.find("',");
    auto statusEnd = rest.find(',', idEnd + 2);
    auto keepStart = rest.rfind(',');
    // A last comma at or before the status's end means there is no message part, and the script is
    // refused.
    if (idEnd == std::string_view::npos || statusEnd == std::string_view::npos || keepStart <= statusEnd)
        return std::nullopt;
    auto status = rest.substr(idEnd + 2, statusEnd - idEnd - 2);
    auto keep = rest.substr(keepStart + 1);
    // The status must be digits only, so a sign or a space refuses the script; keep must be
    // exactly "0" or "1".
    if (status.empty() || status.find_first_not_of("0123456789") != std::string_view::npos
        || (keep != "0" && keep != "1"))
        return std::nullopt;
    Callback callback;
    callback.callbackId = std::string(rest.substr(0, idEnd));
    callback.status = std::stoi(std::string(status));
    callback.message = platform::Value::parse(rest.substr(statusEnd + 1, keepStart - statusEnd - 1));
    callback.keepCallback = keep == "1";
    return callback;
}

std::optional<std::string> PageBridge::evaluate(const std::string& script)
{
    std::string_view text(script);
    if (text == kFetch) {
        ++m_fetches;
        return takePendingBatch();
    }
    // A script that looks like a callback but does not read is thrown as a test error instead of
    // being answered as an unknown script.
    if (text.starts_with(kCallbackPrefix) && text.ends_with(")")) {
        auto parsed = parseCallback(text);
        if (!parsed)
            throw std::runtime_error("malformed callback script: " + script);
        m_callbacks.push_back(std::move(*parsed));
        // onCallback runs after the callback is recorded and before the batch is taken, so entries
        // it queues go out in this same answer.
        if (onCallback)
            onCallback(m_callbacks.back());
        // As on the page, each callback and eval script answers with whatever is pending.
        return takePendingBatch();
    }
    if (text.starts_with(kEvalPrefix) && text.ends_with(kEvalSuffix)) {
        m_evalBodies.emplace_back(
            text.substr(kEvalPrefix.size(), text.size() - kEvalPrefix.size() - kEvalSuffix.size()));
        return takePendingBatch();
    }
    return std::nullopt;
}

} // namespace trellis::test
