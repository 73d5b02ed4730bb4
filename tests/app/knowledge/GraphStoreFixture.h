#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/knowledge/KnowledgeGraphStore.h"
#include "app/knowledge/sqlite/SQLiteConnection.h"
#include "corvane/base/Clock.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/ManualClock.h"

namespace pimo::testing {

// A workspace folder with an open graph store, a clock the test moves, and a second connection of
// its own to the same database file for looking at (or tampering with) the rows directly.
class GraphStoreFixture : public ::testing::Test {
protected:
    // 2025-03-01T09:00:00Z
    static constexpr double kStart = 762512400.0;

    const std::filesystem::path& root() const { return workspace_.path(); }
    KnowledgeGraphStore& store() {
        if (!store_) store_ = std::make_unique<KnowledgeGraphStore>(root(), clock_);
        return *store_;
    }
    SQLiteConnection& raw() {
        if (!raw_) raw_ = std::make_unique<SQLiteConnection>(KnowledgeGraphStore::databaseFile(root()));
        return *raw_;
    }
    // The first column of every row, as text.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> values;
        for (const auto& row : raw().fetchAll(sql)) {
            const auto& value = row.at(0);
            if (const auto* text = std::get_if<std::string>(&value)) values.push_back(*text);
            if (const auto* integer = std::get_if<std::int64_t>(&value)) values.push_back(std::to_string(*integer));
            if (const auto* real = std::get_if<double>(&value)) values.push_back(std::to_string(*real));
            if (std::holds_alternative<std::nullptr_t>(value)) values.push_back("NULL");
        }
        return values;
    }

    TemporaryDirectory workspace_;
    corvane::ManualClock clock_{corvane::Date{kStart}};
    std::unique_ptr<KnowledgeGraphStore> store_;
    std::unique_ptr<SQLiteConnection> raw_;
};

}  // namespace pimo::testing
