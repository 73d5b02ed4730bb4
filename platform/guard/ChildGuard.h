#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>

namespace pimo::platform {

// The program pimo-child-guard: it stands between Pimo and one child program and makes sure that
// nothing the child starts outlives the child's run, also what leaves the child's process group or
// session (setsid), and also when Pimo itself crashes or is killed.
//
// It is a child subreaper, so every orphan below it becomes its child instead of init's, and it
// asks for SIGTERM when the Pimo thread that started it ends. It runs the program as its own child
// and ends the whole tree below it (SIGTERM, then SIGKILL after the grace period) when the program
// has exited, or when it gets SIGTERM, SIGINT or SIGHUP (a cancel, a time-out, a quit of Pimo, or
// Pimo's death). It exits once nothing is left below it, with the program's exit status (by
// the same signal when the program was killed), so to its parent it looks like the program.
//
//   pimo-child-guard <parent pid> <grace in ms> <executable> [arguments...]
// Descriptor 3 is the launch report: closed empty once the program runs, or given the errno of the
// failed exec as 4 bytes.
class ChildGuard {
public:
    static constexpr int kReportDescriptor = 3;

    // The program's main: the exit code, or it ends by the program's signal itself.
    static int main(int argc, char** argv);

private:
    using Clock = std::chrono::steady_clock;

    ChildGuard(pid_t parent, std::chrono::milliseconds grace) : parent_(parent), grace_(grace) {}

    int run(char** program);
    void handle(int signal);
    void reapChildren();
    void beginEnding();
    int exitLikeTheProgram() const;

    pid_t parent_;
    std::chrono::milliseconds grace_;
    sigset_t signals_{};
    pid_t program_ = -1;
    std::optional<int> programStatus_;         // as waitpid reports it
    std::optional<Clock::time_point> killAt_;  // set once the tree is being ended
};

}  // namespace pimo::platform
