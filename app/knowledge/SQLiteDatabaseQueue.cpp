#include "app/knowledge/SQLiteDatabaseQueue.h"

#include "app/knowledge/SQLiteError.h"

namespace pimo {

void SQLiteDatabaseQueue::begin(bool nested) {
    connection_.execute(nested ? "SAVEPOINT nested_write" : "BEGIN IMMEDIATE");
}

void SQLiteDatabaseQueue::commit(bool nested) { connection_.execute(nested ? "RELEASE nested_write" : "COMMIT"); }

void SQLiteDatabaseQueue::rollback(bool nested) noexcept {
    try {
        if (nested) {
            connection_.execute("ROLLBACK TO nested_write");
            connection_.execute("RELEASE nested_write");
        } else {
            connection_.execute("ROLLBACK");
        }
    } catch (const SQLiteError&) {
        // SQLite already rolled the transaction back itself (after some I/O and memory errors).
    }
}

}  // namespace pimo
