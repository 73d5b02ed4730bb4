#pragma once

#include <array>

#include "app/workspace/RawValue.h"

namespace pimo {

// The front-matter key `priority`. Ordered as declared: high < medium < low, so an ascending sort
// puts high first.
enum class Priority { high, medium, low };

template <>
struct RawValues<Priority> {
    static constexpr std::array<RawValueEntry<Priority>, 3> table{{
        {Priority::high, "high"},
        {Priority::medium, "medium"},
        {Priority::low, "low"},
    }};
};

}  // namespace pimo
