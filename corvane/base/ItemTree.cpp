#include "corvane/base/ItemTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "corvane/base/BeneathOpen.h"
#include "corvane/base/CopyError.h"
#include "corvane/base/FolderEntries.h"

namespace corvane::item_tree {
namespace {

using beneath::openComponent;
using beneath::openFolderAt;
using beneath::statusAt;
using beneath::throwErrno;

constexpr std::size_t kBlockBytes = 1 << 20;

std::string joined(const std::string& folder, const std::string& name) {
    return name.empty() ? folder : folder + "/" + name;
}

void removeFolder(int folder, const std::string& name) {
    // Depth first: empty the folder reached of its files, step into its first folder, and once one
    // is empty remove it and step back to its parent, which is listed again.
    std::string path = name;
    for (;;) {
        std::optional<std::string> deeper;
        {
            const FileDescriptor current = openFolderAt(folder, path);
            for (const FolderEntry& entry : folderEntries(current.get())) {
                if (entry.isDirectory) {
                    deeper = entry.name;
                    break;
                }
                if (::unlinkat(current.get(), entry.name.c_str(), 0) != 0) throwErrno(errno);
            }
        }
        if (deeper) {
            path = joined(path, *deeper);
            continue;
        }
        const auto slash = path.rfind('/');
        if (path.size() == name.size()) {
            if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) throwErrno(errno);
            return;
        }
        const FileDescriptor parent = openFolderAt(folder, path.substr(0, slash));
        if (::unlinkat(parent.get(), path.c_str() + slash + 1, AT_REMOVEDIR) != 0) throwErrno(errno);
        path.resize(slash);
    }
}

// One copy: what it has made so far, counted against its limits.
class TreeCopy {
public:
    TreeCopy(const CopyLimits& limits, std::stop_token stop) : limits_(limits), stop_(std::move(stop)) {}

    // Copies the item and returns whether it made a folder, whose contents are still to copy.
    bool copyItem(int from, const std::string& fromName, int to, const std::string& toName) {
        if (++items_ > limits_.maximumItems) throw std::system_error(CopyError::tooManyItems);
        const struct stat info = statusAt(from, fromName);
        const mode_t mode = info.st_mode & 07777;
        if (S_ISLNK(info.st_mode)) {
            const std::string target = beneath::readLinkAt(from, fromName.c_str());
            if (::symlinkat(target.c_str(), to, toName.c_str()) != 0) throwErrno(errno);
            madeAnything_ = true;
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            if (::mkdirat(to, toName.c_str(), mode) != 0) throwErrno(errno);
            madeAnything_ = true;
            return true;
        }
        if (!S_ISREG(info.st_mode)) throwErrno(EOPNOTSUPP);
        copyFile(from, fromName, to, toName, mode);
        return false;
    }

    // Whether the copied item itself was made: from then on a failure leaves a partial copy.
    bool madeAnything() const { return madeAnything_; }

    void checkStop() const {
        if (stop_.stop_requested()) throw std::system_error(CopyError::stopped);
    }

private:
    void copyFile(int from, const std::string& fromName, int to, const std::string& toName, mode_t mode) {
        const FileDescriptor source = openComponent(from, fromName, O_RDONLY | O_NONBLOCK);
        if (!source.isOpen()) throwErrno(errno);
        FileDescriptor copy(::openat(to, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!copy.isOpen()) throwErrno(errno);
        madeAnything_ = true;
        struct stat info {};
        if (::fstat(source.get(), &info) != 0) throwErrno(errno);
        // Only the stretches that hold data are read and written; the holes between them, and one
        // at the end, stay holes in the copy.
        for (off_t at = 0; at < info.st_size;) {
            off_t data = ::lseek(source.get(), at, SEEK_DATA);
            if (data < 0 && errno == ENXIO) break;
            if (data < 0) data = at;  // a file system that cannot tell: all of it is data
            off_t hole = ::lseek(source.get(), data, SEEK_HOLE);
            if (hole < 0 || hole > info.st_size) hole = info.st_size;
            copyRange(source.get(), copy.get(), data, hole);
            at = hole;
        }
        if (::ftruncate(copy.get(), info.st_size) != 0) throwErrno(errno);
        if (::fsync(copy.get()) != 0) throwErrno(errno);
        if (copy.close() != 0) throwErrno(errno);
    }

    void copyRange(int from, int to, off_t begin, off_t end) {
        buffer_.resize(kBlockBytes);
        for (off_t at = begin; at < end;) {
            checkStop();
            const auto wanted = static_cast<std::size_t>(std::min<off_t>(end - at, kBlockBytes));
            if (wanted > limits_.maximumBytes - bytes_) throw std::system_error(CopyError::tooLarge);
            const ssize_t got = ::pread(from, buffer_.data(), wanted, at);
            if (got == 0) return;  // the file became shorter
            if (got < 0) {
                if (errno == EINTR) continue;
                throwErrno(errno);
            }
            for (ssize_t written = 0; written < got;) {
                const ssize_t n =
                    ::pwrite(to, buffer_.data() + written, static_cast<std::size_t>(got - written), at + written);
                if (n < 0 && errno != EINTR) throwErrno(errno);
                if (n > 0) written += n;
            }
            bytes_ += static_cast<std::uint64_t>(got);
            at += got;
        }
    }

    const CopyLimits limits_;
    const std::stop_token stop_;
    std::uint64_t bytes_ = 0;
    std::uint64_t items_ = 0;
    bool madeAnything_ = false;
    std::vector<char> buffer_;
};

void copyTree(TreeCopy& tree, int from, const std::string& fromName, int to, const std::string& toName) {
    // The folders made whose contents are still to copy, by their path below the copied item.
    std::vector<std::string> pending;
    if (tree.copyItem(from, fromName, to, toName)) pending.emplace_back();
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        const FileDescriptor source = openFolderAt(from, joined(fromName, path));
        const FileDescriptor copy = openFolderAt(to, joined(toName, path));
        for (const FolderEntry& entry : folderEntries(source.get())) {
            tree.checkStop();
            if (tree.copyItem(source.get(), entry.name, copy.get(), entry.name))
                pending.push_back(joined(path, entry.name));
        }
    }
}

}  // namespace

void remove(int folder, const std::string& name) {
    if (S_ISDIR(statusAt(folder, name).st_mode)) return removeFolder(folder, name);
    if (::unlinkat(folder, name.c_str(), 0) != 0) throwErrno(errno);
}

void copy(int from, const std::string& fromName, int to, const std::string& toName, const CopyLimits& limits,
          std::stop_token stop) {
    TreeCopy tree(limits, std::move(stop));
    try {
        copyTree(tree, from, fromName, to, toName);
    } catch (const std::system_error&) {
        // An item that was at the target already failed the first step, and is not the copy's.
        if (tree.madeAnything()) {
            try {
                remove(to, toName);
            } catch (const std::system_error&) {
            }
        }
        throw;
    }
}

}  // namespace corvane::item_tree
