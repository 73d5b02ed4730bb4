#include "corvane/base/ConfinedRoot.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <system_error>
#include <utility>

#include "corvane/base/ConfinementError.h"
#include "corvane/base/RegularFile.h"
#include "corvane/base/StandardizedPath.h"
#include "corvane/base/Text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows on one path.
constexpr int kMaximumLinks = 40;
// openat2 asks to try again when a rename elsewhere raced a ".." step.
constexpr int kOpenAttempts = 64;

[[noreturn]] void throwErrno(int code) { throw std::system_error(code, std::generic_category()); }
[[noreturn]] void throwOutside() { throw std::system_error(ConfinementError::outsideRoot); }

// openat2 beneath `folder`; -1 with errno on failure. A path that leaves the folder fails with EXDEV.
int openBeneath(int folder, const std::string& path, int flags, std::uint64_t resolve = 0) {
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

// The single component `name` in `folder`, never following a link: an O_PATH descriptor of the link
// itself when it is one.
FileDescriptor openComponent(int folder, const std::string& name, int flags) {
    return FileDescriptor(openBeneath(folder, name, flags | O_NOFOLLOW, RESOLVE_NO_SYMLINKS));
}

// The components of a path that name something: empty and "." ones are dropped, ".." kept.
std::deque<std::string> componentsOf(std::string_view path) {
    std::deque<std::string> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

fs::path joined(const std::deque<std::string>& parts) {
    fs::path path;
    for (const std::string& part : parts) path /= part;
    return path;
}

// The components of the absolute `path` after those of `base` (absolute and standardised); nothing
// when `path` does not begin with them. A ".." among the first components never matches.
std::optional<std::deque<std::string>> remainderBelow(std::string_view path, const fs::path& base) {
    std::deque<std::string> parts = componentsOf(path);
    for (const std::string& expected : componentsOf(base.native())) {
        if (parts.empty() || parts.front() != expected) return std::nullopt;
        parts.pop_front();
    }
    return parts;
}

// The rest of `path` after the folder `base` when `path` is already standard and lies below `base`:
// the way a listing names the files below a folder, which then needs no standardising.
std::optional<std::string_view> plainRemainderBelow(std::string_view path, std::string_view base) {
    if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/' ||
        !isStandardizedAbsolutePath(path)) {
        return std::nullopt;
    }
    return path.substr(base.size() + 1);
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

struct stat statusAt(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) throwErrno(errno);
    return info;
}

bool isLinkAt(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

FileDescriptor openFolderAt(int folder, const std::string& name) {
    FileDescriptor fd = openComponent(folder, name, O_PATH | O_DIRECTORY);
    if (!fd.isOpen()) throwErrno(errno);
    return fd;
}

void removeItem(int folder, const std::string& name) {
    if (!S_ISDIR(statusAt(folder, name).st_mode)) {
        if (::unlinkat(folder, name.c_str(), 0) != 0) throwErrno(errno);
        return;
    }
    const FileDescriptor inner = openFolderAt(folder, name);
    for (const FolderEntry& entry : folderEntries(inner.get())) removeItem(inner.get(), entry.name);
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) throwErrno(errno);
}

void copyContents(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno);
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(to, buffer + written, static_cast<std::size_t>(got - written));
            if (n < 0 && errno != EINTR) throwErrno(errno);
            if (n > 0) written += n;
        }
    }
    if (::fsync(to) != 0) throwErrno(errno);
}

