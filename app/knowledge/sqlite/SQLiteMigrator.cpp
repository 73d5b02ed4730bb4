/*
 * Applies the registered migrations through a SQLiteDatabaseQueue and records each identifier in
 * schema_migrations. migrate first checks under a read whether every migration is recorded, and
 * returns if so. Otherwise each migration runs in its own write transaction, which creates the
 * record table if it is missing. It then checks the record again and skips a migration that is
 * already applied.
 */
#include "app/knowledge/sqlite/SQLiteMigrator.h"

#include <algorithm>
#include <set>

namespace pimo {

namespace {

// Gives an empty set when the record table does not exist yet, as in a new database. Rows without
// a text identifier are skipped.
std::set<std::string> appliedIdentifiers(SQLiteConnection& connection) {
    const bool recorded =
        connection.fetchInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                                {std::string(SQLiteMigrator::kRecordTable)}) > 0;
    std::set<std::string> applied;
    if (!recorded) return applied;
    for (const auto& row : connection.fetchAll("SELECT identifier FROM schema_migrations")) {
        if (auto identifier = row.text("identifier")) applied.insert(std::move(*identifier));
    }
    return applied;
}

}  // namespace

bool SQLiteMigrator::isUpToDate(SQLiteConnection& connection) const {
    const auto applied = appliedIdentifiers(connection);
    // Recorded identifiers that no registered migration has do not matter.
    return std::all_of(migrations_.begin(), migrations_.end(),
                       [&](const SQLiteMigration& migration) { return applied.count(migration.identifier) > 0; });
}

void SQLiteMigrator::migrate(SQLiteDatabaseQueue& queue) const {
    // Most opens find everything applied; they take no write lock, so they never wait for a
    // long transaction of another connection on the same file.
    if (queue.read([&](SQLiteConnection& connection) { return isUpToDate(connection); })) return;
    for (const auto& migration : migrations_) {
        queue.write([&](SQLiteConnection& connection) {
            connection.executeScript(
                "CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
            // This check repeats the read because another connection may have applied the
            // migration between the read check and this write lock.
            if (appliedIdentifiers(connection).count(migration.identifier) > 0) return;
            // If a statement throws, the write rolls back without the record, the exception
            // reaches the caller, and later migrations do not run.
            for (const auto& statement : migration.statements) connection.executeScript(statement);
            connection.execute("INSERT INTO schema_migrations (identifier) VALUES (?)", {migration.identifier});
        });
    }
}

}  // namespace pimo
