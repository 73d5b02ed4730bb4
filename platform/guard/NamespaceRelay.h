#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>

#include "corvane/base/process/ChildEnd.h"

namespace pimo::platform {

// The guard's outer half when the run has a PID namespace of its own: it starts the namespace's
// init, which keeps the tree (ChildGuard::keep), passes every request to end the run on to it,
// and ends as the program ended once the init has gone. Pimo sees only this process; no process
// of the namespace can see or signal it. The init leaves this process's session, so signals to
// Pimo's process group of the run reach this process alone, and it is killed when this process
// dies, which ends the whole namespace at once.
class NamespaceRelay {
public:
    // `signals`: the signals this process has blocked and waits for (SIGCHLD and the end requests).
    explicit NamespaceRelay(const sigset_t& signals) : signals_(signals) {}

    // Runs `keepTree` as the init and waits for it; the exit code (or ends by the program's signal).
    // `endAtOnce` when the run is over before it began.
    int run(bool endAtOnce, const std::function<corvane::ChildEnd()>& keepTree);

private:
    pid_t startInit(const std::function<corvane::ChildEnd()>& keepTree);
    int waitForInit(pid_t init);

    sigset_t signals_;
    int statusReport_ = -1;  // the init's report of how the program ended
    int lifeline_ = -1;      // held open while this process lives
};

}  // namespace pimo::platform
