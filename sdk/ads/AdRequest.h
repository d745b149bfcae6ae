// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ads {

// Extras of the ad network's own: additional parameters (a JSON object of
// texts) sent with the request.
struct AdNetworkExtras {
    platform::Value additionalParameters = platform::Value::object();
};

struct AdLocation {
    double latitude { 0 };
    double longitude { 0 };
    double accuracy { 0 }; // metres; the best accuracy is kLocationAccuracyBest
};

// The best accuracy a location can name (the location services' own constant).
inline constexpr double kLocationAccuracyBest = -1;

// One ad request: made empty, then given what it carries.
struct AdRequest {
    std::vector<std::string> testDevices;
    std::optional<AdNetworkExtras> extras;
    std::optional<AdLocation> location;

    void registerAdNetworkExtras(AdNetworkExtras networkExtras) { extras = std::move(networkExtras); }
    void setLocation(double latitude, double longitude, double accuracy)
    {
        location = AdLocation { latitude, longitude, accuracy };
    }
};

// Why an ad could not be received.
struct AdError {
    std::int64_t code { 0 };
    std::string localizedDescription;
};

// Error codes of the SDK.
enum AdErrorCode : std::int64_t {
    kAdErrorInvalidRequest = 0,
    kAdErrorNoFill = 1,
    kAdErrorNetworkError = 2,
};

// The text of the invalid request that names no ad unit id.
inline constexpr const char* kMissingAdUnitIdText = "Invalid request: no ad unit id was given.";

} // namespace ads
