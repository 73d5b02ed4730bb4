#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/knowledge/sqlite/SQLiteValue.h"

namespace pimo {

// One fetched row: its values by column name, as SQLite named the result columns.
class SQLiteRow {
public:
    explicit SQLiteRow(std::vector<std::pair<std::string, SQLiteValue>> columns) : columns_(std::move(columns)) {}

    // The value of the first column called `name`; nothing when the row has no such column, the
    // value is NULL or it is stored with another type (an integer does not read as a text).
    std::optional<std::int64_t> integer(std::string_view name) const;
    std::optional<double> real(std::string_view name) const;  // an integer reads as a real too
    std::optional<std::string> text(std::string_view name) const;

    const SQLiteValue* value(std::string_view name) const;
    // The value of the column at `index` (the row must have it).
    const SQLiteValue& at(std::size_t index) const { return columns_.at(index).second; }

private:
    std::vector<std::pair<std::string, SQLiteValue>> columns_;
};

}  // namespace pimo
