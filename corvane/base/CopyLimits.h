#pragma once

#include <cstdint>
#include <limits>

namespace corvane {

// How much one copy of an item tree may make: the bytes of data written (holes of sparse files do
// not count, they stay holes) and the items created, the copied item itself included.
struct CopyLimits {
    std::uint64_t maximumBytes = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t maximumItems = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace corvane
