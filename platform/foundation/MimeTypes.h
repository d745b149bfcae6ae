// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The MIME type the system's MIME database (shared-mime-info, through GIO's
// content types) registers for a file name extension (without the dot, any
// case); none for an empty extension or one the database does not know.
std::optional<std::string> mimeTypeForFileExtension(std::string_view extension);

} // namespace platform
