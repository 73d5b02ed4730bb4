#pragma once

#include <array>
#include <cstdint>

#include "app/workspace/RawValue.h"

namespace pimo {

// The front-matter key `priority`. Ordered as declared: high < medium < low, so an ascending sort
// puts high first. One byte: every document holds one.
enum class Priority : std::uint8_t { high, medium, low };

template <>
struct RawValues<Priority> {
    static constexpr std::array<RawValueEntry<Priority>, 3> table{{
        {Priority::high, "high"},
        {Priority::medium, "medium"},
        {Priority::low, "low"},
    }};
};

}  // namespace pimo
