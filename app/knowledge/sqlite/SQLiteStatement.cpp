/*
 * Wraps one prepared SQLite statement. bind copies the arguments into the numbered parameters,
 * sqlite3_step walks the result, and each column is turned into a SQLiteValue variant. run keeps
 * whole rows together with their column names. forEachRow instead refills one vector for every
 * row, so text slots keep their buffers. Both use a ResetOnExit guard that resets the statement
 * and clears its bindings on return or throw, so the same statement can run again.
 */
#include "app/knowledge/sqlite/SQLiteStatement.h"

#include <sqlite3.h>

#include <string>

#include "app/knowledge/sqlite/SQLiteError.h"

namespace pimo {

namespace {

// Any type other than integer, float and NULL, a blob included, reads as text of
// sqlite3_column_bytes length, so embedded zero bytes are kept.
SQLiteValue columnValue(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
        case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(statement, index));
        case SQLITE_FLOAT: return sqlite3_column_double(statement, index);
        case SQLITE_NULL: return nullptr;
        default: {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
            // The length is asked for after the text call, the order in which it matches the text
            // just returned.
            return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
        }
    }
}

// Resets the statement when a run ends, however it ends, so it can run again and holds no lock.
struct ResetOnExit {
    sqlite3_stmt* statement;
    ~ResetOnExit() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

}  // namespace

SQLiteStatement::SQLiteStatement(sqlite3* database, std::string_view sql) : database_(database) {
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and run many times.
    const int result = sqlite3_prepare_v3(database, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &statement_, nullptr);
    if (result != SQLITE_OK) {
        // Finalizing a null statement is a no-op. Because the throw means the destructor never
        // runs, this is the only release on this path.
        sqlite3_finalize(statement_);
        fail(result);
    }
}

SQLiteStatement::~SQLiteStatement() { sqlite3_finalize(statement_); }

void SQLiteStatement::fail(int code) const { throw SQLiteError::fromResult(code, sqlite3_errmsg(database_)); }

void SQLiteStatement::bind(const std::vector<SQLiteValue>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // SQLite numbers parameters from 1, so arguments[0] binds to the first "?".
        const int index = static_cast<int>(i) + 1;
        const int result = std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>) {
                    return sqlite3_bind_null(statement_, index);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    return sqlite3_bind_int64(statement_, index, value);
                } else if constexpr (std::is_same_v<T, double>) {
                    return sqlite3_bind_double(statement_, index, value);
                } else {
                    // SQLITE_TRANSIENT makes SQLite copy the text, so the argument vector need not
                    // outlive the binding.
                    return sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                               SQLITE_UTF8);
                }
            },
            arguments[i]);
        if (result != SQLITE_OK) fail(result);
    }
}

SQLiteRow SQLiteStatement::currentRow() const {
    const int count = sqlite3_column_count(statement_);
    std::vector<std::pair<std::string, SQLiteValue>> columns;
    columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        columns.emplace_back(sqlite3_column_name(statement_, i), columnValue(statement_, i));
    return SQLiteRow(std::move(columns));
}

std::vector<SQLiteRow> SQLiteStatement::run(const std::vector<SQLiteValue>& arguments) {
    // Declared before bind, so a failing bind also resets and clears the statement.
    ResetOnExit reset{statement_};
    bind(arguments);
    std::vector<SQLiteRow> rows;
    for (;;) {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_DONE) return rows;
        // Any result other than a row or done, such as a busy or constraint error, throws; the
        // guard still resets the statement.
        if (result != SQLITE_ROW) fail(result);
        rows.push_back(currentRow());
    }
}

bool SQLiteStatement::step(std::vector<SQLiteValue>& values) {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_DONE) return false;
    if (result != SQLITE_ROW) fail(result);
    // Resizing keeps the existing slots, so a text left from the previous row can be reused below.
    values.resize(static_cast<std::size_t>(sqlite3_column_count(statement_)));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i);
        if (sqlite3_column_type(statement_, index) != SQLITE_TEXT) {
            values[i] = columnValue(statement_, index);
            continue;
        }
        // A text goes into the text the slot held for the row before, without a new allocation.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, index));
        auto* text = std::get_if<std::string>(&values[i]);
        if (!text) text = &values[i].emplace<std::string>();
        text->assign(bytes ? bytes : "", size);
    }
    return true;
}

void SQLiteStatement::forEachRow(const std::vector<SQLiteValue>& arguments,
                                 const std::function<void(const std::vector<SQLiteValue>&)>& visit) {
    ResetOnExit reset{statement_};
    bind(arguments);
    std::vector<SQLiteValue> values;
    while (step(values)) visit(values);
}

}  // namespace pimo
