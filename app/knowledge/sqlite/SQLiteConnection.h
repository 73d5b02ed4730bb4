#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/knowledge/sqlite/SQLiteRow.h"
#include "app/knowledge/sqlite/SQLiteStatement.h"
#include "app/knowledge/sqlite/SQLiteValue.h"

struct sqlite3;

namespace pimo {

// One open SQLite database file, configured the same way everywhere: foreign keys enforced, a busy
// timeout for the other connections on the file, and the write-ahead log (see the constructor).
// Not safe for concurrent use: SQLiteDatabaseQueue serialises access to it.
class SQLiteConnection {
public:
    static constexpr int kBusyTimeoutMilliseconds = 5000;

    // Opens `file`, creating an empty database when nothing is there. Throws SQLiteError when it
    // cannot be opened, is not a database, or can only be read; nothing is written to it then.
    explicit SQLiteConnection(const std::filesystem::path& file);
    // Opens the file `name` in the folder open at `folderDescriptor` (which must stay open while
    // the connection is), never following a link at `name`, its write-ahead log or its shared
    // memory: a link there fails the open with SQLITE_CANTOPEN.
    SQLiteConnection(int folderDescriptor, const std::string& name);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // Runs one statement with its "?" bound to `arguments`; the statement is prepared once per
    // connection and reused. Throws SQLiteError.
    std::vector<SQLiteRow> fetchAll(std::string_view sql, const std::vector<SQLiteValue>& arguments = {});
    std::optional<SQLiteRow> fetchOne(std::string_view sql, const std::vector<SQLiteValue>& arguments = {});
    void execute(std::string_view sql, const std::vector<SQLiteValue>& arguments = {});
    // Hands each row's values, in column order, to `visit` without keeping the rows or naming
    // their columns: for reading many rows. The values are only valid during the call.
    void forEachRow(std::string_view sql, const std::vector<SQLiteValue>& arguments,
                    const std::function<void(const std::vector<SQLiteValue>&)>& visit);
    // The first column of the first row as an integer; 0 without a row or a value.
    std::int64_t fetchInteger(std::string_view sql, const std::vector<SQLiteValue>& arguments = {});

    // Runs SQL text without arguments and without keeping a statement: schema changes, pragmas
    // and transaction control. The text may hold several statements.
    void executeScript(std::string_view sql);

    std::int64_t lastInsertRowId() const;
    // Whether a transaction is open on the connection.
    bool isInTransaction() const;

private:
    SQLiteStatement& statement(std::string_view sql);
    void open(const std::string& file, int flags, const char* vfs);
    void configure();

    // Looked up by the SQL text as given, without copying it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    sqlite3* database_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<SQLiteStatement>, TextHash, std::equal_to<>> statements_;
};

}  // namespace pimo
