// SPDX-License-Identifier: MIT
#include "platform/foundation/DatabaseFile.h"

#include "platform/foundation/PrivateFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr char kHeader[] = "SQLite format 3"; // and its terminating zero: 16 bytes
constexpr const char* kCompanionSuffixes[] = { "-journal", "-wal", "-shm" };
constexpr const char* kAsideInfix = ".unreadable";

std::atomic<StoreRenameFunction> s_rename { &::rename };

std::string uriOf(const fs::path& file)
{
    // The path in a URI: every byte but letters, digits, "/", "-", "_", "."
    // and "~" percent-escaped.
    std::string uri = "file:";
    for (unsigned char c : file.string()) {
        if (g_ascii_isalnum(static_cast<char>(c)) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            uri += static_cast<char>(c);
        else
            uri += fmt::format("%{:02X}", c);
    }
    return uri;
}

// Runs SQLite's quick check over the database at `file`, opened with
// `flags` and the URI parameters `options`.
std::optional<std::string> quickCheck(const fs::path& file, int flags, const char* options)
{
    const std::string uri = uriOf(file) + options;
    sqlite3* database = nullptr;
    int result = sqlite3_open_v2(uri.c_str(), &database, flags | SQLITE_OPEN_URI, nullptr);
    std::optional<std::string> problem;
    if (result != SQLITE_OK) {
        problem = database ? sqlite3_errmsg(database) : sqlite3_errstr(result);
        sqlite3_close(database);
        return problem;
    }
    sqlite3_stmt* statement = nullptr;
    result = sqlite3_prepare_v2(database, "PRAGMA quick_check(1)", -1, &statement, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        if (!answer || std::strcmp(answer, "ok") != 0)
            problem = answer ? answer : "the integrity check found it damaged";
    } else
        problem = sqlite3_errmsg(database);
    sqlite3_finalize(statement);
    if (sqlite3_close(database) != SQLITE_OK && !problem)
        problem = "it could not be closed";
    return problem;
}

fs::path withSuffix(const fs::path& file, std::string_view suffix)
{
    fs::path result = file;
    result += std::string(suffix);
    return result;
}

bool isRegularNotLink(const fs::path& path, std::uintmax_t* size = nullptr)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (size)
        *size = static_cast<std::uintmax_t>(status.st_size);
    return true;
}

bool existsAtAll(const fs::path& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

// A journal or log with something in it: SQLite reads it with its store.
bool hasLiveCompanion(const fs::path& file)
{
    for (const char* suffix : { "-journal", "-wal" }) {
        std::uintmax_t size = 0;
        if (isRegularNotLink(withSuffix(file, suffix), &size) && size > 0)
            return true;
    }
    return false;
}

// Makes a new private folder `.<name>.trellis-new-<random>` beside `place`.
std::optional<fs::path> makeStaging(const fs::path& place, int& error)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        fs::path staging = place.parent_path() / halfMadeName(place.filename().string());
        if (::mkdir(staging.c_str(), 0700) == 0)
            return staging;
        if (errno != EEXIST) {
            error = errno;
            return std::nullopt;
        }
    }
    error = EEXIST;
    return std::nullopt;
}

void syncFolder(const fs::path& folder)
{
    const int descriptor
        = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

int syncFile(const fs::path& file)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return errno;
    const int result = ::fsync(descriptor) == 0 ? 0 : errno;
    ::close(descriptor);
    return result;
}

void setDate(const fs::path& path, fs::file_time_type date)
{
    std::error_code ignored;
    if (isRegularNotLink(path))
        fs::last_write_time(path, date, ignored);
}

