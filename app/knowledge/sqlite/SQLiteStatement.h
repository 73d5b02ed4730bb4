#pragma once

#include <string_view>
#include <vector>

#include "app/knowledge/sqlite/SQLiteRow.h"
#include "app/knowledge/sqlite/SQLiteValue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pimo {

// One prepared statement of a connection, kept for reuse. Values are only ever bound, never
// written into the SQL text.
class SQLiteStatement {
public:
    // Throws SQLiteError when `sql` does not compile.
    SQLiteStatement(sqlite3* database, std::string_view sql);
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    // Runs the statement with `arguments` bound to its "?" in order and returns its rows. The
    // statement is reset afterwards, also when a step fails (which throws SQLiteError).
    std::vector<SQLiteRow> run(const std::vector<SQLiteValue>& arguments);

private:
    void bind(const std::vector<SQLiteValue>& arguments);
    SQLiteRow currentRow() const;
    [[noreturn]] void fail(int code) const;

    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace pimo
