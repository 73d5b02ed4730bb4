#include "platform/guard/NamespaceRelay.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/guard/ChildGuard.h"

namespace pimo::platform {

int NamespaceRelay::run(bool endAtOnce, const std::function<corvane::ChildEnd()>& keepTree) {
    const pid_t init = startInit(keepTree);
    if (init < 0) {
        const int failure = errno;
        while (::write(ChildGuard::kReportDescriptor, &failure, sizeof failure) < 0 && errno == EINTR) {
        }
        return 127;
    }
    ::close(ChildGuard::kReportDescriptor);  // the init reports the launch
    ChildGuard::releaseOutputs();
    if (endAtOnce) ::kill(init, SIGTERM);
    return waitForInit(init);
}

pid_t NamespaceRelay::startInit(const std::function<corvane::ChildEnd()>& keepTree) {
    std::array<int, 2> report{};
    std::array<int, 2> lifeline{};
    if (::pipe2(report.data(), O_CLOEXEC) != 0) return -1;
    if (::pipe2(lifeline.data(), O_CLOEXEC) != 0) return -1;
    const pid_t init = ::fork();
    if (init == 0) {
        ::close(report[0]);
        ::close(lifeline[0]);
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Asked for after the fork: should the relay have died before, the write fails (EPIPE).
        const char alive = 1;
        if (::write(lifeline[1], &alive, 1) != 1) ::_exit(127);
        ::close(lifeline[1]);
        const corvane::ChildEnd programEnd = keepTree();
        while (::write(report[1], &programEnd, sizeof programEnd) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(lifeline[1]);
    statusReport_ = report[0];
    lifeline_ = lifeline[0];
    return init;
}

int NamespaceRelay::waitForInit(pid_t init) {
    for (;;) {
        siginfo_t info{};
        const int signal = ::sigwaitinfo(&signals_, &info);
        if (signal < 0) continue;
        if (signal != SIGCHLD) {
            ::kill(init, SIGTERM);
            continue;
        }
        siginfo_t initEnd{};
        if (::waitid(P_PID, static_cast<id_t>(init), &initEnd, WEXITED | WNOHANG) != 0 || initEnd.si_pid != init)
            continue;
        corvane::ChildEnd programEnd;
        ssize_t got = 0;
        while ((got = ::read(statusReport_, &programEnd, sizeof programEnd)) < 0 && errno == EINTR) {
        }
        return ChildGuard::exitLike(got == sizeof programEnd ? programEnd : corvane::ChildEnd::of(initEnd));
    }
}

}  // namespace pimo::platform
