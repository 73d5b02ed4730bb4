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

}  // namespace pimo
