// SPDX-License-Identifier: MIT
// Page-given paths and file names for sharing: whatever the text, an
// allowed path lies inside one of the allowed folders and holds no ".."
// segment, and a made-safe file name is a single path segment.
#include "plugins/sharing/SharingFiles.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path root = std::filesystem::temp_directory_path() / "trellis-fuzz-sharing";
    static const trellis::SharingFileAccess access({ root / "www", root / "Documents" });
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto path = access.confine(text)) {
        const auto www = std::filesystem::weakly_canonical(root / "www").string() + "/";
        const auto documents = std::filesystem::weakly_canonical(root / "Documents").string() + "/";
        const auto inside = path->string() + "/";
        if (!inside.starts_with(www) && !inside.starts_with(documents))
            __builtin_trap();
        for (const auto& part : *path) {
            if (part == "..")
                __builtin_trap();
        }
    }
    if (auto name = trellis::sanitizedFileName(text)) {
        if (name->empty() || *name == "." || *name == ".." || name->size() > 200
            || name->find('/') != std::string::npos || name->find('\0') != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
