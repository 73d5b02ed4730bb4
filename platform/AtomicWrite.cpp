#include "platform/AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "platform/FileDescriptor.h"

namespace pimo::platform {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr int kNameAttempts = 16;

std::string temporaryName(const std::string& targetName) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%x-%x", static_cast<int>(getpid()), seed, counter++);
    // Hidden, and short enough for the file system even when the target's name is at the limit.
    const std::size_t room = kMaxNameBytes - 1 - std::char_traits<char>::length(suffix);
    return "." + targetName.substr(0, room) + suffix;
}

// 0 when every byte was written, else the errno of the failed write.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void syncFolder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) ::fsync(fd.get());  // best effort: the rename itself already happened
}

}  // namespace

Expected<void> writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                   AtomicWriteOptions options) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") return Error::posix(EISDIR, target);

    std::optional<mode_t> mode = options.mode;
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return Error::posix(EISDIR, target);
        if (!mode && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        return Error::posix(errno, target);
    }

    std::filesystem::path temporary;
    FileDescriptor fd;
    for (int attempt = 0; attempt < kNameAttempts && !fd.isOpen(); ++attempt) {
        temporary = folder / temporaryName(name);
        fd = FileDescriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.isOpen() && errno != EEXIST) return Error::posix(errno, target);
    }
    if (!fd.isOpen()) return Error::posix(EEXIST, target);

    auto fail = [&](int err) -> Expected<void> {
        fd.close();
        ::unlink(temporary.c_str());
        return Error::posix(err, target);
    };
    if (const int err = writeAll(fd.get(), bytes)) return fail(err);
    if (mode && ::fchmod(fd.get(), *mode) != 0) return fail(errno);
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (fd.close() != 0) return fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
    syncFolder(folder);
    return {};
}

}  // namespace pimo::platform
