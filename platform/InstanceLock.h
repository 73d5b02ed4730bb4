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
    // The lock on `file` (made with mode 0600 when missing). Fails with EWOULDBLOCK when another
    // process holds it, or with the error of opening the file.
    static Expected<InstanceLock> acquire(const std::filesystem::path& file);

    // The lock file beside the local socket at the path `serverName`.
    static std::filesystem::path fileGuarding(const std::filesystem::path& serverName);

    InstanceLock(InstanceLock&&) noexcept = default;
    InstanceLock& operator=(InstanceLock&&) noexcept = default;

private:
    explicit InstanceLock(corvane::FileDescriptor file) : file_(std::move(file)) {}

    corvane::FileDescriptor file_;
};

}  // namespace pimo::platform
