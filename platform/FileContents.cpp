#include "platform/FileContents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileDescriptor.h"

namespace pimo::platform {

Expected<std::string> readFileContents(const std::filesystem::path& path, std::size_t maximumBytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return Error::posix(errno, path);

    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Error::posix(errno, path);
    if (S_ISDIR(info.st_mode)) return Error::posix(EISDIR, path);
    if (!S_ISREG(info.st_mode)) {
        return Error{Error::kPosixDomain, EINVAL, "“" + displayName(path) + "”不是普通文件。"};
    }

    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > maximumBytes) return Error::posix(EFBIG, path);

    std::string contents;
    contents.reserve(size);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::posix(errno, path);
        }
        contents.append(buffer, static_cast<std::size_t>(n));
        if (contents.size() > maximumBytes) return Error::posix(EFBIG, path);
    }
    return contents;
}

}  // namespace pimo::platform
