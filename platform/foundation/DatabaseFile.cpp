// SPDX-License-Identifier: MIT
#include "platform/foundation/DatabaseFile.h"

#include <array>
#include <cerrno>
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

// Runs SQLite's quick check over the database at `file`, opened with
// `flags` and the URI parameters `options`.
std::optional<std::string> quickCheck(const fs::path& file, int flags, const char* options)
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
    uri += options;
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
    sqlite3_close(database);
    return problem;
}

// Checks a database together with its write-ahead log: commits that were
// not yet checkpointed, or a checkpoint cut short, leave the file alone
// incomplete while the two together are whole. SQLite reads a log only
// through a connection that may write beside it, so the pair is checked as
// a copy in a private temporary folder; the originals are only read. A pair
// that cannot be copied is not judged.
std::optional<std::string> quickCheckWithLog(const fs::path& file, const fs::path& log)
{
    g_autoptr(GError) error = nullptr;
    g_autofree char* folder = g_dir_make_tmp("trellis-check-XXXXXX", &error);
    if (!folder)
        return std::nullopt;
    const fs::path copy = fs::path(folder) / "store.db";
    std::error_code copied;
    fs::copy_file(file, copy, copied);
    if (!copied)
        fs::copy_file(log, fs::path(copy.string() + "-wal"), copied);
    std::optional<std::string> problem;
    if (!copied)
        problem = quickCheck(copy, SQLITE_OPEN_READWRITE, "");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return problem;
}

} // namespace

std::optional<std::string> damagedDatabase(const fs::path& file)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return errno == ENOENT ? std::nullopt : std::optional<std::string>(std::strerror(errno));
    std::array<char, sizeof kHeader> header {};
    const ssize_t got = ::read(descriptor, header.data(), header.size());
    ::close(descriptor);
    if (got != static_cast<ssize_t>(header.size()) || std::memcmp(header.data(), kHeader, sizeof kHeader) != 0)
        return "not an SQLite database";
    fs::path log = file;
    log += "-wal";
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(log, error)) && fs::file_size(log, error) > 0 && !error)
        return quickCheckWithLog(file, log);
    // Read only and without a journal (immutable: no lock, nothing read or
    // written beside the file).
    return quickCheck(file, SQLITE_OPEN_READONLY, "?mode=ro&immutable=1");
}

bool setAsideDamagedDatabase(const fs::path& file, const std::string& what, const std::string& why, Log& log)
{
    fs::path aside = file;
    aside += ".unreadable";
    std::error_code error;
    fs::rename(file, aside, error);
    if (error) {
        log.format("The {} at '{}' is damaged ({}) and could not be set aside: {}.", what, file.string(), why,
            error.message());
        return false;
    }
    for (const char* suffix : { "-wal", "-shm" }) {
        fs::path journal = file, journalAside = aside;
        journal += suffix;
        journalAside += suffix;
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(journal, ignored)))
            fs::rename(journal, journalAside, ignored);
        else
            fs::remove(journalAside, ignored); // an older set-aside journal is not this one's
    }
    log.format("The {} at '{}' is damaged ({}): set aside as '{}'.", what, file.string(), why, aside.string());
    return true;
}

void preparePrivateDatabase(const fs::path& file, const std::string& what, Log& log)
{
    std::error_code error;
    if (fs::file_size(file, error) > 0 && !error) {
        if (auto why = damagedDatabase(file))
            setAsideDamagedDatabase(file, what, *why, log);
    }
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0 || ::fchmod(descriptor, 0600) != 0)
        log.format("The {} at '{}' cannot be made private: {}.", what, file.string(), std::strerror(errno));
    if (descriptor >= 0)
        ::close(descriptor);
}

} // namespace platform
