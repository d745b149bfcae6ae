// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/net/Url.h"
#include "platform/services/PresentationRecorder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Image;

// Activity types of the share sheet's targets (the names Info.plist's
// exclusion list uses).
inline constexpr const char* kActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
inline constexpr const char* kActivityTypeMail = "com.apple.UIKit.activity.Mail";
inline constexpr const char* kActivityTypeSaveToCameraRoll = "com.apple.UIKit.activity.SaveToCameraRoll";
inline constexpr const char* kActivityTypeOpenWith = "trellis.activity.OpenWith";
inline constexpr const char* kActivityTypePostToFacebook = "com.apple.UIKit.activity.PostToFacebook";
inline constexpr const char* kActivityTypePostToTwitter = "com.apple.UIKit.activity.PostToTwitter";
inline constexpr const char* kActivityTypePostToWeibo = "com.apple.UIKit.activity.PostToWeibo";
inline constexpr const char* kActivityTypePostToTencentWeibo = "com.apple.UIKit.activity.TencentWeibo";

// One thing the share sheet passes on, in the order the sheet was given.
struct ShareItem {
    enum class Kind {
        Null, // the page's message was null: an empty place in the list
        Text,
        Image,
        Url, // a link, or a file URL
    };
    Kind kind { Kind::Null };
    std::string text;
    std::shared_ptr<const Image> image;
    std::optional<Url> url;

    static ShareItem null() { return {}; }
    static ShareItem ofText(std::string text) { return { Kind::Text, std::move(text), nullptr, std::nullopt }; }
    static ShareItem ofImage(std::shared_ptr<const Image> image) { return { Kind::Image, {}, std::move(image), {} }; }
    static ShareItem ofUrl(Url url) { return { Kind::Url, {}, nullptr, std::move(url) }; }
};

// What one share sheet shows.
struct ShareSheetRequest {
    std::vector<ShareItem> items;
    std::optional<std::string> subject;
    std::vector<std::string> excludedActivityTypes;
    // Where the sheet points, in the main web view's coordinates; none:
    // wherever the platform puts it.
    std::optional<Rect> sourceRect;
};

// The system share sheet. Main thread only.
class ShareSheet {
public:
    // The activity chosen (none when the sheet closed without one) and
    // whether that activity completed.
    using Completion = std::function<void(std::optional<std::string> activityType, bool completed)>;

    virtual ~ShareSheet() = default;
    // Whether the system has a share sheet at all.
    virtual bool isAvailable() const = 0;
    // Shows the sheet over the application's window. False, and the
    // completion dropped, when it cannot be shown now (another sheet is up).
    // Otherwise the completion runs once, on the main thread, after this
    // call has returned, when the sheet closes.
    virtual bool present(ShareSheetRequest request, Completion completion) = 0;
};

// Test double: keeps every request and its completion for the test to finish.
class FakeShareSheet final : public ShareSheet, public PresentationRecorder<ShareSheetRequest, ShareSheet::Completion> {
public:
    bool available { true };

    bool isAvailable() const override { return available; }
    bool present(ShareSheetRequest request, Completion completion) override
    {
        return record(std::move(request), std::move(completion));
    }
};

} // namespace platform
