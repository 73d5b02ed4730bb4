#pragma once

#include <functional>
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
    // Runs the statement like `run`, handing each row's values, in column order, to `visit`
    // instead of keeping the rows: the values are only valid during the call.
    void forEachRow(const std::vector<SQLiteValue>& arguments,
                    const std::function<void(const std::vector<SQLiteValue>&)>& visit);

private:
    void bind(const std::vector<SQLiteValue>& arguments);
    SQLiteRow currentRow() const;
    // The next row into `values` (sized to the columns); false when there is none.
    bool step(std::vector<SQLiteValue>& values);
    [[noreturn]] void fail(int code) const;

    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace pimo
