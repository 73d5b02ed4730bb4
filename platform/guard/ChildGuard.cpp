#include "platform/guard/ChildGuard.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/guard/NamespaceRelay.h"
#include "platform/guard/PidNamespace.h"
#include "platform/guard/ProcessTree.h"

extern char** environ;

namespace pimo::platform {
namespace {

// How often the tree is signalled again once the grace period is over: a process that forked
// between two rounds is found by the next one.
constexpr auto kKillRoundInterval = std::chrono::milliseconds(2);

// Every process below this one: in a PID namespace of its own, the kernel knows them all.
void signalTree(int signal) {
    if (::getpid() == 1) {
        ::kill(-1, signal);
    } else {
        signalLivingDescendants(::getpid(), signal);
    }
}

void writeAll(int fd, const void* bytes, std::size_t size) {
    while (::write(fd, bytes, size) < 0 && errno == EINTR) {
    }
}

}  // namespace

int ChildGuard::main(int argc, char** argv) {
    if (argc < 5) return 127;
    const auto parent = static_cast<pid_t>(std::atol(argv[1]));
    const std::chrono::milliseconds grace(std::atol(argv[2]));
    const bool wantsNamespace = std::strcmp(argv[3], kPidNamespace) == 0;
    char** program = argv + 4;

    sigset_t signals;
    ::sigemptyset(&signals);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&signals, signal);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &signals, &previous);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const bool parentGone = ::getppid() != parent;  // it died before the death signal was asked for

    ChildGuard guard(grace, signals, previous);
    if (wantsNamespace) {
        const std::optional<int> refusal = PidNamespace::enter();
        // Ends without the exit handlers: once its namespace's init is gone, this process can start
        // no other process, which a leak checker at exit would need.
        if (!refusal) ::_exit(NamespaceRelay(signals).run(parentGone, [&] { return guard.keep(program, false); }));
        const int notice = -*refusal;  // Pimo says so in its log: the run goes on without one
        writeAll(kReportDescriptor, &notice, sizeof notice);
    }
    return exitLike(guard.keep(program, parentGone));
}

corvane::ChildEnd ChildGuard::keep(char** program, bool endAtOnce) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (auto failure = launch(program)) {
        writeAll(kReportDescriptor, &*failure, sizeof *failure);
        return {.value = 127};
    }
    ::close(kReportDescriptor);
    releaseOutputs();
    if (endAtOnce) beginEnding();

    for (;;) {
        // Every orphan below comes back to this process, so no child left means no process left.
        if (reapChildren()) return *programEnd_;
        if (killAt_ && Clock::now() >= *killAt_) signalTree(SIGKILL);
        siginfo_t info{};
        int signal = 0;
        if (!killAt_) {
            signal = ::sigwaitinfo(&signals_, &info);
        } else {
            const auto wait = Clock::now() >= *killAt_
                                  ? std::chrono::nanoseconds(kKillRoundInterval)
                                  : std::chrono::duration_cast<std::chrono::nanoseconds>(*killAt_ - Clock::now());
            const timespec until{static_cast<time_t>(wait.count() / 1000000000),
                                 static_cast<long>(wait.count() % 1000000000)};
            signal = ::sigtimedwait(&signals_, &info, &until);
        }
        if (signal > 0) handle(signal);
    }
}

// Starts the program; the errno of its failed start.
std::optional<int> ChildGuard::launch(char** program) {
    int exec[2];
    if (::pipe2(exec, O_CLOEXEC) != 0) return errno;
    program_ = ::fork();
    if (program_ == 0) {
        ::sigprocmask(SIG_SETMASK, &programMask_, nullptr);
        ::close(kReportDescriptor);
        ::execve(program[0], program, environ);
        const int failure = errno;
        writeAll(exec[1], &failure, sizeof failure);
        ::_exit(127);
    }
    const int forkFailure = errno;
    ::close(exec[1]);
    int failure = 0;
    ssize_t got = 0;
    while (program_ > 0 && (got = ::read(exec[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(exec[0]);
    if (program_ < 0) return forkFailure;
    if (got == 0) return std::nullopt;
    ::waitpid(program_, nullptr, 0);
    return failure;
}

void ChildGuard::handle(int signal) {
    if (signal != SIGCHLD) beginEnding();
}

// Reaps what has ended; whether no child is left at all.
bool ChildGuard::reapChildren() {
    for (;;) {
        siginfo_t ended{};
        if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG) != 0) {
            if (errno == EINTR) continue;
            return errno == ECHILD;
        }
        if (ended.si_pid == 0) return false;
        if (ended.si_pid != program_) continue;
        programEnd_ = corvane::ChildEnd::of(ended);
        beginEnding();  // the run is over: whatever it left behind goes too
    }
}

void ChildGuard::beginEnding() {
    if (killAt_) return;
    killAt_ = Clock::now() + grace_;
    signalTree(SIGTERM);
}

void ChildGuard::releaseOutputs() {
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(nothing, STDOUT_FILENO);
    ::dup2(nothing, STDERR_FILENO);
    ::close(nothing);
}

int ChildGuard::exitLike(corvane::ChildEnd end) {
    if (!end.bySignal) return end.value;
    const int signal = end.value;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(signal, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    return 128 + signal;
}

}  // namespace pimo::platform
