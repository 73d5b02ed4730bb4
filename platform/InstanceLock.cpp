#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace pimo::platform {
namespace {

// The range of the quitting mark: the lock file's first byte.
struct flock quittingMark(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return range;
}

}  // namespace

Expected<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file, WhenHeld whenHeld) {
    corvane::FileDescriptor descriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!descriptor.isOpen()) return Error::posix(errno, file);
    const int operation = whenHeld == WhenHeld::Wait ? LOCK_EX : LOCK_EX | LOCK_NB;
    int result = 0;
    while ((result = ::flock(descriptor.get(), operation)) != 0 && errno == EINTR) {
    }
    if (result != 0) return Error::posix(errno, file);
    return InstanceLock(std::move(descriptor), file);
}

std::filesystem::path InstanceLock::fileGuarding(const std::filesystem::path& serverName) {
    return serverName.string() + ".lock";
}

// An open file description's lock (not a process's), so that another description of the same
// process sees it too, and closing some other descriptor of the file never drops it. It is of
// another kind than the instance lock's flock(2), and the two do not meet.
Expected<void> InstanceLock::markQuitting() {
    struct flock firstByte = quittingMark(F_WRLCK);
    if (::fcntl(file_.get(), F_OFD_SETLK, &firstByte) != 0) return Error::posix(errno, path_);
    return {};
}

bool InstanceLock::holderIsQuitting(const std::filesystem::path& file) {
    const corvane::FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct flock firstByte = quittingMark(F_RDLCK);
    return descriptor.isOpen() && ::fcntl(descriptor.get(), F_OFD_GETLK, &firstByte) == 0 &&
           firstByte.l_type != F_UNLCK;
}

}  // namespace pimo::platform