// Copies the item `fromName` of `from` to the new name `toName` in `to`: folders with their
// contents, links as links, regular files with their mode. Anything else cannot be copied.
void copyItem(int from, const std::string& fromName, int to, const std::string& toName) {
    const struct stat info = statusAt(from, fromName);
    const mode_t mode = info.st_mode & 07777;
    if (S_ISLNK(info.st_mode)) {
        if (::symlinkat(readLinkAt(from, fromName.c_str()).c_str(), to, toName.c_str()) != 0) throwErrno(errno);
    } else if (S_ISDIR(info.st_mode)) {
        if (::mkdirat(to, toName.c_str(), mode) != 0) throwErrno(errno);
        const FileDescriptor source = openFolderAt(from, fromName);
        const FileDescriptor copy = openFolderAt(to, toName);
        for (const FolderEntry& entry : folderEntries(source.get())) {
            copyItem(source.get(), entry.name, copy.get(), entry.name);
        }
    } else if (S_ISREG(info.st_mode)) {
        const FileDescriptor source = openComponent(from, fromName, O_RDONLY | O_NONBLOCK);
        if (!source.isOpen()) throwErrno(errno);
        FileDescriptor copy(::openat(to, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!copy.isOpen()) throwErrno(errno);
        copyContents(source.get(), copy.get());
        if (copy.close() != 0) throwErrno(errno);
    } else {
        throwErrno(EOPNOTSUPP);
    }
}

// Copies as copyItem does; a failure other than an item already at the target removes what was
// copied, so only a complete copy stays.
void copyOrRemovePartial(int from, const std::string& fromName, int to, const std::string& toName) {
    try {
        copyItem(from, fromName, to, toName);
    } catch (const std::system_error& failure) {
        if (failure.code() != std::errc::file_exists) {
            try {
                removeItem(to, toName);
            } catch (const std::system_error&) {
            }
        }
        throw;
    }
}

bool isSameItem(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether the folder open at `folder` is `item` or lies below it; the walk up by ".." ends at the
// folder open at `root` (or after as many steps as a path can have folders).
bool isAtOrBelow(int folder, const struct stat& item, int root) {
    struct stat rootInfo {};
    if (::fstat(root, &rootInfo) != 0) throwErrno(errno);
    FileDescriptor parent;
    for (int depth = 0; depth < PATH_MAX / 2; ++depth) {
        struct stat info {};
        if (::fstat(folder, &info) != 0) throwErrno(errno);
        if (isSameItem(info, item)) return true;
        if (isSameItem(info, rootInfo)) return false;
        parent = FileDescriptor(::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.isOpen()) throwErrno(errno);
        folder = parent.get();
    }
    return false;
}

}  // namespace

ConfinedRoot::ConfinedRoot(fs::path path, fs::path canonicalPath, FileDescriptor descriptor)
    : path_(std::move(path)), canonicalPath_(std::move(canonicalPath)), descriptor_(std::move(descriptor)) {}

ConfinedRoot ConfinedRoot::open(const fs::path& folder) {
    std::error_code ignored;
    const fs::path absolute = standardizedPath(fs::absolute(folder, ignored).native());
    FileDescriptor descriptor(::open(absolute.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.isOpen()) throwErrno(errno);
    const FileDescriptor probe(openBeneath(descriptor.get(), ".", O_PATH));
    if (!probe.isOpen()) {
        // A kernel without openat2, or a sandbox that forbids it.
        if (errno == ENOSYS || errno == EPERM) throw std::system_error(ConfinementError::unsupportedKernel);
        throwErrno(errno);
    }
    fs::path canonical = fs::canonical(absolute, ignored);
    if (canonical.empty()) canonical = absolute;
    return ConfinedRoot(absolute, std::move(canonical), std::move(descriptor));
}

std::optional<fs::path> ConfinedRoot::relativePathOf(const fs::path& path) const {
    if (!path.is_absolute()) return joined(componentsOf(path.native()));
    if (auto rest = plainRemainderBelow(path.native(), path_.native())) return fs::path(*rest);
    return below(standardizedPath(path.native()));
}

fs::path ConfinedRoot::relative(const fs::path& path) const {
    auto relative = relativePathOf(path);
    if (!relative) throwOutside();
    return std::move(*relative);
}

std::optional<fs::path> ConfinedRoot::below(std::string_view absolute) const {
    for (const fs::path* base : {&path_, &canonicalPath_}) {
        if (auto rest = remainderBelow(absolute, *base)) return joined(*rest);
    }
    return std::nullopt;
}

ConfinedRoot::Location ConfinedRoot::locationIn(std::vector<FileDescriptor> chain, std::string name) const {
    Location location{FileDescriptor(), descriptor_.get(), std::move(name)};
    if (!chain.empty()) {
        location.owned = std::move(chain.back());
        location.folder = location.owned.get();
    }
    return location;
}

ConfinedRoot::Location ConfinedRoot::locate(const fs::path& relative, FinalLink finalLink) const {
    const std::deque<std::string> parts = componentsOf(relative.native());
    if (parts.empty()) return locationIn({}, ".");
    // The kernel resolves the folder part at once, unless a ".." or a link that the kernel refuses
    // (an absolute one, or one leading out) is on the way; then the path is walked step by step.
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return walk(relative, finalLink);
    Location location{FileDescriptor(), descriptor_.get(), parts.back()};
    if (parts.size() > 1) {
        location.owned =
            FileDescriptor(openBeneath(descriptor_.get(), relative.parent_path().native(), O_PATH | O_DIRECTORY));
        if (!location.owned.isOpen()) {
            if (errno == EXDEV || errno == EAGAIN) return walk(relative, finalLink);
            throwErrno(errno);
        }
        location.folder = location.owned.get();
    }
    if (finalLink == FinalLink::follow && isLinkAt(location.folder, location.name)) return walk(relative, finalLink);
    return location;
}

// Resolves the path one component at a time, each opened without following links, and follows the
// links itself: a relative one from where it stands, an absolute one from the root when it names
// the folder, and none that leads out. ".." steps back along the folders it came by and never above
// the root. Where a component is swapped for a link meanwhile, the open of that component refuses
// to follow it, so the walk never reaches outside.
ConfinedRoot::Location ConfinedRoot::walk(const fs::path& relative, FinalLink finalLink) const {
    std::vector<FileDescriptor> chain;  // the folders below the root on the way, the current one last
    std::deque<std::string> pending = componentsOf(relative.native());
    int links = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == "..") {
            if (chain.empty()) throwOutside();
            chain.pop_back();
            continue;
        }
        const bool last = pending.empty();
        if (last && finalLink == FinalLink::actOnLink) return locationIn(std::move(chain), std::move(name));
        const int current = chain.empty() ? descriptor_.get() : chain.back().get();
        FileDescriptor item = openComponent(current, name, O_PATH);
        if (!item.isOpen()) {
            if (last && errno == ENOENT) return locationIn(std::move(chain), std::move(name));
            throwErrno(errno);
        }
        struct stat info {};
        if (::fstat(item.get(), &info) != 0) throwErrno(errno);
        if (S_ISLNK(info.st_mode)) {
            if (++links > kMaximumLinks) throwErrno(ELOOP);
            const std::string target = readLinkAt(item.get(), "");
            std::deque<std::string> expanded;
            if (!target.empty() && target.front() == '/') {
                const auto inside = below(target);
                if (!inside) throwOutside();
                chain.clear();
                expanded = componentsOf(inside->native());
            } else {
                expanded = componentsOf(target);
            }
            pending.insert(pending.begin(), expanded.begin(), expanded.end());
            continue;
        }
        if (last) return locationIn(std::move(chain), std::move(name));
        if (!S_ISDIR(info.st_mode)) throwErrno(ENOTDIR);
        chain.push_back(std::move(item));
    }
    return locationIn(std::move(chain), ".");
}

