#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON that comes from outside the process (vendors' events, the model's tool arguments) is parsed
// with a bound on its nesting. The parser copes with any depth, but copying, dumping and comparing
// a value recurse once per level, so a value nested tens of thousands deep would overflow the stack
// of whichever thread touches it next.
namespace corvane::bounded_json {

inline constexpr std::size_t kMaximumDepth = 512;

// Whether `text` opens more than `limit` arrays and objects inside one another. Brackets inside
// strings do not count; the text need not be valid JSON.
bool nestsDeeperThan(std::string_view text, std::size_t limit = kMaximumDepth);

// `text` parsed; a discarded value (is_discarded()) when it is not JSON or nests deeper than
// kMaximumDepth.
nlohmann::json parse(std::string_view text);

}  // namespace corvane::bounded_json
