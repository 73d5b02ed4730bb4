#pragma once

#include <cstdint>

namespace pimo::bench {

// The number of stat-like system calls (stat, lstat, fstat, fstatat and statx, in all their
// spellings) the program made so far through the C library's entry points. A program that links
// this counts them: the entry points are replaced by counting ones that make the same system call.
// Calls the C library makes internally (opendir's own status call, say) are not seen.
std::uint64_t statCallCount();

}  // namespace pimo::bench
