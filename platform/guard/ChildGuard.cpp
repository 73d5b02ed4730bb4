#include "platform/guard/ChildGuard.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/guard/ProcessTree.h"

extern char** environ;

namespace pimo::platform {
namespace {

// How often the tree is looked at while it is being ended: descendants whose parent is not the
// guard are reaped by that parent, which the guard is not told of.
constexpr auto kTreeCheckInterval = std::chrono::milliseconds(20);

void signalTree(int signal) {
    for (const pid_t pid : livingDescendantsOf(::getpid())) ::kill(pid, signal);
}

void writeAll(int fd, const void* bytes, std::size_t size) {
    while (::write(fd, bytes, size) < 0 && errno == EINTR) {
    }
}

}  // namespace

int ChildGuard::main(int argc, char** argv) {
    if (argc < 4) return 127;
    ChildGuard guard(static_cast<pid_t>(std::atol(argv[1])), std::chrono::milliseconds(std::atol(argv[2])));
    return guard.run(argv + 3);
}

int ChildGuard::run(char** program) {
    ::sigemptyset(&signals_);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&signals_, signal);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &signals_, &previous);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const bool parentGone = ::getppid() != parent_;  // it died before the death signal was asked for

    int exec[2];
    if (::pipe2(exec, O_CLOEXEC) != 0) return 127;
    program_ = ::fork();
    if (program_ == 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::close(kReportDescriptor);
        ::execve(program[0], program, environ);
        const int failure = errno;
        writeAll(exec[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(exec[1]);
    int failure = 0;
    ssize_t got = 0;
    while ((got = ::read(exec[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(exec[0]);
    if (program_ < 0) failure = errno;
    if (program_ < 0 || got > 0) {
        writeAll(kReportDescriptor, &failure, sizeof failure);
        if (program_ > 0) ::waitpid(program_, nullptr, 0);
        return 127;
    }
    ::close(kReportDescriptor);
    // The program's output reaches Pimo without the guard holding it open.
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(nothing, STDOUT_FILENO);
    ::dup2(nothing, STDERR_FILENO);
    ::close(nothing);
    if (parentGone) beginEnding();

    for (;;) {
        if (killAt_ && livingDescendantsOf(::getpid()).empty()) {
            reapChildren();
            return exitLikeTheProgram();
        }
        if (killAt_ && Clock::now() >= *killAt_) signalTree(SIGKILL);
        siginfo_t info{};
        const timespec check{0, killAt_ ? std::chrono::nanoseconds(kTreeCheckInterval).count() : 0};
        const int signal = killAt_ ? ::sigtimedwait(&signals_, &info, &check) : ::sigwaitinfo(&signals_, &info);
        if (signal > 0) handle(signal);
    }
}

void ChildGuard::handle(int signal) {
    if (signal == SIGCHLD) {
        reapChildren();
    } else {
        beginEnding();
    }
}

void ChildGuard::reapChildren() {
    int status = 0;
    for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
        if (pid != program_) continue;
        programStatus_ = status;
        beginEnding();  // the run is over: whatever it left behind goes too
    }
}

void ChildGuard::beginEnding() {
    if (killAt_) return;
    killAt_ = Clock::now() + grace_;
    signalTree(SIGTERM);
}

int ChildGuard::exitLikeTheProgram() const {
    if (!programStatus_) return 128 + SIGTERM;
    if (WIFEXITED(*programStatus_)) return WEXITSTATUS(*programStatus_);
    const int signal = WTERMSIG(*programStatus_);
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
