// SPDX-License-Identifier: MIT
// What the full judgement of a store costs at start: SQLite opens a 5 MB
// store as the engine leaves its localStorage (write-ahead mode, its latest
// writes still in the log) and runs its quick check. A start judges the
// live store and its backup once each before the engine reads either; a
// copy judges its source again inside its read transaction. Also a whole
// copy of the same store (a backup at resign-active or at the end).
#include "platform/foundation/DatabaseFile.h"
#include "support/TestPlatform.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;

// A store of about `megabytes` MB in write-ahead mode: rows of 1 KB values,
// the last few hundred of them only in its log.
fs::path makeStore(const platform::TemporaryFolder& folder, int megabytes)
{
    const fs::path file = folder.path() / "file__0.localstorage";
    if (fs::exists(file))
        return file;
    sqlite3* database = nullptr;
    sqlite3_open(file.c_str(), &database);
    const std::string rows = std::to_string(megabytes * 1000);
    sqlite3_exec(database,
        ("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
         "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE PRIMARY KEY NOT NULL, value BLOB NOT NULL);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + rows
            + ") INSERT INTO ItemTable SELECT 'key' || i, randomblob(1000) FROM n;"
              "PRAGMA wal_checkpoint(TRUNCATE);"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
              " INSERT INTO ItemTable SELECT 'key' || i, randomblob(1000) FROM n;")
            .c_str(),
        nullptr, nullptr, nullptr);
    // Closed without folding the log in, as a writer that was ended leaves it.
    sqlite3_db_config(database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(database);
    return file;
}

void BM_JudgeStore(benchmark::State& state)
{
    platform::TemporaryFolder folder;
    const fs::path store = makeStore(folder, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto judgement = platform::judgeStore(store);
        if (!judgement.good())
            state.SkipWithError(judgement.why.c_str());
        benchmark::DoNotOptimize(judgement);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(store)));
    state.counters["store_bytes"] = static_cast<double>(fs::file_size(store));
}
BENCHMARK(BM_JudgeStore)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_CopyStore(benchmark::State& state)
{
    platform::TemporaryFolder folder;
    const fs::path store = makeStore(folder, static_cast<int>(state.range(0)));
    const fs::path copy = folder.path() / "Backups/localstorage.appdata.db";
    for (auto _ : state) {
        if (auto failure = platform::copyStore(store, copy))
            state.SkipWithError(failure->message.c_str());
    }
}
BENCHMARK(BM_CopyStore)->Arg(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
