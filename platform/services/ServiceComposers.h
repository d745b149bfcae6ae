// SPDX-License-Identifier: MIT
#pragma once

#include "platform/net/Url.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

class Image;

// Service types of the social services' compose sheets (the texts pages
// pass).
inline constexpr const char* kServiceTypeFacebook = "com.apple.social.facebook";
inline constexpr const char* kServiceTypeTwitter = "com.apple.social.twitter";
inline constexpr const char* kServiceTypeSinaWeibo = "com.apple.social.sinaweibo";
inline constexpr const char* kServiceTypeTencentWeibo = "com.apple.social.tencentweibo";

// What a compose sheet starts with.
struct ComposeContent {
    std::optional<std::string> initialText;
    std::vector<std::shared_ptr<const Image>> images;
    std::vector<Url> urls;
};

// The social services' compose sheets. `hasComposer`, `isAvailable` and
// `present` on the main thread; the completion may run on any thread.
class ServiceComposers {
public:
    enum class Result { Cancelled, Done };
    using Completion = std::function<void(Result)>;

    virtual ~ServiceComposers() = default;
    // Whether the platform offers a compose sheet for the service type at all.
    virtual bool hasComposer(const std::string& serviceType) const = 0;
    // Whether the service can be used now (an account, a way to post).
    virtual bool isAvailableForServiceType(const std::string& serviceType) const = 0;
    // Shows the compose sheet of the type (whether or not the service is
    // available); false when it cannot be shown. The completion runs once,
    // after this call has returned, when the user finished or cancelled; the
    // sheet closes itself.
    virtual bool present(const std::string& serviceType, ComposeContent content, Completion completion) = 0;
};

// Test double: offers the four known types, available as the test says.
class FakeServiceComposers final : public ServiceComposers {
public:
    struct Presented {
        std::string serviceType;
        ComposeContent content;
        Completion completion;
    };
    std::set<std::string> offered { kServiceTypeFacebook, kServiceTypeTwitter, kServiceTypeSinaWeibo,
        kServiceTypeTencentWeibo };
    std::set<std::string> availableTypes;
    bool refusePresentation { false };
    std::vector<Presented> presented;

    bool hasComposer(const std::string& type) const override { return offered.count(type) > 0; }
    bool isAvailableForServiceType(const std::string& type) const override { return availableTypes.count(type) > 0; }
    bool present(const std::string& type, ComposeContent content, Completion completion) override
    {
        if (refusePresentation || !hasComposer(type))
            return false;
        presented.push_back({ type, std::move(content), std::move(completion) });
        return true;
    }
};

} // namespace platform
