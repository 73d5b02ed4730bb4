#pragma once

#include <cstddef>

namespace pimo::platform {

// The processors the calling thread may run on (its affinity, which `taskset` or a container may
// narrow), at least 1. Threads it starts inherit the same set.
std::size_t usableProcessorCount();

}  // namespace pimo::platform
