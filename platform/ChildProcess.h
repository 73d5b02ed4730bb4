#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "corvane/base/FileDescriptor.h"
#include "corvane/base/process/ChildEnd.h"
#include "platform/Expected.h"

namespace pimo::platform {

// A child process started from an argument vector, never through a shell, as the leader of a new
// session and so of a process group of its own: signals sent to the group reach everything it
// started that stayed in the group, and no terminal of the parent's can stop it. It reads the null
// device, inherits no descriptor of the parent's but the two outputs it is given, and starts with
// every signal at its default disposition.
//
// The child is reaped only by reap() or the destructor, so its process identifier, and with it the
// group's, stays reserved until then: signalling the group can never reach an unrelated process.
// Used from one thread at a time.
class ChildProcess {
public:
    struct Launch {
        std::filesystem::path executable;    // absolute
        std::vector<std::string> arguments;  // after the program path
        std::map<std::string, std::string> environment;
        int standardOutput = -1;  // the parent's descriptors that become the child's 1 and 2
        int standardError = -1;
        int descriptor3 = -1;  // one more that the child gets as its 3, when not -1
        // An open folder the child starts in, when not -1; else it starts in the parent's.
        int workingDirectory = -1;
    };

    static Expected<ChildProcess> spawn(const Launch& launch);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the group and reaps the child when that has not happened yet.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // A descriptor that polls readable once the child has exited; -1 when the kernel offers none
    // (then ask exitStatus() from time to time).
    int exitDescriptor() const { return exitNotifier_.get(); }
    // Nothing while the child runs; after it exited, its exit code, or the number of the signal
    // that ended it. Does not reap.
    std::optional<int> exitStatus();
    // Whether a signal ended the child; known once exitStatus() has a value.
    bool endedBySignal() const { return end_ && end_->bySignal; }
    // Sends `signal` to every process of the child's group.
    void signalGroup(int signal) const;
    // Whether a process of the group, the child included, is still alive (finished processes that
    // wait to be reaped do not count).
    bool groupIsAlive() const;
    // Waits for the child to end and releases it. Call once it has exited or been killed.
    void reap();

    // The living processes whose process group is `group`, read from /proc.
    static std::vector<pid_t> livingProcessesInGroup(pid_t group);

    // pimo-child-guard (platform/guard/ChildGuard.h): beside the running program, else where the
    // build put it.
    static std::filesystem::path guardProgram();

private:
    ChildProcess(pid_t pid, corvane::FileDescriptor exitNotifier) : pid_(pid), exitNotifier_(std::move(exitNotifier)) {}

    pid_t pid_ = -1;
    corvane::FileDescriptor exitNotifier_;
    std::optional<corvane::ChildEnd> end_;
    bool reaped_ = false;
};

}  // namespace pimo::platform
