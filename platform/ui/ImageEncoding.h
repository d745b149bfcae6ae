// SPDX-License-Identifier: MIT
#pragma once

#include "platform/foundation/Value.h"

#include <optional>

namespace platform {

class Image;

// The image encoded as JPEG at `quality` (0-100; transparency dropped onto
// white); none when encoding fails.
std::optional<Bytes> jpegData(const Image& image, int quality = 100);

} // namespace platform
