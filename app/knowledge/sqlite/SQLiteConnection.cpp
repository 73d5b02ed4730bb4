#include "app/knowledge/sqlite/SQLiteConnection.h"

#include <sqlite3.h>

#include "app/knowledge/sqlite/SQLiteError.h"
#include "app/knowledge/sqlite/SQLiteHeldFolder.h"

namespace pimo {

namespace {

// SQLite keeps memory statistics by default, and with them takes one process-wide lock for every
// allocation it makes: a query that lower-cases each keyword spends half its time there. Nothing
// here reads them. The setting is only taken before the library starts, so it is made once, ahead
// of the first connection; should something have started the library first, it stays as it was.
void turnOffMemoryStatistics() {
    static const bool turnedOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)turnedOff;
}

}  // namespace

SQLiteConnection::SQLiteConnection(const std::filesystem::path& file) { open(file.string(), 0, nullptr); }

SQLiteConnection::SQLiteConnection(int folderDescriptor, const std::string& name) {
    open(sqlite_held_folder::pathIn(folderDescriptor, name), SQLITE_OPEN_NOFOLLOW, sqlite_held_folder::vfsName());
}

void SQLiteConnection::open(const std::string& file, int flags, const char* vfs) {
    turnOffMemoryStatistics();
    flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int result = sqlite3_open_v2(file.c_str(), &database_, flags, vfs);
    if (result != SQLITE_OK) {
        const std::string detail = database_ ? sqlite3_errmsg(database_) : "";
        sqlite3_close_v2(database_);
        throw SQLiteError::fromResult(result, detail);
    }
    try {
        configure();
    } catch (...) {
        statements_.clear();
        sqlite3_close_v2(database_);
        throw;
    }
}

SQLiteConnection::~SQLiteConnection() {
    statements_.clear();
    sqlite3_close_v2(database_);
}

void SQLiteConnection::configure() {
    sqlite3_extended_result_codes(database_, 1);
    sqlite3_busy_timeout(database_, kBusyTimeoutMilliseconds);
    // SQLite opens a file it may not write read-only without saying so; every later write would fail.
    if (sqlite3_db_readonly(database_, "main") == 1) throw SQLiteError::fromResult(SQLITE_READONLY, "");
    // Reading the schema first makes a file that is no database fail here, before anything is
    // written to it (the journal mode below would otherwise be the first write).
    executeScript("PRAGMA schema_version");
    executeScript("PRAGMA foreign_keys=ON");
    // The write-ahead log keeps a committed transaction whole and an interrupted one invisible when
    // the process dies mid-write, and lets the agent's queries read while the indexer writes.
    // synchronous=NORMAL syncs at checkpoints instead of every commit: a crash of the process
    // loses nothing, and a power loss can lose only the last commits, never consistency.
    executeScript("PRAGMA journal_mode=WAL");
    executeScript("PRAGMA synchronous=NORMAL");
    // Statement journals of large transactions stay in memory instead of temporary files, and a
    // graph of ten thousand notes fits the page cache.
    executeScript("PRAGMA temp_store=MEMORY");
    executeScript("PRAGMA cache_size=-16384");
}

void SQLiteConnection::executeScript(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    const int result = sqlite3_exec(database_, text.c_str(), nullptr, nullptr, &message);
    if (result == SQLITE_OK) return;
    const std::string detail = message ? message : sqlite3_errmsg(database_);
    sqlite3_free(message);
    throw SQLiteError::fromResult(result, detail);
}

SQLiteStatement& SQLiteConnection::statement(std::string_view sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        found = statements_.emplace(std::string(sql), std::make_unique<SQLiteStatement>(database_, sql)).first;
    }
    return *found->second;
}

std::vector<SQLiteRow> SQLiteConnection::fetchAll(std::string_view sql, const std::vector<SQLiteValue>& arguments) {
    return statement(sql).run(arguments);
}

std::optional<SQLiteRow> SQLiteConnection::fetchOne(std::string_view sql, const std::vector<SQLiteValue>& arguments) {
    auto rows = fetchAll(sql, arguments);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

void SQLiteConnection::execute(std::string_view sql, const std::vector<SQLiteValue>& arguments) {
    statement(sql).run(arguments);
}

void SQLiteConnection::forEachRow(std::string_view sql, const std::vector<SQLiteValue>& arguments,
                                  const std::function<void(const std::vector<SQLiteValue>&)>& visit) {
    statement(sql).forEachRow(arguments, visit);
}

std::int64_t SQLiteConnection::fetchInteger(std::string_view sql, const std::vector<SQLiteValue>& arguments) {
    const auto row = fetchOne(sql, arguments);
    if (!row) return 0;
    const auto* value = std::get_if<std::int64_t>(&row->at(0));
    return value ? *value : 0;
}

std::int64_t SQLiteConnection::lastInsertRowId() const { return sqlite3_last_insert_rowid(database_); }

bool SQLiteConnection::isInTransaction() const { return sqlite3_get_autocommit(database_) == 0; }

}  // namespace pimo
