#include "platform/ConfinedDirectory.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "corvane/base/Text.h"

namespace pimo::platform {

namespace {

int openBeneath(int folder, const std::filesystem::path& relative) {
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = -1;
    do {
        fd = static_cast<int>(::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::optional<std::string> readAll(int fd, std::size_t maximumBytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<std::size_t>(info.st_size) > maximumBytes) return std::nullopt;
    // One byte more than allowed tells a file that grew past the limit while it was read.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maximumBytes) return std::nullopt;
            bytes.resize(std::min(maximumBytes + 1, bytes.size() * 2));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > maximumBytes) return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

}  // namespace

ConfinedDirectory::ConfinedDirectory(const std::filesystem::path& root)
    : root_(root), descriptor_(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

std::optional<std::string> ConfinedDirectory::readUtf8(const std::filesystem::path& file,
                                                       std::size_t maximumBytes) const {
    if (!descriptor_.isOpen()) return std::nullopt;
    const std::filesystem::path relative = file.is_absolute() ? file.lexically_relative(root_) : file;
    if (relative.empty()) return std::nullopt;
    const corvane::FileDescriptor opened(openBeneath(descriptor_.get(), relative));
    if (!opened.isOpen()) return std::nullopt;
    auto text = readAll(opened.get(), maximumBytes);
    if (!text || !corvane::text::isValidUtf8(*text)) return std::nullopt;
    return text;
}

}  // namespace pimo::platform
