#include "corvane/skills/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "corvane/runtime/Text.h"
#include "corvane/runtime/Uuid.h"

namespace corvane::regular_file {
namespace {

[[noreturn]] void throwErrno(int code) { throw std::system_error(code, std::generic_category()); }

// Closes the descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the failure (a delayed write error shows up here).
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Fills the temporary file; its permissions become those of the file it will replace, if any.
void fillTemporary(int fd, const std::filesystem::path& target, std::string_view bytes) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(fd, existing.st_mode & 07777) != 0) {
        throwErrno(errno);
    }
    writeAll(fd, bytes);
    if (::fsync(fd) != 0) throwErrno(errno);
}

}  // namespace

std::string read(const std::filesystem::path& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throwErrno(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwErrno(errno);
    if (S_ISDIR(info.st_mode)) throwErrno(EISDIR);
    if (!S_ISREG(info.st_mode)) throwErrno(EINVAL);

    std::string contents;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0) return contents;
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno);
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

std::optional<std::string> readUtf8(const std::filesystem::path& path) {
    try {
        auto contents = read(path);
        if (!text::isValidUtf8(contents)) return std::nullopt;
        return contents;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

void writeAtomically(const std::filesystem::path& path, std::string_view bytes) {
    auto temporary = path;
    temporary.replace_filename("." + makeUuidString() + ".tmp");  // short, whatever the name's length
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) throwErrno(errno);
    try {
        fillTemporary(fd.get(), path, bytes);
        if (fd.close() != 0) throwErrno(errno);
        if (::rename(temporary.c_str(), path.c_str()) != 0) throwErrno(errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

}  // namespace corvane::regular_file
