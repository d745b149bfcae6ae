// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trellis {

using platform::Bytes;
using platform::Value;

// Status numbers of a plugin result; the page sees only the number.
enum TRLPluginResultStatus : int {
    TRLPluginResultStatusNoResult = 0,
    TRLPluginResultStatusOK = 1,
    TRLPluginResultStatusClassNotFound = 2,
    TRLPluginResultStatusIllegalAccess = 3,
    TRLPluginResultStatusInstantiationError = 4,
    TRLPluginResultStatusMalformedUrl = 5,
    TRLPluginResultStatusIOError = 6,
    TRLPluginResultStatusInvalidAction = 7,
    TRLPluginResultStatusJSONError = 8,
    TRLPluginResultStatusError = 9,
};

// The status message table, indexed by status number ("No result" .. "Error").
extern const std::array<std::string_view, 10> TRLPluginResultStatusMessages;

// A plugin's answer to one command: status number, optional message payload
// and the keep-callback flag. Built by a factory, then handed with the
// command's callback id to the command delegate's `sendPluginResult`. A value
// type: copy it freely; the message is turned into text when it is sent.
class TRLPluginResult {
public:
    TRLPluginResult(); // status 0, no message
    TRLPluginResult(int status, std::optional<Value> message);

    // --- Factories (status first) ---------------------------------------------
    static TRLPluginResult resultWithStatus(int status);
    static TRLPluginResult messageAsString(int status, std::string text);
    static TRLPluginResult messageAsArray(int status, Value array);
    static TRLPluginResult messageAsInt(int status, std::int32_t value);
    static TRLPluginResult messageAsDouble(int status, double value);
    static TRLPluginResult messageAsBool(int status, bool value);
    static TRLPluginResult messageAsDictionary(int status, Value dictionary);
    // {"TRLType":"ArrayBuffer","data":<base64>}
    static TRLPluginResult messageAsArrayBuffer(int status, const Bytes& bytes);
    // {"TRLType":"MultiPart","messages":[...]} with top-level bytes as ArrayBuffer envelopes.
    static TRLPluginResult messageAsMultipart(int status, Value array);
    // {"code":<code>}
    static TRLPluginResult messageToErrorObject(int status, std::int32_t code);

    int status() const { return m_status; }
    const std::optional<Value>& message() const { return m_message; }
    bool keepCallback() const { return m_keepCallback; }
    void setKeepCallback(bool keep) { m_keepCallback = keep; }
    void setKeepCallbackAsBool(bool keep) { m_keepCallback = keep; }
    const std::any& associatedObject() const { return m_associatedObject; }
    void setAssociatedObject(std::any object) { m_associatedObject = std::move(object); }

    // The message as the text of one JSON value ("null" for none), compact.
    // None (after the array writer's error line) when the message has no JSON
    // form, e.g. bytes nested in an array.
    std::optional<std::string> argumentsAsJSON(platform::Log& log) const;
    // The whole result pretty-printed: {"status":..,"message":..,"keepCallback":..};
    // none, after "toJSONString error: %@", when it cannot be written.
    std::optional<std::string> toJSONString(platform::Log& log) const;
    // Older call texts: "trellis.callbackSuccess('%@',%@);" / "trellis.callbackError('%@',%@);".
    std::string toSuccessCallbackString(const std::string& callbackId, platform::Log& log) const;
    std::string toErrorCallbackString(const std::string& callbackId, platform::Log& log) const;

    static void setVerbose(bool verbose);
    static bool isVerbose();

    // The ArrayBuffer envelope of some bytes.
    static Value arrayBufferEnvelope(const Bytes& bytes);

private:
    int m_status { TRLPluginResultStatusNoResult };
    std::optional<Value> m_message;
    bool m_keepCallback { false };
    std::any m_associatedObject;
};

} // namespace trellis
