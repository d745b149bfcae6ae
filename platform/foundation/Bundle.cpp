// SPDX-License-Identifier: MIT
#include "platform/foundation/Bundle.h"

#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <system_error>

namespace platform {

namespace {

// Whether `path` (canonical) lies inside `root` (canonical) or is root itself.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& root)
{
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (rootEnd == root.end())
        return true;
    // A trailing separator of root gives one empty last element.
    return std::next(rootEnd) == root.end() && rootEnd->empty();
}

// A relative piece of a resource path: never absolute, never "..".
bool isConfined(const std::filesystem::path& piece)
{
    // Refuses a root name or root directory, then any ".." element, so "a/../b" is refused even
    // though it would stay inside.
    if (piece.has_root_path())
        return false;
    return std::none_of(piece.begin(), piece.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

} // namespace

Bundle::Bundle(std::filesystem::path root)
    : m_root(std::move(root))
{
    std::error_code error;
    auto info = m_root / "Info.plist";
    // An absent Info.plist leaves m_info as the empty dictionary and only records the reason.
    if (!std::filesystem::is_regular_file(info, error)) {
        m_infoError = "there is no file " + info.string();
        return;
    }
    std::string reason;
    auto value = readPropertyListFile(info, &reason);
    // A top-level array or scalar is not used; with no reason from the reader, the error falls
    // back to "unreadable".
    if (value && value->is_object())
        m_info = std::move(*value);
    else
        m_infoError = value ? "its top level is not a dictionary" : (reason.empty() ? "unreadable" : reason);
}

std::optional<std::filesystem::path> Bundle::pathForResource(
    std::string_view name, std::string_view type, std::string_view subfolder) const
{
    if (name.empty())
        return std::nullopt;
    auto hasNul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    // A NUL byte would cut the path short once it reaches a C call, so such input gives none.
    if (hasNul(name) || hasNul(type) || hasNul(subfolder))
        return std::nullopt;

    std::string fileName(name);
    if (!type.empty()) {
        fileName += '.';
        fileName += type;
    }
    std::filesystem::path folder(subfolder);
    std::filesystem::path file(fileName);
    // name and type are checked on their own too: type "/etc" makes fileName "name./etc", which
    // passes alone, but the type itself is absolute.
    if (!isConfined(folder) || !isConfined(file) || !isConfined(std::filesystem::path(name))
        || !isConfined(std::filesystem::path(type)))
        return std::nullopt;

    auto candidate = m_root / folder / file;
    std::error_code error;
    // weakly_canonical resolves links in the existing part of each path, so a link inside the
    // bundle that points out lands outside the canonical root and is refused.
    auto canonicalRoot = std::filesystem::weakly_canonical(m_root, error);
    if (error)
        return std::nullopt;
    auto canonicalCandidate = std::filesystem::weakly_canonical(candidate, error);
    if (error || !isInside(canonicalCandidate, canonicalRoot))
        return std::nullopt;
    // Tested on the resolved path, so a link to a regular file inside the bundle counts, while a
    // folder gives none.
    if (!std::filesystem::is_regular_file(canonicalCandidate, error))
        return std::nullopt;
    // Answers the joined, unresolved path under the bundle root rather than the canonical one.
    return candidate;
}

std::optional<Value> Bundle::objectForInfoDictionaryKey(const std::string& key) const
{
    if (auto found = m_info.find(key); found != m_info.end())
        return *found;
    return std::nullopt;
}

} // namespace platform