// The number N of a set-aside copy "<name>.unreadable-N" of `name` (the
// first, "<name>.unreadable", is 1); none for other names.
std::optional<long> asideNumber(std::string_view entry, std::string_view name)
{
    const std::string prefix = std::string(name) + kAsideInfix;
    if (!entry.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = entry.substr(prefix.size());
    if (rest.empty())
        return 1;
    if (rest[0] != '-' || rest.size() < 2 || rest.size() > 9)
        return std::nullopt;
    long number = 0;
    for (char c : rest.substr(1)) {
        if (!g_ascii_isdigit(c))
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// Moves `file` (and, for a store, its companions) aside under the next free
// number; older set-aside copies beyond the latest few go.
std::optional<fs::path> moveAside(const fs::path& file, bool withCompanions, std::error_code& error)
{
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const std::string name = file.filename().string();
    std::vector<long> numbers;
    std::error_code walkError;
    for (fs::directory_iterator walk(folder, walkError); !walkError && walk != fs::directory_iterator();
         walk.increment(walkError)) {
        if (auto number = asideNumber(walk->path().filename().string(), name))
            numbers.push_back(*number);
    }
    auto asideName = [&](long number) {
        return number == 1 ? withSuffix(file, kAsideInfix)
                           : file.parent_path() / fmt::format("{}{}-{}", name, kAsideInfix, number);
    };
    long next = numbers.empty() ? 1 : *std::max_element(numbers.begin(), numbers.end()) + 1;
    fs::path aside;
    for (int attempt = 0;; ++attempt, ++next) {
        aside = asideName(next);
        // Never over an earlier set-aside copy.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            break;
        if (errno != EEXIST || attempt > 16) {
            error = std::error_code(errno, std::generic_category());
            return std::nullopt;
        }
    }
    if (withCompanions) {
        for (const char* suffix : kCompanionSuffixes) {
            const fs::path companion = withSuffix(file, suffix);
            if (existsAtAll(companion))
                ::rename(companion.c_str(), withSuffix(aside, suffix).c_str());
        }
    }
    numbers.push_back(next);
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i + kKeptAside < numbers.size(); ++i) {
        const fs::path old = asideName(numbers[i]);
        std::error_code ignored;
        fs::remove_all(old, ignored);
        for (const char* suffix : kCompanionSuffixes)
            fs::remove_all(withSuffix(old, suffix), ignored);
    }
    return aside;
}

} // namespace

void setStoreRenameFunction(StoreRenameFunction rename)
{
    s_rename = rename ? rename : &::rename;
}

std::vector<fs::path> storeCompanions(const fs::path& file)
{
    std::vector<fs::path> result;
    for (const char* suffix : kCompanionSuffixes)
        result.push_back(withSuffix(file, suffix));
    return result;
}

bool isStoreCompanionName(const fs::path& path)
{
    const std::string name = path.filename().string();
    for (std::string_view suffix : kCompanionSuffixes) {
        if (name.size() > suffix.size() && name.ends_with(suffix))
            return true;
    }
    return false;
}

StoreJudgement glanceAtStore(const fs::path& file)
{
    // Never through a link, and never waiting on a pipe.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return { StoreState::Absent, {} };
        if (errno == ELOOP)
            return { StoreState::Damaged, "a link, not a database file" };
        return { StoreState::Damaged, std::strerror(errno) };
    }
    struct stat status { };
    std::array<unsigned char, 100> header {};
    ssize_t got = -1;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        got = ::pread(descriptor, header.data(), header.size(), 0);
    ::close(descriptor);
    if (S_ISDIR(status.st_mode))
        return { StoreState::Damaged, "a folder, not a database file" };
    if (!S_ISREG(status.st_mode))
        return { StoreState::Damaged, "not a regular file" };
    // An empty file with a journal or log beside it (a file emptied under
    // its log) is no whole store; it is set aside with them, never removed.
    if (status.st_size == 0)
        return hasLiveCompanion(file) ? StoreJudgement { StoreState::Damaged, "empty, with a journal or log beside it" }
                                      : StoreJudgement { StoreState::Empty, {} };
    if (got < static_cast<ssize_t>(sizeof kHeader) || std::memcmp(header.data(), kHeader, sizeof kHeader) != 0)
        return { StoreState::Damaged, "not an SQLite database" };
    // The header's own size of the database counts when it is current
    // (its "valid for" number is the change counter); the file without a
    // log holds all of it.
    auto number = [&](std::size_t at) {
        return (std::uint32_t(header[at]) << 24) | (std::uint32_t(header[at + 1]) << 16)
            | (std::uint32_t(header[at + 2]) << 8) | std::uint32_t(header[at + 3]);
    };
    if (got == static_cast<ssize_t>(header.size()) && number(92) == number(24) && !hasLiveCompanion(file)) {
        std::uint64_t pageSize = (std::uint32_t(header[16]) << 8) | header[17];
        if (pageSize == 1)
            pageSize = 65536;
        const std::uint64_t expected = pageSize * number(28);
        if (expected > 0 && static_cast<std::uint64_t>(status.st_size) < expected)
            return { StoreState::Damaged,
                fmt::format("cut short: {} of {} bytes", static_cast<std::uint64_t>(status.st_size), expected) };
    }
    return { StoreState::Good, {} };
}

