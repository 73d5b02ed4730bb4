#pragma once

#include <signal.h>

namespace corvane {

// How a child process ended: it exited with a code, or a signal ended it, whether the kernel wrote
// a core file for it or not.
struct ChildEnd {
    bool bySignal = false;
    int value = 0;  // the exit code, or the number of the signal

    // The end waitid() reports in `info` for a child that ended (asked with WEXITED only).
    static ChildEnd of(const siginfo_t& info);
};

}  // namespace corvane
