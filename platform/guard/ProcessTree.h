#pragma once

#include <sys/types.h>

#include <vector>

namespace pimo::platform {

// The living descendants of a process, read from /proc: its children, their children and so on.
// Processes that have ended and wait to be reaped do not count.
std::vector<pid_t> livingDescendantsOf(pid_t ancestor);

}  // namespace pimo::platform
