// SPDX-License-Identifier: MIT
#include "SharingFiles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

namespace trellis {

namespace {

// Compares whole components, not characters: with root "/a/b", both "/a/b" and "/a/b/c" are
// inside, but "/a/bc" is not, since "bc" differs from "b".
bool isInside(const std::filesystem::path& path, const std::filesystem::path& root)
{
    auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

} // namespace

SharingFileAccess::SharingFileAccess(std::vector<std::filesystem::path> roots)
{
    // Roots are resolved the same way as requested paths so both sides compare in one form; a root
    // that cannot be resolved or is not absolute is dropped, and with none left every path is
    // refused.
    for (auto& root : roots) {
        std::error_code error;
        auto canonical = std::filesystem::weakly_canonical(root, error);
        if (!error && canonical.is_absolute())
            m_roots.push_back(canonical);
    }
}

std::optional<std::filesystem::path> SharingFileAccess::confine(std::string_view text) const
{
    if (text.empty() || text.find('\0') != std::string_view::npos || text.front() != '/')
        return std::nullopt;
    const std::filesystem::path path(text);
    // A ".." is refused before resolving, since weakly_canonical normalises the not-yet-existing
    // tail lexically and a ".." there could step out of a folder.
    for (const auto& part : path) {
        if (part == "..")
            return std::nullopt;
    }
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
        return std::nullopt;
    for (const auto& root : m_roots) {
        if (isInside(resolved, root))
            return resolved;
    }
    return std::nullopt;
}

std::optional<std::string> SharingFileAccess::read(std::string_view text) const
{
    auto path = confine(text);
    std::error_code error;
    // Directories and missing files give none, as do refused paths.
    if (!path || !std::filesystem::is_regular_file(*path, error))
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // An empty file gives an empty string, not none; only a hard stream error (badbit) gives none.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::optional<std::string> sanitizedFileName(std::string_view name)
{
    constexpr std::size_t kMaxBytes = 200;
    std::string safe;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x80 and above pass unchanged, which keeps UTF-8 text intact.
        safe.push_back(byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' ? '_' : c);
    }
    if (safe.size() > kMaxBytes) {
        std::size_t cut = kMaxBytes;
        // Steps back over UTF-8 continuation bytes (10xxxxxx): with 199 ASCII bytes then a
        // two-byte character at 199 and 200, safe[200] is a continuation byte, cut becomes 199 and
        // the whole character is dropped.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        safe.resize(cut);
    }
    if (safe.empty() || safe == "." || safe == "..")
        return std::nullopt;
    return safe;
}

SharingStoredFiles::SharingStoredFiles(std::filesystem::path temporaryFolder)
    : m_temporaryFolder(std::move(temporaryFolder))
{
}

SharingStoredFiles::~SharingStoredFiles()
{
    removeAll();
}

std::optional<std::filesystem::path> SharingStoredFiles::store(std::string_view name, const std::string& data)
{
    auto safe = sanitizedFileName(name);
    if (!safe)
        return std::nullopt;
    // The private folder is made once, on the first store, and reused until removeAll; mkdtemp
    // writes the chosen name back into pattern in place.
    if (!m_folder) {
        std::error_code error;
        std::filesystem::create_directories(m_temporaryFolder, error);
        std::string pattern = (m_temporaryFolder / "sharing-XXXXXX").string();
        if (!mkdtemp(pattern.data())) // mode 0700
            return std::nullopt;
        m_folder = pattern;
    }
    const auto path = *m_folder / *safe;
    // Written under a hidden ".part" name, then renamed over the final name, so the final name
    // never holds half-written data.
    const auto partial = *m_folder / ("." + *safe + ".part");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out.write(data.data(), static_cast<std::streamsize>(data.size())) || !out.flush()) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return std::nullopt;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return std::nullopt;
    }
    m_files.push_back(path);
    return path;
}

void SharingStoredFiles::removeAll()
{
    // Resetting it makes the next store create a fresh folder.
    if (m_folder) {
        std::error_code ignored;
        std::filesystem::remove_all(*m_folder, ignored);
        m_folder.reset();
    }
    m_files.clear();
}

} // namespace trellis
