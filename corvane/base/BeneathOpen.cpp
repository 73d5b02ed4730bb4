#include "corvane/base/BeneathOpen.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane::beneath {
namespace {

// openat2 asks to try again when a rename elsewhere raced a ".." step.
constexpr int kOpenAttempts = 64;

}  // namespace

void throwErrno(int code) { throw std::system_error(code, std::generic_category()); }

int openBeneath(int folder, const std::string& path, int flags, std::uint64_t resolve) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | resolve;
    const char* name = path.empty() ? "." : path.c_str();
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folder, name, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != EINTR && errno != EAGAIN) break;
    }
    return -1;
}

FileDescriptor openComponent(int folder, const std::string& path, int flags) {
    return FileDescriptor(openBeneath(folder, path, flags | O_NOFOLLOW, RESOLVE_NO_SYMLINKS));
}

FileDescriptor openFolderAt(int folder, const std::string& path) {
    FileDescriptor fd = openComponent(folder, path, O_PATH | O_DIRECTORY);
    if (!fd.isOpen()) throwErrno(errno);
    return fd;
}

struct stat statusAt(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) throwErrno(errno);
    return info;
}

std::string readLinkAt(int folder, const char* name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
        if (length < 0) throwErrno(errno);
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace corvane::beneath
