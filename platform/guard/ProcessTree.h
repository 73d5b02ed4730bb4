#pragma once

#include <sys/types.h>

#include <vector>

namespace pimo::platform {

// The living descendants of a process, read from /proc: its children, their children and so on.
// Processes that have ended and wait to be reaped do not count, but what they started does.
std::vector<pid_t> livingDescendantsOf(pid_t ancestor);

// Sends `signal` to every living descendant of `ancestor` through a pidfd, so a number that was
// freed and given to another process between the listing and the signal is never hit: a process
// is signalled only while its parent is `ancestor` or one of the listed descendants. A process
// started after the listing may be missed; the caller looks again.
void signalLivingDescendants(pid_t ancestor, int signal);

}  // namespace pimo::platform
