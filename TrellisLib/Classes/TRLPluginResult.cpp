// SPDX-License-Identifier: MIT
#include "TRLPluginResult.h"

#include "TRLJSON.h"

#include <atomic>

namespace trellis {

// Entry n is the text of status number n; for example, 7 (TRLPluginResultStatusInvalidAction) is
// "Invalid action". The order must follow the enum.
const std::array<std::string_view, 10> TRLPluginResultStatusMessages = {
    "No result",
    "OK",
    "Class not found",
    "Illegal access",
    "Instantiation error",
    "Malformed url",
    "IO error",
    "Invalid action",
    "JSON error",
    "Error",
};

namespace {

// It is atomic so setVerbose and isVerbose may run on different threads. The one switch covers
// every result in the process.
std::atomic<bool> verboseSwitch { false };

} // namespace

TRLPluginResult::TRLPluginResult() = default;

TRLPluginResult::TRLPluginResult(int status, std::optional<Value> message)
    : m_status(status)
    , m_message(std::move(message))
{
}

TRLPluginResult TRLPluginResult::resultWithStatus(int status)
{
    // With no message, toJSONString writes "message": null.
    return TRLPluginResult(status, std::nullopt);
}

TRLPluginResult TRLPluginResult::messageAsString(int status, std::string text)
{
    return TRLPluginResult(status, Value(std::move(text)));
}

TRLPluginResult TRLPluginResult::messageAsArray(int status, Value array)
{
    return TRLPluginResult(status, std::move(array));
}

TRLPluginResult TRLPluginResult::messageAsInt(int status, std::int32_t value)
{
    return TRLPluginResult(status, Value(value));
}

TRLPluginResult TRLPluginResult::messageAsDouble(int status, double value)
{
    return TRLPluginResult(status, Value(value));
}

TRLPluginResult TRLPluginResult::messageAsBool(int status, bool value)
{
    return TRLPluginResult(status, Value(value));
}

TRLPluginResult TRLPluginResult::messageAsDictionary(int status, Value dictionary)
{
    return TRLPluginResult(status, std::move(dictionary));
}

Value TRLPluginResult::arrayBufferEnvelope(const Bytes& bytes)
{
    Value envelope = Value::object();
    envelope["TRLType"] = "ArrayBuffer";
    // Bytes go out as base64 text because JSON has no binary type.
    envelope["data"] = trl_base64EncodedString(bytes);
    return envelope;
}

TRLPluginResult TRLPluginResult::messageAsArrayBuffer(int status, const Bytes& bytes)
{
    return TRLPluginResult(status, arrayBufferEnvelope(bytes));
}

TRLPluginResult TRLPluginResult::messageAsMultipart(int status, Value array)
{
    // Only top-level binary elements become envelopes. A value that is not an array goes into
    // "messages" unchanged.
    if (array.is_array()) {
        for (auto& element : array) {
            if (element.is_binary())
                element = arrayBufferEnvelope(element.get_binary());
        }
    }
    Value envelope = Value::object();
    envelope["TRLType"] = "MultiPart";
    envelope["messages"] = std::move(array);
    return TRLPluginResult(status, std::move(envelope));
}

TRLPluginResult TRLPluginResult::messageToErrorObject(int status, std::int32_t code)
{
    Value error = Value::object();
    error["code"] = code;
    return TRLPluginResult(status, std::move(error));
}

std::optional<std::string> TRLPluginResult::argumentsAsJSON(platform::Log& log) const
{
    Value wrapper = Value::array();
    // The value is wrapped in a one-element array so the writer takes any value, even a bare
    // number or string, and the outer brackets are then cut off. For example, 5 is written as
    // "[5]" and returned as "5". The size check keeps substr in range.
    wrapper.push_back(m_message ? *m_message : Value(nullptr));
    auto text = trl_JSONString(wrapper, log);
    if (!text || text->size() < 2)
        return std::nullopt;
    return text->substr(1, text->size() - 2);
}

std::optional<std::string> TRLPluginResult::toJSONString(platform::Log& log) const
{
    // Binary data is refused before anything is built, so no partial text is written.
    if (m_message && TRLValueHoldsBinary(*m_message)) {
        log.write("toJSONString error: the message holds binary data, which has no JSON form");
        return std::nullopt;
    }
    Value object = Value::object();
    object["status"] = m_status;
    object["message"] = m_message ? *m_message : Value(nullptr);
    object["keepCallback"] = m_keepCallback;
    auto text = trl_JSONString(object, log);
    // The verbose line is written only when writing succeeded.
    if (text && isVerbose())
        log.format("PluginResult:toJSONString - {}", *text);
    return text;
}

std::string TRLPluginResult::toSuccessCallbackString(const std::string& callbackId, platform::Log& log) const
{
    // When the result cannot be written, "(null)" stands in, so the call still passes null as its
    // second argument.
    auto text = fmt::format("trellis.callbackSuccess('{}',{});", callbackId, toJSONString(log).value_or("(null)"));
    if (isVerbose())
        log.format("PluginResult toSuccessCallbackString: {}", text);
    return text;
}

std::string TRLPluginResult::toErrorCallbackString(const std::string& callbackId, platform::Log& log) const
{
    auto text = fmt::format("trellis.callbackError('{}',{});", callbackId, toJSONString(log).value_or("(null)"));
    if (isVerbose())
        log.format("PluginResult toErrorCallbackString: {}", text);
    return text;
}

void TRLPluginResult::setVerbose(bool verbose)
{
    verboseSwitch.store(verbose);
}

bool TRLPluginResult::isVerbose()
{
    return verboseSwitch.load();
}

} // namespace trellis
