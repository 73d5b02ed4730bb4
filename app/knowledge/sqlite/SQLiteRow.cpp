/*
 * Finds a row's value by a linear scan of its named columns and reads it as an optional of one
 * type, which is empty when the column is missing or holds no value of that type.
 */
#include "app/knowledge/sqlite/SQLiteRow.h"

namespace pimo {

// The first match wins, so a later column with the same name is never found.
const SQLiteValue* SQLiteRow::value(std::string_view name) const {
    for (const auto& [column, value] : columns_) {
        if (column == name) return &value;
    }
    return nullptr;
}

std::optional<std::int64_t> SQLiteRow::integer(std::string_view name) const {
    const auto* found = value(name);
    if (const auto* integer = found ? std::get_if<std::int64_t>(found) : nullptr) return *integer;
    return std::nullopt;
}

std::optional<double> SQLiteRow::real(std::string_view name) const {
    const auto* found = value(name);
    if (!found) return std::nullopt;
    if (const auto* real = std::get_if<double>(found)) return *real;
    if (const auto* integer = std::get_if<std::int64_t>(found)) return static_cast<double>(*integer);
    return std::nullopt;
}

std::optional<std::string> SQLiteRow::text(std::string_view name) const {
    const auto* found = value(name);
    if (const auto* text = found ? std::get_if<std::string>(found) : nullptr) return *text;
    return std::nullopt;
}

}  // namespace pimo
