// pimo-child-guard where the kernel refuses every new namespace: a seccomp filter, which the guard
// and all it starts inherit, fails unshare() with EPERM, as a kernel without unprivileged user
// namespaces does. Takes the guard's arguments.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

// Matches the call's number only: the guard makes its calls in the machine's own convention.
bool refuseUnshare() {
    sock_filter instructions[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(seccomp_data, nr)},
        {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, __NR_unshare},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | EPERM},
        {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
    };
    const sock_fprog filter{sizeof instructions / sizeof instructions[0], instructions};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

int main(int, char** argv) {
    if (!refuseUnshare()) return 127;
    ::execv(PIMO_CHILD_GUARD_PATH, argv);
    return 127;
}
