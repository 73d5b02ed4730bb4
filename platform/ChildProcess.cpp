#include "platform/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace pimo::platform {
namespace {

// Owns the attributes and file actions of one posix_spawn call.
class SpawnSettings {
public:
    SpawnSettings() {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // New session, default dispositions and an empty mask for every signal; 0 on success.
    int configureSignalsAndSession() {
        sigset_t all;
        sigset_t none;
        ::sigfillset(&all);
        ::sigemptyset(&none);
        if (const int failure = ::posix_spawnattr_setsigdefault(&attributes_, &all)) return failure;
        if (const int failure = ::posix_spawnattr_setsigmask(&attributes_, &none)) return failure;
        return ::posix_spawnattr_setflags(&attributes_,
                                          POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }

    // Standard input from the null device, the given outputs (and a third descriptor when there is
    // one), nothing else inherited, in the given folder; 0 on success.
    int configureDescriptors(int standardOutput, int standardError, int descriptor3, int workingDirectory) {
        if (workingDirectory >= 0) {
            if (const int failure = ::posix_spawn_file_actions_addfchdir_np(&actions_, workingDirectory))
                return failure;
        }
        if (const int failure = ::posix_spawn_file_actions_adddup2(&actions_, standardOutput, STDOUT_FILENO))
            return failure;
        if (const int failure = ::posix_spawn_file_actions_adddup2(&actions_, standardError, STDERR_FILENO))
            return failure;
        if (const int failure = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
            return failure;
        int keep = STDERR_FILENO;
        if (descriptor3 >= 0) {
            if (const int failure = ::posix_spawn_file_actions_adddup2(&actions_, descriptor3, 3)) return failure;
            keep = 3;
        }
        return ::posix_spawn_file_actions_addclosefrom_np(&actions_, keep + 1);
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

// "NAME=value" entries, and the null-terminated pointer list execve expects over them.
struct CStringList {
    std::vector<std::string> storage;
    std::vector<char*> pointers() {
        std::vector<char*> list;
        list.reserve(storage.size() + 1);
        for (auto& entry : storage) list.push_back(entry.data());
        list.push_back(nullptr);
        return list;
    }
};

corvane::FileDescriptor exitNotifierOf(pid_t pid) {
#ifdef SYS_pidfd_open
    return corvane::FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    return corvane::FileDescriptor();
#endif
}

// The state and process group of /proc/<pid>/stat; the command name in parentheses may hold blanks.
bool readStat(const std::string& pid, char& state, pid_t& group) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(line.substr(close + 1));
    pid_t parent = 0;
    return static_cast<bool>(rest >> state >> parent >> group);
}

}  // namespace

Expected<ChildProcess> ChildProcess::spawn(const Launch& launch) {
    SpawnSettings settings;
    if (const int failure = settings.configureSignalsAndSession()) return Error::posix(failure, launch.executable);
    if (const int failure = settings.configureDescriptors(launch.standardOutput, launch.standardError,
                                                          launch.descriptor3, launch.workingDirectory))
        return Error::posix(failure, launch.executable);

    CStringList arguments{{launch.executable.string()}};
    arguments.storage.insert(arguments.storage.end(), launch.arguments.begin(), launch.arguments.end());
    CStringList environment;
    for (const auto& [name, value] : launch.environment) environment.storage.push_back(name + "=" + value);
    auto argv = arguments.pointers();
    auto envp = environment.pointers();

    pid_t pid = -1;
    if (const int failure = ::posix_spawn(&pid, launch.executable.c_str(), settings.actions(), settings.attributes(),
                                          argv.data(), envp.data()))
        return Error::posix(failure, launch.executable);
    return ChildProcess(pid, exitNotifierOf(pid));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), exitNotifier_(std::move(other.exitNotifier_)), end_(other.end_), reaped_(other.reaped_) {
    other.reaped_ = true;
}

ChildProcess::~ChildProcess() {
    if (reaped_) return;
    if (!exitStatus()) signalGroup(SIGKILL);
    reap();
}

std::optional<int> ChildProcess::exitStatus() {
    if (!end_ && !reaped_) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
            end_ = corvane::ChildEnd::of(info);
    }
    if (!end_) return std::nullopt;
    return end_->value;
}

void ChildProcess::signalGroup(int signal) const {
    if (!reaped_) ::kill(-pid_, signal);
}

bool ChildProcess::groupIsAlive() const { return !reaped_ && !livingProcessesInGroup(pid_).empty(); }

void ChildProcess::reap() {
    if (reaped_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

std::vector<pid_t> ChildProcess::livingProcessesInGroup(pid_t group) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        char state = 0;
        pid_t processGroup = 0;
        if (readStat(name, state, processGroup) && processGroup == group && state != 'Z' && state != 'X')
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    ::closedir(proc);
    return found;
}

std::filesystem::path ChildProcess::guardProgram() {
    std::error_code ignored;
    const auto beside = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() / "pimo-child-guard";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return PIMO_CHILD_GUARD_PATH;
}

}  // namespace pimo::platform
