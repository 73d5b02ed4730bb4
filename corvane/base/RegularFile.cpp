#include "corvane/base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "corvane/base/FileDescriptor.h"
#include "corvane/base/Text.h"

namespace corvane::regular_file {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr int kNameAttempts = 16;

[[noreturn]] void throwErrno(int code) { throw std::system_error(code, std::generic_category()); }

std::string temporaryName(const std::string& targetName) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%x-%x", static_cast<int>(getpid()), seed, counter++);
    // Hidden, and short enough for the file system even when the target's name is at the limit.
    const std::size_t room = kMaxNameBytes - 1 - std::char_traits<char>::length(suffix);
    return "." + targetName.substr(0, room) + suffix;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void syncFolder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) ::fsync(fd.get());  // best effort: the rename itself already happened
}

FileDescriptor createTemporary(const std::filesystem::path& folder, const std::string& name,
                               std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = folder / temporaryName(name);
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.isOpen()) return fd;
        if (errno != EEXIST) throwErrno(errno);
    }
    throwErrno(EEXIST);
}

}  // namespace

std::string read(const std::filesystem::path& path, std::size_t maximumBytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen()) throwErrno(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwErrno(errno);
    if (S_ISDIR(info.st_mode)) throwErrno(EISDIR);
    if (!S_ISREG(info.st_mode)) throwErrno(EINVAL);
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > maximumBytes) throwErrno(EFBIG);

    std::string contents;
    contents.reserve(size);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return contents;
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno);
        }
        contents.append(buffer, static_cast<std::size_t>(n));
        if (contents.size() > maximumBytes) throwErrno(EFBIG);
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

void writeAtomically(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") throwErrno(EISDIR);

    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) throwErrno(EISDIR);
        if (!mode && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        throwErrno(errno);
    }

    std::filesystem::path temporary;
    FileDescriptor fd = createTemporary(folder, name, temporary);
    try {
        writeAll(fd.get(), bytes);
        if (mode && ::fchmod(fd.get(), *mode) != 0) throwErrno(errno);
        if (::fsync(fd.get()) != 0) throwErrno(errno);
        if (fd.close() != 0) throwErrno(errno);
        if (::rename(temporary.c_str(), path.c_str()) != 0) throwErrno(errno);
    } catch (...) {
        fd.close();
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(folder);
}

}  // namespace corvane::regular_file