StoreJudgement judgeStore(const fs::path& file)
{
    StoreJudgement glance = glanceAtStore(file);
    if (glance.state != StoreState::Good)
        return glance;
    if (!hasLiveCompanion(file)) {
        // Read only and without a journal (immutable: no lock, nothing read
        // or written beside the file).
        if (auto problem = quickCheck(file, SQLITE_OPEN_READONLY, "?mode=ro&immutable=1"))
            return { StoreState::Damaged, *problem };
        return glance;
    }
    // SQLite rolls a hot journal back, or reads a log, only through a
    // connection that may write beside the file: the store is checked as a
    // copy in a private temporary folder. A store that cannot be copied is
    // not judged.
    g_autoptr(GError) error = nullptr;
    g_autofree char* folder = g_dir_make_tmp("trellis-check-XXXXXX", &error);
    if (!folder)
        return glance;
    const fs::path copy = fs::path(folder) / "store.db";
    bool copied = !copyRegularFile(file, copy);
    for (const char* suffix : { "-journal", "-wal" }) {
        if (copied && isRegularNotLink(withSuffix(file, suffix)))
            copied = !copyRegularFile(withSuffix(file, suffix), withSuffix(copy, suffix));
    }
    StoreJudgement judgement = glance;
    if (copied) {
        if (auto problem = quickCheck(copy, SQLITE_OPEN_READWRITE, ""))
            judgement = { StoreState::Damaged, *problem };
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return judgement;
}

std::optional<fs::file_time_type> storeDate(const fs::path& file)
{
    std::error_code error;
    auto date = fs::last_write_time(file, error);
    if (error)
        return std::nullopt;
    if (!isRegularNotLink(file))
        return date;
    for (const char* suffix : { "-journal", "-wal" }) {
        auto companionDate = fs::last_write_time(withSuffix(file, suffix), error);
        if (!error && companionDate > date)
            date = companionDate;
    }
    return date;
}

bool limitStoreDate(const fs::path& file, fs::file_time_type latest)
{
    auto date = storeDate(file);
    if (!date || *date <= latest || !isRegularNotLink(file))
        return false;
    setDate(file, std::min(latest, fs::last_write_time(file)));
    for (const char* suffix : { "-journal", "-wal" }) {
        std::error_code error;
        const fs::path companion = withSuffix(file, suffix);
        if (auto companionDate = fs::last_write_time(companion, error); !error && companionDate > latest)
            setDate(companion, latest);
    }
    return true;
}

std::optional<int> copyRegularFile(const fs::path& from, const fs::path& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0)
        return errno;
    struct stat status { };
    if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(in);
        return EINVAL;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const int failure = errno;
        ::close(in);
        return failure;
    }
    std::optional<int> failure;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failure = errno;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t written = 0; written < got && !failure;) {
            const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno != EINTR)
                failure = errno;
            else if (put > 0)
                written += put;
        }
        if (failure)
            break;
    }
    if (!failure && ::fsync(out) != 0)
        failure = errno;
    if (::close(out) != 0 && !failure)
        failure = errno;
    ::close(in);
    return failure;
}

