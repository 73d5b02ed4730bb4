#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>

#include "corvane/base/process/ChildEnd.h"

namespace pimo::platform {

// The program pimo-child-guard: it stands between Pimo and one child program and makes sure that
// nothing the child starts outlives the child's run, also what leaves the child's process group or
// session (setsid), and also when Pimo itself crashes or is killed.
//
// Where the kernel allows it (as root, or through an unprivileged user namespace) the run gets a
// PID namespace of its own whose init keeps the tree (PidNamespace, NamespaceRelay): no descendant
// can leave it or kill its init, and it ends whole when its init ends. Elsewhere the guard is a
// child subreaper, so every orphan below it becomes its child instead of init's. Either way the
// tree counts as gone only when waitpid() says the keeper has no child left, and the keeper keeps
// ending until then.
//
// It asks for SIGTERM when the Pimo thread that started it ends. It runs the program as its own
// child and ends the whole tree below it (SIGTERM, then SIGKILL after the grace period) when the
// program has exited, or when it gets SIGTERM, SIGINT or SIGHUP (a cancel, a time-out, a quit of
// Pimo, or Pimo's death). It exits once nothing is left below it, with the program's exit status
// (by the same signal when the program was killed), so to its parent it looks like the program.
//
//   pimo-child-guard <parent pid> <grace in ms> <pid-namespace|none> <executable> [arguments...]
// Descriptor 3 is the launch report, numbers of 4 bytes until it is closed: first, when a PID
// namespace was asked for and the kernel refused it, that errno negated (the run goes on without
// one); then the errno of the failed exec, or nothing once the program runs.
class ChildGuard {
public:
    static constexpr int kReportDescriptor = 3;
    // The third argument that asks for a PID namespace where one can be had.
    static constexpr const char* kPidNamespace = "pid-namespace";

    // The program's main: the exit code, or it ends by the program's signal itself.
    static int main(int argc, char** argv);

    // Ends this process as `end` says a process ended: the exit code it gives, or its signal raised
    // (without a core file).
    static int exitLike(corvane::ChildEnd end);

    // Points standard output and error at the null device, so the program's output reaches Pimo's
    // end of them without the guard holding them open.
    static void releaseOutputs();

    ChildGuard(std::chrono::milliseconds grace, const sigset_t& signals, const sigset_t& programMask)
        : grace_(grace), signals_(signals), programMask_(programMask) {}

    // Runs the program and keeps the tree below it until nothing is left; how the program ended.
    // `endAtOnce` when the run is over before it began (Pimo already gone).
    corvane::ChildEnd keep(char** program, bool endAtOnce);

private:
    using Clock = std::chrono::steady_clock;

    std::optional<int> launch(char** program);
    void handle(int signal);
    bool reapChildren();
    void beginEnding();

    std::chrono::milliseconds grace_;
    sigset_t signals_;
    sigset_t programMask_;
    pid_t program_ = -1;
    std::optional<corvane::ChildEnd> programEnd_;
    std::optional<Clock::time_point> killAt_;  // set once the tree is being ended
};

}  // namespace pimo::platform
