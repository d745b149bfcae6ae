// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace platform {

inline constexpr const char* kPasteboardTypeText = "public.text";

// The general pasteboard (the desktop's clipboard). Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual void setString(const std::string& text, const std::string& type) = 0;
};

// Test double.
class FakePasteboard final : public Pasteboard {
public:
    std::optional<std::string> text;
    std::string type;

    void setString(const std::string& value, const std::string& valueType) override
    {
        text = value;
        type = valueType;
    }
};

} // namespace platform
