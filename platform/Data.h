#pragma once

#include <cstdint>
#include <vector>

namespace pimo::platform {

// A byte blob, kept apart from text.
using Data = std::vector<std::uint8_t>;

}  // namespace pimo::platform
