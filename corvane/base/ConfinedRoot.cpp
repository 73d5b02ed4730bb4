#include "corvane/base/ConfinedRoot.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <system_error>
#include <utility>

#include "corvane/base/BeneathOpen.h"
#include "corvane/base/ConfinementError.h"
#include "corvane/base/ItemTree.h"
#include "corvane/base/RegularFile.h"
#include "corvane/base/StandardizedPath.h"
#include "corvane/base/Text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using beneath::openBeneath;
using beneath::openComponent;
using beneath::readLinkAt;
using beneath::statusAt;
using beneath::throwErrno;

// As many links as the kernel follows on one path.
constexpr int kMaximumLinks = 40;

[[noreturn]] void throwOutside() { throw std::system_error(ConfinementError::outsideRoot); }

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

bool isLinkAt(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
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
    item_tree::remove(location.folder, location.name);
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
    item_tree::copy(from.folder, from.name, to.folder, to.name);
    item_tree::remove(from.folder, from.name);
}

void ConfinedRoot::copyWithoutReplacing(const fs::path& source, const fs::path& target, const CopyLimits& limits,
                                        std::stop_token stop) const {
    const Location from = locate(relative(source), FinalLink::actOnLink);
    const Location to = locate(relative(target), FinalLink::actOnLink);
    if (to.name == ".") throwErrno(EEXIST);
    const struct stat info = statusAt(from.folder, from.name);
    if (S_ISDIR(info.st_mode) && isAtOrBelow(to.folder, info, descriptor_.get())) throwErrno(EINVAL);
    item_tree::copy(from.folder, from.name, to.folder, to.name, limits, std::move(stop));
}

}  // namespace corvane