FileDescriptor ConfinedRoot::openItem(const fs::path& path, int flags, FinalLink finalLink) const {
    const fs::path relativePath = relative(path);
    if (finalLink == FinalLink::actOnLink) flags |= O_NOFOLLOW;
    FileDescriptor fd(openBeneath(descriptor_.get(), relativePath.native(), flags));
    if (fd.isOpen()) return fd;
    if (errno != EXDEV && errno != EAGAIN) throwErrno(errno);
    const Location location = walk(relativePath, finalLink);
    fd = FileDescriptor(openBeneath(location.folder, location.name, flags, RESOLVE_NO_SYMLINKS));
    if (!fd.isOpen()) throwErrno(errno);
    return fd;
}

std::optional<struct stat> ConfinedRoot::status(const fs::path& path, FinalLink finalLink) const {
    try {
        const FileDescriptor fd = openItem(path, O_PATH, finalLink);
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) throwErrno(errno);
        return info;
    } catch (const std::system_error& failure) {
        if (failure.code() == std::errc::no_such_file_or_directory || failure.code() == std::errc::not_a_directory) {
            return std::nullopt;
        }
        throw;
    }
}

ConfinedRoot::Presence ConfinedRoot::presence(const fs::path& path, FinalLink finalLink) const {
    try {
        return status(path, finalLink) ? Presence::present : Presence::absent;
    } catch (const std::system_error& failure) {
        return failure.code() == ConfinementError::outsideRoot ? Presence::outside : Presence::absent;
    }
}

bool ConfinedRoot::isFolder(const fs::path& path) const {
    try {
        const auto info = status(path);
        return info && S_ISDIR(info->st_mode);
    } catch (const std::system_error&) {
        return false;
    }
}

