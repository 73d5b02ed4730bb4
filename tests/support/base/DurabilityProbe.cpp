#include "tests/support/base/DurabilityProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <stdexcept>

namespace pimo::testing {
namespace {

namespace fs = std::filesystem;

std::atomic<DurabilityProbe*> activeProbe{nullptr};

std::string shownName(const std::string& name, const fs::path& target) {
    return name == target.filename().native() ? name : "temporary";
}

std::optional<struct stat> statusOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

bool isSame(const std::optional<struct stat>& item, dev_t device, ino_t inode) {
    return item && item->st_dev == device && item->st_ino == inode;
}

}  // namespace

DurabilityProbe::DurabilityProbe(int failDataSyncWith) : failDataSyncWith_(failDataSyncWith) {
    DurabilityProbe* none = nullptr;
    if (!activeProbe.compare_exchange_strong(none, this)) throw std::logic_error("another DurabilityProbe is active");
}

DurabilityProbe::~DurabilityProbe() { activeProbe.store(nullptr); }

int DurabilityProbe::sync(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return -1;
    Step step{S_ISDIR(info.st_mode) ? Step::Kind::syncFolder : Step::Kind::syncFile,
              info.st_dev,
              info.st_ino,
              info.st_size,
              {},
              {}};
    const bool fails = failDataSyncWith_ != 0 && S_ISREG(info.st_mode);
    if (fails) step.kind = Step::Kind::failedSync;
    {
        const std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    if (fails) {
        errno = failDataSyncWith_;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

void DurabilityProbe::linked(const char* name) {
    const std::lock_guard lock(mutex_);
    steps_.push_back({Step::Kind::link, 0, 0, 0, {}, fs::path(name).filename()});
}

void DurabilityProbe::renamed(const char* from, const char* to) {
    const std::lock_guard lock(mutex_);
    steps_.push_back({Step::Kind::rename, 0, 0, 0, fs::path(from).filename(), fs::path(to).filename()});
}

std::vector<std::string> DurabilityProbe::steps(const fs::path& target) const {
    const auto file = statusOf(target);
    const auto folder = statusOf(target.parent_path());
    const std::lock_guard lock(mutex_);
    std::vector<std::string> shown;
    for (const Step& step : steps_) {
        switch (step.kind) {
            case Step::Kind::syncFile:
                shown.emplace_back(isSame(file, step.device, step.inode) && file->st_size == step.size
                                       ? "sync data"
                                       : "sync another file");
                break;
            case Step::Kind::syncFolder:
                shown.emplace_back(isSame(folder, step.device, step.inode) ? "sync folder" : "sync another folder");
                break;
            case Step::Kind::failedSync: shown.emplace_back("fail data sync"); break;
            case Step::Kind::link: shown.push_back("link " + shownName(step.to, target)); break;
            case Step::Kind::rename:
                shown.push_back("rename " + shownName(step.from, target) + " to " + shownName(step.to, target));
                break;
        }
    }
    return shown;
}

}  // namespace pimo::testing

// The wrapped calls. They reach the system by their system call numbers, so this file also links
// into binaries that do not route the calls here (where these are never called).
using pimo::testing::activeProbe;

extern "C" int __wrap_fsync(int fd) {
    if (auto* probe = activeProbe.load()) return probe->sync(fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int __wrap_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    const auto result = ::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags);
    if (result == 0) {
        if (auto* probe = activeProbe.load()) probe->linked(to);
    }
    return static_cast<int>(result);
}

extern "C" int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    const auto result = ::syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0);
    if (result == 0) {
        if (auto* probe = activeProbe.load()) probe->renamed(from, to);
    }
    return static_cast<int>(result);
}
