// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace trellis {

using platform::Value;

// Classes an argument can be asked to be of (`argumentAtIndex` with a class).
// Number covers integers, floating point numbers and booleans.
enum class TRLArgumentClass { String, Number, Boolean, Array, Dictionary, Data };

// One command from the page: the callback id the page waits under (none when
// it expects no answer), the service and action names as sent, and the
// arguments with top-level ArrayBuffer envelopes already turned into bytes.
// Read-only after construction; plugins copy what they keep.
class TRLInvokedUrlCommand {
public:
    // Why a command entry could not become a command.
    enum class EntryError {
        None,
        Malformed, // not an array of at least four elements, bad callback id or arguments kind
        MissingNames, // service or action name missing, null or not text
    };

    // A command entry on the wire: [callbackId|null, service, action, [arguments...], ...].
    // Elements after the fourth are ignored. None, with the reason in `error`,
    // for an entry that does not have that form.
    static std::optional<TRLInvokedUrlCommand> commandFromJson(Value&& entry, EntryError* error = nullptr);
    static std::optional<TRLInvokedUrlCommand> commandFromJson(const Value& entry, EntryError* error = nullptr);

    TRLInvokedUrlCommand(
        Value arguments, std::optional<std::string> callbackId, std::string className, std::string methodName);

    const std::optional<std::string>& callbackId() const { return m_callbackId; }
    const std::string& className() const { return m_className; }
    const std::string& methodName() const { return m_methodName; }
    const Value& arguments() const { return m_arguments; }

    // The argument, or none for an index out of range or a JSON null.
    std::optional<Value> argumentAtIndex(std::size_t index) const;
    // The argument, or the default for an index out of range or a JSON null.
    Value argumentAtIndex(std::size_t index, Value defaultValue) const;
    // ... or an argument not of the given class.
    Value argumentAtIndex(std::size_t index, Value defaultValue, std::optional<TRLArgumentClass> cls) const;

    static bool isOfClass(const Value& value, TRLArgumentClass cls);

private:
    // Replaces each top-level {"TRLType":"ArrayBuffer","data":<text>} by its bytes.
    void massageArguments();

    std::optional<std::string> m_callbackId;
    std::string m_className;
    std::string m_methodName;
    Value m_arguments;
};

} // namespace trellis