bool ConfinedRoot::leadsOutside(const fs::path& path, FinalLink finalLink) const {
    const auto relativePath = relativePathOf(path);
    if (!relativePath) return true;
    for (fs::path part = *relativePath;; part = part.parent_path(), finalLink = FinalLink::follow) {
        try {
            (void)locate(part, finalLink);
            return false;
        } catch (const std::system_error& failure) {
            if (failure.code() == ConfinementError::outsideRoot) return true;
            if (failure.code() != std::errc::no_such_file_or_directory || part.empty()) return false;
        }
    }
}

std::string ConfinedRoot::read(const fs::path& path, std::size_t maximumBytes) const {
    const FileDescriptor fd = openItem(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    return regular_file::readOpened(fd.get(), maximumBytes);
}

std::optional<std::string> ConfinedRoot::readUtf8(const fs::path& path, std::size_t maximumBytes) const {
    try {
        std::string bytes = read(path, maximumBytes);
        if (!text::isValidUtf8(bytes)) return std::nullopt;
        return bytes;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::vector<ConfinedRoot::Entry> ConfinedRoot::list(const fs::path& folder) const {
    return folderEntries(openItem(folder, O_PATH | O_DIRECTORY).get());
}

void ConfinedRoot::writeAtomically(const fs::path& path, std::string_view bytes, std::optional<mode_t> mode) const {
    const Location location = locate(relative(path), FinalLink::follow);
    regular_file::writeAtomicallyIn(location.folder, location.name, bytes, mode);
}

void ConfinedRoot::createFolders(const fs::path& folder) const {
    fs::path reached;
    FileDescriptor current;  // the folder reached so far; the root while none
    for (const std::string& part : componentsOf(relative(folder).native())) {
        reached /= part;
        FileDescriptor next = openFolderIfThere(reached);
        if (!next.isOpen()) {
            // Made in the folder already reached, so a link swapped in above cannot move it elsewhere.
            const int parent = current.isOpen() ? current.get() : descriptor_.get();
            if (::mkdirat(parent, part.c_str(), 0777) != 0 && errno != EEXIST) throwErrno(errno);
            next = openItem(reached, O_PATH | O_DIRECTORY);
        }
        current = std::move(next);
    }
}

FileDescriptor ConfinedRoot::openFolderIfThere(const fs::path& relative) const {
    try {
        return openItem(relative, O_PATH | O_DIRECTORY);
    } catch (const std::system_error& failure) {
        if (failure.code() == std::errc::no_such_file_or_directory) return FileDescriptor();
        throw;
    }
}

void ConfinedRoot::remove(const fs::path& path) const {
    const Location location = locate(relative(path), FinalLink::actOnLink);
    if (location.name == ".") throwErrno(EBUSY);  // the folder itself
    removeItem(location.folder, location.name);
}

void ConfinedRoot::moveWithoutReplacing(const fs::path& source, const fs::path& target) const {
    const Location from = locate(relative(source), FinalLink::actOnLink);
    const Location to = locate(relative(target), FinalLink::actOnLink);
    if (from.name == ".") throwErrno(EBUSY);
    if (to.name == ".") throwErrno(EEXIST);
    if (::renameat2(from.folder, from.name.c_str(), to.folder, to.name.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EXDEV) throwErrno(errno);
    // Another file system: copy, then remove the source. A target that exists now fails the copy
    // at its first step and stays as it was; anything else that fails removes the partial copy.
    if (::faccessat(to.folder, to.name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) throwErrno(EEXIST);
    copyOrRemovePartial(from.folder, from.name, to.folder, to.name);
    removeItem(from.folder, from.name);
}

void ConfinedRoot::copyWithoutReplacing(const fs::path& source, const fs::path& target) const {
    const Location from = locate(relative(source), FinalLink::actOnLink);
    const Location to = locate(relative(target), FinalLink::actOnLink);
    if (to.name == ".") throwErrno(EEXIST);
    const struct stat info = statusAt(from.folder, from.name);
    if (S_ISDIR(info.st_mode) && isAtOrBelow(to.folder, info, descriptor_.get())) throwErrno(EINVAL);
    copyOrRemovePartial(from.folder, from.name, to.folder, to.name);
}

}  // namespace corvane