std::optional<StoreCopyFailure> copyStore(const fs::path& source, const fs::path& destination)
{
    const StoreJudgement glance = glanceAtStore(source);
    if (!glance.good())
        return StoreCopyFailure { true, 0,
            glance.state == StoreState::Absent ? "it does not exist"
                                               : (glance.state == StoreState::Empty ? "it is empty" : glance.why) };
    auto failed = [](int error, const fs::path& path) {
        return StoreCopyFailure { false, error,
            error == ENOSPC ? fmt::format("no space left on the device of {}", path.parent_path().string())
                            : fmt::format("{}: '{}'", std::strerror(error), path.string()) };
    };
    const fs::path folder = destination.parent_path();
    std::error_code error;
    if (!folder.empty())
        fs::create_directories(folder, error);
    if (error)
        return failed(error.value(), destination);
    int makeError = 0;
    auto staging = makeStaging(destination, makeError);
    if (!staging)
        return failed(makeError, destination);
    auto dropStaging = [&] {
        std::error_code ignored;
        fs::remove_all(*staging, ignored);
    };
    // The date is read before the copy: a write during it makes the source newer.
    const auto date = storeDate(source);
    const fs::path copy = *staging / destination.filename();
    std::optional<int> copyError = copyRegularFile(source, copy);
    for (const char* suffix : { "-journal", "-wal" }) {
        if (!copyError && isRegularNotLink(withSuffix(source, suffix)))
            copyError = copyRegularFile(withSuffix(source, suffix), withSuffix(copy, suffix));
    }
    if (copyError) {
        dropStaging();
        return failed(*copyError, *copyError == ENOSPC ? destination : source);
    }
    // SQLite folds the journal or log into the copy, and checks it.
    if (auto problem = quickCheck(copy, SQLITE_OPEN_READWRITE, "")) {
        dropStaging();
        return StoreCopyFailure { true, 0, *problem };
    }
    const auto now = fs::file_time_type::clock::now();
    if (date) {
        setDate(copy, std::min(*date, now));
        // A date in the future: the source, now copied, is as old as now.
        limitStoreDate(source, now);
    }
    if (const int syncError = syncFile(copy)) {
        dropStaging();
        return failed(syncError, destination);
    }
    // The destination's journal or log belongs to the store it replaces:
    // it waits in the staging folder, and comes back if the copy cannot
    // take its place.
    std::vector<std::pair<fs::path, fs::path>> moved;
    auto moveBack = [&] {
        for (const auto& [from, to] : moved)
            ::rename(to.c_str(), from.c_str());
    };
    for (const char* suffix : kCompanionSuffixes) {
        const fs::path companion = withSuffix(destination, suffix);
        if (!isRegularNotLink(companion))
            continue;
        const fs::path away = *staging / fmt::format("old{}", suffix);
        if (::rename(companion.c_str(), away.c_str()) != 0) {
            const int renameError = errno;
            moveBack();
            dropStaging();
            return failed(renameError, companion);
        }
        moved.emplace_back(companion, away);
    }
    if (s_rename.load()(copy.c_str(), destination.c_str()) != 0) {
        const int renameError = errno;
        moveBack();
        dropStaging();
        return failed(renameError, destination);
    }
    syncFolder(folder);
    dropStaging();
    return std::nullopt;
}

std::optional<fs::path> setAsideStore(const fs::path& file, const std::string& what, const std::string& why, Log& log)
{
    std::error_code error;
    auto aside = moveAside(file, true, error);
    if (!aside) {
        log.format("The {} at '{}' is damaged ({}) and could not be set aside: {}.", what, file.string(), why,
            error.message());
        return std::nullopt;
    }
    syncFolder(file.parent_path());
    log.format("The {} at '{}' is damaged ({}): set aside as '{}'.", what, file.string(), why, aside->string());
    return aside;
}

std::optional<fs::path> setAsideFile(const fs::path& file, std::error_code& error)
{
    auto aside = moveAside(file, false, error);
    if (aside)
        syncFolder(file.parent_path());
    return aside;
}

void removeHalfMadeCopies(const fs::path& folder, Log& log, bool recursive)
{
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator walk(folder, error); !error && walk != fs::directory_iterator(); walk.increment(error))
        entries.push_back(walk->path());
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        std::error_code ignored;
        if (recursive && fs::is_directory(fs::symlink_status(entry, ignored))
            && name.find(".trellis-") == std::string::npos)
            removeHalfMadeCopies(entry, log, true);
        if (!name.starts_with("."))
            continue;
        for (std::string_view role : { ".trellis-new-", ".trellis-old-" }) {
            const auto at = name.rfind(role);
            if (at == std::string::npos || at < 2)
                continue;
            const fs::path item = folder / name.substr(1, at - 1);
            std::error_code ignored;
            if (role == ".trellis-old-" && !existsAtAll(item)) {
                fs::rename(entry, item, ignored);
                log.format("Put back '{}', which a cut-short copy had moved aside.", item.string());
            } else {
                fs::remove_all(entry, ignored);
                log.format("Removed '{}', left by a cut-short copy.", entry.string());
            }
            break;
        }
    }
}

std::optional<std::string> damagedDatabase(const fs::path& file)
{
    auto judgement = judgeStore(file);
    if (judgement.state == StoreState::Damaged)
        return judgement.why;
    return std::nullopt;
}

void preparePrivateDatabase(const fs::path& file, const std::string& what, Log& log)
{
    const StoreJudgement judgement = judgeStore(file);
    if (judgement.state == StoreState::Damaged)
        setAsideStore(file, what, judgement.why, log);
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0 || ::fchmod(descriptor, 0600) != 0)
        log.format("The {} at '{}' cannot be made private: {}.", what, file.string(), std::strerror(errno));
    if (descriptor >= 0)
        ::close(descriptor);
}

} // namespace platform
