#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace pimo {

// A value bound to a statement or read from a row: NULL, an integer, a real or a text.
using SQLiteValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

}  // namespace pimo
