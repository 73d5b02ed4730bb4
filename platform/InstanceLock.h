#pragma once

#include <filesystem>

#include "corvane/base/FileDescriptor.h"
#include "platform/Expected.h"

namespace pimo::platform {

// A lock that one process of a program holds for as long as it lives, so that only one runs per
// user: an exclusive flock(2) on a file of the user's own. The kernel lets go of it when the
// process ends in any way, a crash or SIGKILL included, so a lock is never left behind; and taking
// it is one step, so of several processes that start at once exactly one gets it.
class InstanceLock {
public:
    // What taking the lock comes to while another process holds it.
    enum class WhenHeld {
        Fail,  // at once, with EWOULDBLOCK
        Wait,  // the lock, once that process has let go of it
    };

    // The lock on `file` (made with mode 0600 when missing). Fails as `whenHeld` says when another
    // process holds it, or with the error of opening the file.
    static Expected<InstanceLock> acquire(const std::filesystem::path& file, WhenHeld whenHeld = WhenHeld::Fail);

    // The lock file beside the local socket at the path `serverName`.
    static std::filesystem::path fileGuarding(const std::filesystem::path& serverName);

    // Tells the processes that find the lock taken that its holder is quitting: a second lock, on
    // the file's first byte, that only the holder takes and keeps until it lets go of the lock. The
    // kernel drops it with the lock, and before it, so it is never left behind for a later holder,
    // and one that has just taken the lock never has it.
    Expected<void> markQuitting();
    // Whether the process that holds the lock on `file` has marked it quitting.
    static bool holderIsQuitting(const std::filesystem::path& file);

    InstanceLock(InstanceLock&&) noexcept = default;
    InstanceLock& operator=(InstanceLock&&) noexcept = default;

private:
    InstanceLock(corvane::FileDescriptor file, std::filesystem::path path)
        : file_(std::move(file)), path_(std::move(path)) {}

    corvane::FileDescriptor file_;
    std::filesystem::path path_;
};

}  // namespace pimo::platform
