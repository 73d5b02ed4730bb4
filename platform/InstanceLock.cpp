#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace pimo::platform {

Expected<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file, WhenHeld whenHeld) {
    corvane::FileDescriptor descriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!descriptor.isOpen()) return Error::posix(errno, file);
    const int operation = whenHeld == WhenHeld::Wait ? LOCK_EX : LOCK_EX | LOCK_NB;
    int result = 0;
    while ((result = ::flock(descriptor.get(), operation)) != 0 && errno == EINTR) {
    }
    if (result != 0) return Error::posix(errno, file);
    return InstanceLock(std::move(descriptor));
}

std::filesystem::path InstanceLock::fileGuarding(const std::filesystem::path& serverName) {
    return serverName.string() + ".lock";
}

}  // namespace pimo::platform
