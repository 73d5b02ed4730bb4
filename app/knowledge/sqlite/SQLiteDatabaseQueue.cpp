#include "app/knowledge/sqlite/SQLiteDatabaseQueue.h"

#include "app/knowledge/sqlite/SQLiteError.h"

namespace pimo {

void SQLiteDatabaseQueue::rollback() noexcept {
    try {
        connection_.execute("ROLLBACK");
    } catch (const SQLiteError&) {
        // SQLite already rolled the transaction back itself (after some I/O and memory errors).
    }
}

void SQLiteDatabaseQueue::rollbackNested() noexcept {
    try {
        connection_.execute("ROLLBACK TO nested_write");
        connection_.execute("RELEASE nested_write");
    } catch (const SQLiteError&) {
        // SQLite already rolled the whole transaction back itself; the outer write fails in turn.
    }
}

}  // namespace pimo
