/*
 * Turns a SQLite result code into an SQLiteError whose message is a fixed user-facing text for the
 * primary code, followed by SQLite's detail in full-width parentheses when there is one.
 */
#include "app/knowledge/sqlite/SQLiteError.h"

#include <sqlite3.h>

namespace pimo {

namespace {

std::string summary(int primary) {
    switch (primary) {
        case SQLITE_NOTADB: return "文件不是 SQLite 数据库";
        case SQLITE_CORRUPT: return "数据库文件已损坏";
        case SQLITE_READONLY: return "数据库文件只读，无法写入";
        case SQLITE_CANTOPEN: return "无法打开数据库文件";
        // Busy and locked share one text.
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return "数据库正被占用";
        case SQLITE_FULL: return "磁盘已满";
        case SQLITE_IOERR: return "数据库读写出错";
        case SQLITE_CONSTRAINT: return "违反数据库约束";
        default: return "数据库操作失败";
    }
}

}  // namespace

SQLiteError SQLiteError::fromResult(int code, const std::string& detail) {
    // Extended codes keep the primary code in the low byte. For example, SQLITE_IOERR_READ (266)
    // masks to 10, which is SQLITE_IOERR.
    const int primary = code & 0xff;
    std::string description = summary(primary);
    if (!detail.empty()) description += "（" + detail + "）";
    return SQLiteError(primary, description);
}

}  // namespace pimo
