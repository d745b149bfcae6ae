// SPDX-License-Identifier: MIT
#include "TRLInvokedUrlCommand.h"

#include "TRLJSON.h"

#include <type_traits>

namespace trellis {

namespace {

// Builds a command from [callbackId, service, action, arguments, ...], ignoring elements past the
// fourth. An rvalue entry has its strings and arguments moved out, a const one is copied. For
// example ["cb1","Device","getInfo",[]] is accepted, while ["cb1","Device"] is Malformed.
template <typename V>
std::optional<TRLInvokedUrlCommand> commandFromEntry(V&& entry, TRLInvokedUrlCommand::EntryError* error)
{
    using EntryError = TRLInvokedUrlCommand::EntryError;
    auto fail = [&](EntryError reason) {
        // The reason is written only when the caller passed somewhere to put it.
        if (error)
            *error = reason;
        return std::optional<TRLInvokedUrlCommand>();
    };
    if (!entry.is_array() || entry.size() < 4)
        return fail(EntryError::Malformed);
    auto& callbackId = entry[0];
    auto& service = entry[1];
    auto& action = entry[2];
    auto& arguments = entry[3];
    // Names are checked first, so an entry with bad names reports MissingNames even when its
    // callback id or arguments are also wrong.
    if (!service.is_string() || !action.is_string())
        return fail(EntryError::MissingNames);
    // A null callback id is allowed and gives a command with no callback id.
    if (!(callbackId.is_string() || callbackId.is_null()) || !arguments.is_array())
        return fail(EntryError::Malformed);
    if (error)
        *error = EntryError::None;
    // Decided at compile time from V: a const entry is copied, any other is moved from.
    constexpr bool isConst = std::is_const_v<std::remove_reference_t<V>>;
    auto text = [](auto& value) -> std::string {
        if constexpr (isConst)
            return value.template get_ref<const std::string&>();
        else
            return std::move(value.template get_ref<std::string&>());
    };
    std::optional<std::string> id;
    if (callbackId.is_string())
        id = text(callbackId);
    Value args;
    if constexpr (isConst)
        args = arguments;
    else
        args = std::move(arguments);
    return TRLInvokedUrlCommand(std::move(args), std::move(id), text(service), text(action));
}

} // namespace

std::optional<TRLInvokedUrlCommand> TRLInvokedUrlCommand::commandFromJson(Value&& entry, EntryError* error)
{
    return commandFromEntry(std::move(entry), error);
}

std::optional<TRLInvokedUrlCommand> TRLInvokedUrlCommand::commandFromJson(const Value& entry, EntryError* error)
{
    return commandFromEntry(entry, error);
}

TRLInvokedUrlCommand::TRLInvokedUrlCommand(
    Value arguments, std::optional<std::string> callbackId, std::string className, std::string methodName)
    : m_callbackId(std::move(callbackId))
    , m_className(std::move(className))
    , m_methodName(std::move(methodName))
    , m_arguments(std::move(arguments))
{
    // Direct callers may pass anything; a non-array becomes an empty array, so the index lookups
    // below stay within an array.
    if (!m_arguments.is_array())
        m_arguments = Value::array();
    massageArguments();
}

void TRLInvokedUrlCommand::massageArguments()
{
    // Only top-level arguments are examined. An object {"TRLType":"ArrayBuffer","data":<string>}
    // is replaced by a binary value decoded from the base64 text; any other object, or one whose
    // data is not a string, stays as it is.
    for (auto& argument : m_arguments) {
        if (!argument.is_object())
            continue;
        auto type = argument.find("TRLType");
        if (type == argument.end() || !type->is_string()
            || type->template get_ref<const std::string&>() != "ArrayBuffer")
            continue;
        auto data = argument.find("data");
        if (data == argument.end() || !data->is_string())
            continue;
        argument = Value::binary(trl_dataFromBase64String(data->template get_ref<const std::string&>()));
    }
}

bool TRLInvokedUrlCommand::isOfClass(const Value& value, TRLArgumentClass cls)
{
    switch (cls) {
    case TRLArgumentClass::String:
        return value.is_string();
    case TRLArgumentClass::Number:
        // Booleans count as numbers, but numbers do not count as booleans.
        return value.is_number() || value.is_boolean();
    case TRLArgumentClass::Boolean:
        return value.is_boolean();
    case TRLArgumentClass::Array:
        return value.is_array();
    case TRLArgumentClass::Dictionary:
        return value.is_object();
    case TRLArgumentClass::Data:
        return value.is_binary();
    }
    // Reached only for a value outside the enumerators.
    return false;
}

std::optional<Value> TRLInvokedUrlCommand::argumentAtIndex(std::size_t index) const
{
    // A null argument counts as absent, the same as an index past the end.
    if (index >= m_arguments.size() || m_arguments[index].is_null())
        return std::nullopt;
    return m_arguments[index];
}

Value TRLInvokedUrlCommand::argumentAtIndex(std::size_t index, Value defaultValue) const
{
    // No class is checked; any non-null argument is answered.
    return argumentAtIndex(index, std::move(defaultValue), std::nullopt);
}

Value TRLInvokedUrlCommand::argumentAtIndex(
    std::size_t index, Value defaultValue, std::optional<TRLArgumentClass> cls) const
{
    if (index >= m_arguments.size())
        return defaultValue;
    const auto& argument = m_arguments[index];
    if (argument.is_null())
        return defaultValue;
    // An argument of the wrong class answers the default: with arguments [null, "x"],
    // argumentAtIndex(1, 0, Number) answers 0, and index 0 answers 0 because it is null.
    if (cls && !isOfClass(argument, *cls))
        return defaultValue;
    return argument;
}

} // namespace trellis
