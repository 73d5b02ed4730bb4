#include "corvane/base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "corvane/base/FileDescriptor.h"
#include "corvane/base/TemporaryFiles.h"
#include "corvane/base/Text.h"

namespace corvane::regular_file {
namespace {

constexpr int kNameAttempts = 16;

[[noreturn]] void throwErrno(int code) { throw std::system_error(code, std::generic_category()); }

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

// Writes the new contents into `fd` and flushes them to disk.
void fill(int fd, std::string_view bytes, std::optional<mode_t> mode) {
    writeAll(fd, bytes);
    if (mode && ::fchmod(fd, *mode) != 0) throwErrno(errno);
    if (::fsync(fd) != 0) throwErrno(errno);
}

void syncFolder(int folder) {
    FileDescriptor fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) ::fsync(fd.get());  // best effort: the rename itself already happened
}

// The mode the new file takes: the one asked for, else that of the regular file it replaces. Also
// refuses a name that cannot be a file's.
std::optional<mode_t> modeForTarget(int folder, const std::string& name, std::optional<mode_t> mode) {
    if (name.empty() || name == "." || name == "..") throwErrno(EISDIR);
    if (name.find('/') != std::string::npos) throwErrno(EINVAL);
    struct stat existing {};
    if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode)) throwErrno(EISDIR);
        if (!mode && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        throwErrno(errno);
    }
    return mode;
}

// Gives the nameless file open at `fd` the name `name` in `folder`. False when this system cannot
// link nameless files at all; throws for any other failure (EEXIST when the name is taken).
bool linkNameless(int fd, int folder, const std::string& name) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) throwErrno(errno);
    // Without the capability to link by descriptor, the process's own descriptor link does it.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == ENOENT || errno == EPERM || errno == EACCES) return false;
    throwErrno(errno);
}

// Renames the temporary `temporary` over `name`, removing the temporary when that fails.
void replaceWith(int folder, const std::string& temporary, const std::string& name) {
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0) return;
    const int error = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    throwErrno(error);
}

// Links the complete nameless file in: straight under its name when nothing is there, else under a
// temporary name that is renamed over the old file at once. False when it cannot be linked.
bool linkInPlace(int fd, int folder, const std::string& name) {
    struct stat existing {};
    if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        try {
            return linkNameless(fd, folder, name);
        } catch (const std::system_error& failure) {
            if (failure.code().value() != EEXIST) throw;  // made meanwhile: replace it below
        }
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temporary = temporary_files::nameFor(name);
        try {
            if (!linkNameless(fd, folder, temporary)) return false;
        } catch (const std::system_error& failure) {
            if (failure.code().value() == EEXIST) continue;
            throw;
        }
        replaceWith(folder, temporary, name);
        return true;
    }
    throwErrno(EEXIST);
}

// False when the file system cannot make nameless files or link them.
bool writeThroughNamelessFile(int folder, const std::string& name, std::string_view bytes, std::optional<mode_t> mode) {
    FileDescriptor fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!fd.isOpen()) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
        throwErrno(errno);
    }
    fill(fd.get(), bytes, mode);
    return linkInPlace(fd.get(), folder, name);
}

FileDescriptor createTemporary(int folder, const std::string& name, std::string& temporary) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary = temporary_files::nameFor(name);
        FileDescriptor fd(
            ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.isOpen()) return fd;
        if (errno != EEXIST) throwErrno(errno);
    }
    throwErrno(EEXIST);
}

void writeNamed(int folder, const std::string& name, std::string_view bytes, std::optional<mode_t> mode) {
    std::string temporary;
    FileDescriptor fd = createTemporary(folder, name, temporary);
    try {
        fill(fd.get(), bytes, mode);
        if (fd.close() != 0) throwErrno(errno);
    } catch (...) {
        fd.close();
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
    replaceWith(folder, temporary, name);
}

void replace(int folder, std::string_view name, std::string_view bytes, std::optional<mode_t> mode, bool tryNameless) {
    const std::string target(name);
    mode = modeForTarget(folder, target, mode);
    temporary_files::removeStale(folder);
    if (!tryNameless || !writeThroughNamelessFile(folder, target, bytes, mode)) writeNamed(folder, target, bytes, mode);
    syncFolder(folder);
}

}  // namespace

std::string read(const std::filesystem::path& path, std::size_t maximumBytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen()) throwErrno(errno);
    return readOpened(fd.get(), maximumBytes);
}

std::string readOpened(int descriptor, std::size_t maximumBytes) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) throwErrno(errno);
    return readOpened(descriptor, info, maximumBytes);
}

std::string readOpened(int descriptor, const struct stat& info, std::size_t maximumBytes) {
    std::string contents;
    readOpenedInto(descriptor, info, contents, maximumBytes);
    return contents;
}

void readOpenedInto(int descriptor, const struct stat& info, std::string& contents, std::size_t maximumBytes) {
    if (S_ISDIR(info.st_mode)) throwErrno(EISDIR);
    if (!S_ISREG(info.st_mode)) throwErrno(EINVAL);
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > maximumBytes) throwErrno(EFBIG);

    // Read in place; the byte beyond the size shows a file that grew meanwhile without a second
    // buffer. Only growth is filled: what the buffer held before is overwritten by the read.
    if (contents.size() < size + 1) contents.resize(size + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.size()) contents.resize(contents.size() * 2);
        const ssize_t n = ::read(descriptor, contents.data() + filled, contents.size() - filled);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno);
        }
        filled += static_cast<std::size_t>(n);
        if (filled > maximumBytes) throwErrno(EFBIG);
    }
    contents.resize(filled);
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
    FileDescriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen()) throwErrno(errno);
    writeAtomicallyIn(fd.get(), path.filename().native(), bytes, mode);
}

void writeAtomicallyIn(int folder, std::string_view name, std::string_view bytes, std::optional<mode_t> mode) {
    replace(folder, name, bytes, mode, /*tryNameless=*/true);
}

void writeThroughNamedTemporary(int folder, std::string_view name, std::string_view bytes, std::optional<mode_t> mode) {
    replace(folder, name, bytes, mode, /*tryNameless=*/false);
}

}  // namespace corvane::regular_file
