#pragma once

#include <stdexcept>
#include <string>

namespace pimo {

// A failure of the SQLite layer: opening, migrating, a statement or a transaction. `code` is the
// SQLite result code (SQLITE_BUSY, SQLITE_CONSTRAINT, SQLITE_NOTADB, ...; its primary part);
// `what()` is the description shown to the user and logged, in Chinese, with SQLite's own message.
class SQLiteError : public std::runtime_error {
public:
    SQLiteError(int code, const std::string& description) : std::runtime_error(description), code_(code) {}

    // The error of result `code`, with SQLite's message for it (`detail`, may be empty).
    static SQLiteError fromResult(int code, const std::string& detail);

    int code() const { return code_; }

private:
    int code_;
};

}  // namespace pimo
