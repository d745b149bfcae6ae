// SPDX-License-Identifier: MIT
#include "platform/foundation/DatabaseFile.h"

#include "platform/foundation/PrivateFile.h"

#include <algorithm>
#include <array>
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

// How long a connection of ours waits for the engine's lock on a store.
constexpr int kBusyMilliseconds = 10000;

// Byte order for the engine's own collations: SQLite needs them to read the
// schema and to check the pages; neither a check nor a copy sorts by them.
int compareBytes(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    const int common = std::min(lengthA, lengthB);
    if (const int order = common > 0 ? std::memcmp(a, b, static_cast<std::size_t>(common)) : 0)
        return order;
    return lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
}

bool isBusy(int result)
{
    return (result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED;
}

bool hasLiveCompanion(const fs::path& file);

// A connection of ours to a store, opened as the engine opens its own (read
// and write, with SQLite's locks, so that a hot journal is rolled back and a
// log is read), with the engine's collations.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    // `reader`: a connection that only reads, and leaves a log as it found
    // it (no checkpoint when it closes). Answers the result code.
    int open(const fs::path& file, bool reader)
    {
        const std::string uri = storeUri(file);
        int result = sqlite3_open_v2(uri.c_str(), &m_database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
        if (result != SQLITE_OK) {
            m_problem = m_database ? sqlite3_errmsg(m_database) : sqlite3_errstr(result);
            return result;
        }
        sqlite3_extended_result_codes(m_database, 1);
        sqlite3_busy_timeout(m_database, kBusyMilliseconds);
        addEngineCollations(m_database);
        // A log with writes in it stays as the writer left it; an empty one
        // that opening made goes again when this connection is the last.
        if (reader && hasLiveCompanion(file))
            sqlite3_db_config(m_database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return SQLITE_OK;
    }
    int exec(const char* sql)
    {
        const int result = sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr);
        if (result != SQLITE_OK)
            m_problem = sqlite3_errmsg(m_database);
        return result;
    }
    // SQLite's quick check, in the connection's transaction when one is open.
    int quickCheck()
    {
        sqlite3_stmt* statement = nullptr;
        int result = sqlite3_prepare_v2(m_database, "PRAGMA quick_check(1)", -1, &statement, nullptr);
        if (result == SQLITE_OK)
            result = sqlite3_step(statement);
        if (result == SQLITE_ROW) {
            const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            result = answer && std::strcmp(answer, "ok") == 0 ? SQLITE_OK : SQLITE_CORRUPT;
            if (result != SQLITE_OK)
                m_problem = answer ? answer : "the integrity check found it damaged";
        } else
            m_problem = sqlite3_errmsg(m_database);
        sqlite3_finalize(statement);
        return result;
    }
    // The errno behind the last failure (ENOSPC for a full disk), else EIO.
    int systemError(int result) const
    {
        if ((result & 0xff) == SQLITE_FULL)
            return ENOSPC;
        const int error = m_database ? sqlite3_system_errno(m_database) : 0;
        return error ? error : isBusy(result) ? EBUSY : EIO;
    }
    int close()
    {
        const int result = m_database ? sqlite3_close(m_database) : SQLITE_OK;
        m_database = nullptr;
        return result;
    }
    sqlite3* get() const { return m_database; }
    const std::string& problem() const { return m_problem; }

private:
    sqlite3* m_database = nullptr;
    std::string m_problem;
};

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

// Dates a store: its file, and its journal or log, where recent writes sit.
void setStoreDate(const fs::path& file, fs::file_time_type date)
{
    setDate(file, date);
    for (const char* suffix : { "-journal", "-wal" })
        setDate(withSuffix(file, suffix), date);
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

// A look at what is in a store's place, before SQLite opens it: what is
// there (absent, empty, not a regular file), whether it starts as SQLite's
// files do, and whether it is as long as its header says.
StoreJudgement glance(const fs::path& file)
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

} // namespace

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

void addEngineCollations(sqlite3* database)
{
    sqlite3_create_collation_v2(database, "IDBKEY", SQLITE_UTF8, nullptr, &compareBytes, nullptr);
}

std::string storeUri(const fs::path& file)
{
    std::string uri = "file:";
    for (unsigned char c : file.string()) {
        if (g_ascii_isalnum(static_cast<char>(c)) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            uri += static_cast<char>(c);
        else
            uri += fmt::format("%{:02X}", c);
    }
    return uri;
}

StoreJudgement judgeStore(const fs::path& file)
{
    StoreJudgement judgement = glance(file);
    if (judgement.state != StoreState::Good)
        return judgement;
    Connection connection;
    int result = connection.open(file, true);
    if (result == SQLITE_OK)
        result = connection.quickCheck();
    // A store the engine holds locked longer than we wait is in use, not
    // damaged: it is never set aside for that.
    if (result != SQLITE_OK && !isBusy(result))
        return { StoreState::Damaged, connection.problem() };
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
    // An empty journal or log holds no write (opening a store in write-ahead
    // mode makes one): its date is not the store's.
    for (const char* suffix : { "-journal", "-wal" }) {
        std::uintmax_t size = 0;
        if (!isRegularNotLink(withSuffix(file, suffix), &size) || size == 0)
            continue;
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
    const StoreJudgement looked = glance(source);
    if (!looked.good())
        return StoreCopyFailure { true, 0,
            looked.state == StoreState::Absent ? "it does not exist"
                                               : (looked.state == StoreState::Empty ? "it is empty" : looked.why) };
    auto failed = [](int error, const fs::path& path, const std::string& cause = {}) {
        return StoreCopyFailure { false, error,
            error == ENOSPC ? fmt::format("no space left on the device of {}", path.parent_path().string())
                            : fmt::format("{}: '{}'", cause.empty() ? std::strerror(error) : cause, path.string()) };
    };
    const StoreJudgement there = glance(destination);
    if (there.state == StoreState::Damaged)
        return failed(EEXIST, destination, fmt::format("not a store ({})", there.why));
    const fs::path folder = destination.parent_path();
    std::error_code error;
    if (!folder.empty())
        fs::create_directories(folder, error);
    if (error)
        return failed(error.value(), destination);

    // The date is read before the copy: a write during it makes the source newer.
    const auto date = storeDate(source);
    // One read transaction of the source: what is judged is what is copied,
    // one committed state, whatever the engine writes meanwhile.
    Connection reader;
    int result = reader.open(source, true);
    if (result == SQLITE_OK)
        result = reader.exec("BEGIN");
    if (result == SQLITE_OK)
        result = reader.quickCheck();
    if (result != SQLITE_OK) {
        if (isBusy(result))
            return failed(EBUSY, source, "in use by another program");
        return StoreCopyFailure { true, 0, reader.problem() };
    }

    // A missing destination is made whole beside it, then put in place.
    std::optional<fs::path> staging;
    fs::path target = destination;
    auto dropStaging = [&] {
        std::error_code ignored;
        if (staging)
            fs::remove_all(*staging, ignored);
    };
    if (there.state == StoreState::Absent) {
        int makeError = 0;
        staging = makeStaging(destination, makeError);
        if (!staging)
            return failed(makeError, destination);
        target = *staging / destination.filename();
        const int made = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (made < 0) {
            const int makeFileError = errno;
            dropStaging();
            return failed(makeFileError, destination);
        }
        ::close(made);
    }
    Connection writer;
    result = writer.open(target, false);
    // A store in place is written in SQLite's own transaction, every step
    // synced; a new file that no one sees before its rename needs no
    // journal, and is synced once, whole, before it.
    if (result == SQLITE_OK)
        result = writer.exec(staging ? "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF" : "PRAGMA synchronous=FULL");
    // SQLite's online backup: every page of the source, written into the
    // destination in one transaction of its own journal or log.
    for (int attempt = 0; result == SQLITE_OK; ++attempt) {
        sqlite3_backup* backup = sqlite3_backup_init(writer.get(), "main", reader.get(), "main");
        if (!backup) {
            result = sqlite3_extended_errcode(writer.get());
            break;
        }
        const int stepped = sqlite3_backup_step(backup, -1);
        result = sqlite3_backup_finish(backup);
        if (stepped != SQLITE_DONE)
            result = stepped;
        // A destination with a write-ahead log takes only pages of its own
        // size: it goes back to a rollback journal, and the copy is tried again.
        if ((result & 0xff) != SQLITE_READONLY || attempt > 0)
            break;
        result = writer.exec("PRAGMA journal_mode=DELETE");
    }
    reader.exec("COMMIT");
    reader.close();
    if (result != SQLITE_OK) {
        const int writeError = writer.systemError(result);
        const std::string cause = sqlite3_errmsg(writer.get());
        writer.close();
        dropStaging();
        return failed(writeError, destination, cause);
    }
    // The last connection folds a log into the file.
    writer.close();
    if (staging) {
        // A journal or log with no database beside it belongs to no store
        // (SQLite would take it for the new one's): it goes first.
        for (const fs::path& companion : storeCompanions(destination)) {
            if (isRegularNotLink(companion))
                ::unlink(companion.c_str());
        }
        int putError = syncFile(target);
        if (!putError && ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
            putError = errno;
        dropStaging();
        if (putError)
            return failed(putError, destination);
        syncFolder(folder);
    }
    const auto now = fs::file_time_type::clock::now();
    if (date) {
        setStoreDate(destination, std::min(*date, now));
        // A date in the future: the source, now copied, is as old as now.
        limitStoreDate(source, now);
    }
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

bool setAsideLinks(const fs::path& item, const std::string& what, Log& log)
{
    auto isLink = [](const fs::path& path) {
        struct stat status { };
        return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    };
    std::vector<fs::path> links;
    for (const fs::path& companion : storeCompanions(item)) {
        if (isLink(companion))
            links.push_back(companion);
    }
    const bool itself = isLink(item);
    std::error_code error;
    if (!itself && fs::is_directory(fs::symlink_status(item, error))) {
        for (fs::recursive_directory_iterator walk(item, error); !error && walk != fs::recursive_directory_iterator();
             walk.increment(error)) {
            if (walk->is_symlink(error))
                links.push_back(walk->path());
        }
    }
    if (itself)
        links.push_back(item);
    for (const fs::path& link : links)
        setAsideStore(link, what, "a link, not a database file", log);
    return itself;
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
