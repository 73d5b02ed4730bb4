#include "corvane/skills/js/JSSandboxProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <vector>

#include "corvane/base/FileDescriptor.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
using End = JSSandboxProcess::Result::End;

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// The script as a memory file read from its start: the runner's standard input, which it reads at
// its own pace, so this process never blocks writing into a pipe.
FileDescriptor scriptFile(const std::string& code) {
    FileDescriptor file(memfd_create("js-script", MFD_CLOEXEC));
    if (!file.isOpen() || !writeAll(file.get(), code) || lseek(file.get(), 0, SEEK_SET) != 0) return FileDescriptor();
    return file;
}

// How the runner starts: standard input from the script, standard output into the pipe, standard
// error to /dev/null and no other descriptor; a process group of its own; every signal unblocked
// and at its default action, whatever this process does with them.
class SpawnSettings {
public:
    SpawnSettings(int input, int output) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        valid_ = posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO) == 0 &&
                 posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0 &&
                 posix_spawnattr_setflags(
                     &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
                 posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
                 posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
                 posix_spawnattr_setsigdefault(&attributes_, &all) == 0;
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // The child's id, or nothing when it could not be started.
    std::optional<pid_t> spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
        if (!valid_) return std::nullopt;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        char* environment[] = {nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions_, &attributes_, argv.data(), environment) != 0)
            return std::nullopt;
        return pid;
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    bool valid_ = false;
};

std::vector<std::string> runnerArguments(const JSSandbox::Limits& limits) {
    // Processor time is counted in whole seconds; the wall-clock limit below comes first.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limits.time).count() + 1;
    return {"--address-space", std::to_string(limits.addressSpaceBytes), "--cpu-seconds", std::to_string(seconds)};
}

// A descriptor that becomes readable when the child ends (glibc 2.36 declares pidfd_open without
// C linkage, so it is called directly).
FileDescriptor exitOf(pid_t pid) { return FileDescriptor(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))); }

ChildEnd reap(pid_t pid) {
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED) < 0 && errno == EINTR) {
    }
    return ChildEnd::of(ended);
}

// A started runner: reads its output until it has ended, the deadline passed, `stop` was requested
// or the output outgrew the limit.
class Watch {
public:
    Watch(FileDescriptor output, FileDescriptor exited, FileDescriptor wake, std::size_t limit)
        : output_(std::move(output)), exited_(std::move(exited)), wake_(std::move(wake)), limit_(limit) {}

    End watch(Clock::time_point deadline, const std::stop_token& stop) {
        std::stop_callback onStop(stop, [this] { eventfd_write(wake_.get(), 1); });
        for (;;) {
            if (stop.stop_requested()) return End::stopped;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return End::timedOut;
            pollfd watched[] = {{wake_.get(), POLLIN, 0}, {exited_.get(), POLLIN, 0}, {output_.get(), POLLIN, 0}};
            if (poll(watched, 3, static_cast<int>(std::min<long long>(left, 60'000))) < 0 && errno != EINTR)
                return End::timedOut;
            if (watched[0].revents) return End::stopped;
            if (watched[2].revents && !readOutput()) return End::replyTooLarge;
            // The output is read to its end before the child's end counts.
            if (!output_.isOpen() && watched[1].revents) return End::exited;
        }
    }

    std::string takeOutput() { return std::move(bytes_); }

private:
    // False when the output outgrew the limit.
    bool readOutput() {
        char buffer[65536];
        const ssize_t count = read(output_.get(), buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) output_.close();
        if (count > 0) bytes_.append(buffer, static_cast<std::size_t>(count));
        return bytes_.size() <= limit_;
    }

    FileDescriptor output_;
    FileDescriptor exited_;
    FileDescriptor wake_;
    std::size_t limit_;
    std::string bytes_;
};

}  // namespace

std::optional<JSSandboxProcess::Result> JSSandboxProcess::run(const std::filesystem::path& runner,
                                                              const JSSandbox::Limits& limits, const std::string& code,
                                                              std::stop_token stop) {
    const auto deadline = Clock::now() + limits.time;
    const FileDescriptor input = scriptFile(code);
    int pipeEnds[2];
    FileDescriptor wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!input.isOpen() || !wake.isOpen() || pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    FileDescriptor output(pipeEnds[0]);
    FileDescriptor childOutput(pipeEnds[1]);

    const auto pid = SpawnSettings(input.get(), childOutput.get()).spawn(runner, runnerArguments(limits));
    if (!pid) return std::nullopt;
    childOutput.close();  // the output ends when the child's copy closes
    FileDescriptor exited = exitOf(*pid);
    if (!exited.isOpen()) {
        kill(*pid, SIGKILL);
        reap(*pid);
        return std::nullopt;
    }

    Watch watch(std::move(output), std::move(exited), std::move(wake), limits.replyBytes);
    const End end = watch.watch(deadline, stop);
    if (end != End::exited) kill(*pid, SIGKILL);
    return Result{end, reap(*pid), watch.takeOutput()};
}

}  // namespace corvane
