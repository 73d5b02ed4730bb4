#pragma once

#include <cstddef>
#include <string>

namespace pimo::testing {

// A JSON value `depth` arrays deep, one inside the other: what a reader of outside JSON must refuse
// beyond its nesting bound, and keep below it.
inline std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace pimo::testing
