// SPDX-License-Identifier: MIT
#include "platform/foundation/Device.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <sys/utsname.h>

namespace platform {

namespace {

struct utsname systemNames()
{
    struct utsname names { };
    if (::uname(&names) != 0)
        return {};
    return names;
}

// "en_US.UTF-8" or "en_US@euro" -> "en_US"; "C", "POSIX" and empty give none.
std::string_view localeFrom(const char* text)
{
    if (!text)
        return {};
    std::string_view locale(text);
    locale = locale.substr(0, std::min(locale.find_first_of(".@"), locale.size()));
    if (locale == "C" || locale == "POSIX")
        return {};
    return locale;
}

} // namespace

std::string SystemDevice::model() const
{
    return systemNames().machine;
}

std::string SystemDevice::systemName() const
{
    std::string name = systemNames().sysname;
    return name.empty() ? "Linux" : name;
}

std::string SystemDevice::systemVersion() const
{
    return systemNames().release;
}

std::string SystemDevice::localeIdentifier() const
{
    // The same precedence as the C library: LC_ALL, then LC_MESSAGES, then LANG.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        auto locale = localeFrom(std::getenv(variable));
        if (!locale.empty())
            return std::string(locale);
    }
    return "en_US";
}

} // namespace platform
