#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <thread>

namespace pimo::testing {

// Exit codes of runWithoutOpenat2 that are not the body's own.
inline constexpr int kNoSeccompFilter = 120;
inline constexpr int kBodyThrew = 121;
inline constexpr int kChildTimedOut = 122;
inline constexpr int kChildCrashed = 123;

// Runs `body` in a child process that sees a kernel without openat2 (a seccomp filter answers the
// call with ENOSYS, as a kernel before Linux 5.6 does) and gives back the int it returned, or one of
// the codes above. The child is killed after `limit`, so a body that hangs fails the test.
template <class Body>
int runWithoutOpenat2(Body body, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const pid_t child = ::fork();
    if (child < 0) return kChildCrashed;
    if (child == 0) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(kNoSeccompFilter);
        try {
            ::_exit(body());
        } catch (...) {
            ::_exit(kBodyThrew);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return kChildTimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kChildCrashed;
}

}  // namespace pimo::testing
