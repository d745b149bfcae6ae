// SPDX-License-Identifier: MIT
#include "platform/foundation/PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

std::optional<OpenFolder> OpenFolder::open(const std::filesystem::path& folder, int& error, bool followLink)
{
    // O_DIRECTORY makes a non-folder fail with ENOTDIR, and O_NOFOLLOW, left out only for
    // followLink, makes a link at the last component fail.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (descriptor < 0) {
        error = errno;
        return std::nullopt;
    }
    return OpenFolder(descriptor, folder);
}

// The moved-from object keeps -1 so its destructor closes nothing.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_path(std::move(other.m_path))
{
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is closed before the other's is taken over.
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

OpenFolder::~OpenFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::string halfMadeName(std::string_view name, bool replaced)
{
    // One generator per thread, seeded once from random_device, so threads never share its state.
    static thread_local std::mt19937_64 generator { std::random_device {}() };
    // For "a.txt" this gives ".a.txt.trellis-new-" followed by the 16 hex digits of a 64-bit
    // random number.
    return fmt::format(".{}.trellis-{}-{:016x}", name, replaced ? "old" : "new", generator());
}

std::optional<int> OpenFolder::writeFile(const std::string& name, std::string_view bytes) const
{
    std::string temporary;
    int file = -1;
    // O_EXCL makes a clash with an existing name fail with EEXIST, which draws a fresh name, up to
    // 8 tries; any other error is answered at once.
    for (int attempt = 0; attempt < 8 && file < 0; ++attempt) {
        temporary = halfMadeName(name);
        file = ::openat(m_descriptor, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file < 0 && errno != EEXIST)
            return errno;
    }
    if (file < 0)
        return EEXIST;
    int failure = 0;
    // A short write continues from where it stopped and EINTR retries; the first other error ends
    // the loop.
    for (std::size_t written = 0; written < bytes.size() && !failure;) {
        const ssize_t put = ::write(file, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno != EINTR)
            failure = errno;
        else if (put > 0)
            written += static_cast<std::size_t>(put);
    }
    // The data reaches the disk before the rename makes it the file.
    if (!failure && ::fsync(file) != 0)
        failure = errno;
    // A failed close counts as a failure, since write errors can surface only at close.
    if (::close(file) != 0 && !failure)
        failure = errno;
    if (!failure && ::renameat(m_descriptor, temporary.c_str(), m_descriptor, name.c_str()) != 0)
        failure = errno;
    // Nothing was renamed, so the old file stays; the half-made copy is removed.
    if (failure) {
        ::unlinkat(m_descriptor, temporary.c_str(), 0);
        return failure;
    }
    // The rename itself reaches the disk with the folder.
    ::fsync(m_descriptor);
    return std::nullopt;
}

std::optional<std::string> OpenFolder::readFile(const std::string& name, int& error) const
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file check then rejects
    // with EINVAL.
    const int file = ::openat(m_descriptor, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat status { };
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = EINVAL;
        ::close(file);
        return std::nullopt;
    }
    std::string text;
    char buffer[16 * 1024];
    // Reads to end of file in 16 KiB pieces, retrying on EINTR.
    for (;;) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            ::close(file);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(file);
    return text;
}

} // namespace platform
