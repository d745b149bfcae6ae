// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace platform {

// Facts about the machine the application runs on.
class Device {
public:
    virtual ~Device() = default;
    virtual std::string model() const = 0;             // hardware model text
    virtual std::string systemName() const = 0;
    virtual std::string systemVersion() const = 0;
    virtual std::string localeIdentifier() const = 0;  // e.g. "en_US"
    // none: the device cannot answer the multitasking question.
    virtual std::optional<bool> isMultitaskingSupported() const = 0;
};

// The running machine: model from the kernel's machine name, the kernel
// release as system version, the locale from the environment.
class SystemDevice final : public Device {
public:
    std::string model() const override;
    std::string systemName() const override;
    std::string systemVersion() const override;
    std::string localeIdentifier() const override;
    std::optional<bool> isMultitaskingSupported() const override { return true; }
};

// Test double with plain fields.
class FakeDevice final : public Device {
public:
    std::string modelText { "x86_64" };
    std::string systemNameText { "Linux" };
    std::string systemVersionText { "6.1.0" };
    std::string locale { "en_US" };
    std::optional<bool> multitasking { true };

    std::string model() const override { return modelText; }
    std::string systemName() const override { return systemNameText; }
    std::string systemVersion() const override { return systemVersionText; }
    std::string localeIdentifier() const override { return locale; }
    std::optional<bool> isMultitaskingSupported() const override { return multitasking; }
};

}  // namespace platform
