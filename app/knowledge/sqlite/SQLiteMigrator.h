#pragma once

#include <string>
#include <vector>

#include "app/knowledge/sqlite/SQLiteDatabaseQueue.h"

namespace pimo {

// A named change of a database's schema, applied once.
struct SQLiteMigration {
    std::string identifier;
    std::vector<std::string> statements;
};

// Applies named migrations once each, in the order they were registered, and records every applied
// identifier in the table `schema_migrations` of the database itself.
class SQLiteMigrator {
public:
    static constexpr const char* kRecordTable = "schema_migrations";

    void registerMigration(SQLiteMigration migration) { migrations_.push_back(std::move(migration)); }

    // Applies what the database does not record yet, each migration in one transaction with its
    // record. A database that records them all is only read. Throws SQLiteError.
    void migrate(SQLiteDatabaseQueue& queue) const;

private:
    bool isUpToDate(SQLiteConnection& connection) const;

    std::vector<SQLiteMigration> migrations_;
};

}  // namespace pimo
