#include "bench/support/FolderRead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace pimo::bench {

namespace {

using Directory = std::unique_ptr<DIR, int (*)(DIR*)>;

// Calls `read` with a descriptor open for reading of every file below `folder`, one thread, the
// folder's type of each entry taken from the listing.
template <class Read>
void forEveryFile(const std::filesystem::path& folder, Read& read) {
    Directory directory(::opendir(folder.c_str()), &::closedir);
    if (!directory) return;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::filesystem::path path = folder / name;
        if (entry->d_type == DT_DIR) {
            forEveryFile(path, read);
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        read(fd);
        ::close(fd);
    }
}

// Folders waiting to be listed, as open descriptors, shared by the threads of one walk. The walk is
// over when the queue is empty and no thread is listing a folder (which could add more).
class FolderQueue {
public:
    explicit FolderQueue(int root) { folders_.push_back(root); }

    void push(int folder) {
        {
            std::lock_guard guard(mutex_);
            folders_.push_back(folder);
        }
        changed_.notify_one();
    }

    // The next folder to list, or -1 once the walk is over. Each folder taken must be given back
    // with done().
    int take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !folders_.empty() || listing_ == 0; });
        if (folders_.empty()) return -1;
        const int folder = folders_.front();
        folders_.pop_front();
        ++listing_;
        return folder;
    }

    void done() {
        std::lock_guard guard(mutex_);
        if (--listing_ == 0 && folders_.empty()) changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> folders_;
    std::size_t listing_ = 0;
};

// Calls `visit(folder, name, thread)` for every file below `root` on `threads` threads, `folder` being
// the descriptor of the file's folder and `thread` the index of the walking thread; subfolders are
// opened on their parent's descriptor and queued.
template <class Visit>
void forEveryFileOn(const std::filesystem::path& root, std::size_t threads, const Visit& visit) {
    const int opened = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return;
    FolderQueue queue(opened);
    const auto walk = [&](std::size_t thread) {
        for (int folder; (folder = queue.take()) >= 0; queue.done()) {
            Directory directory(::fdopendir(folder), &::closedir);
            if (!directory) {
                ::close(folder);
                continue;
            }
            while (const dirent* entry = ::readdir(directory.get())) {
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                if (entry->d_type != DT_DIR) {
                    visit(folder, name, thread);
                    continue;
                }
                const int subfolder = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (subfolder >= 0) queue.push(subfolder);
            }
        }
    };
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(walk, i);
    walk(0);
}

}  // namespace

std::size_t readEveryFile(const std::filesystem::path& folder) {
    std::size_t bytes = 0;
    auto read = [&bytes](int fd) {
        char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes += static_cast<std::size_t>(n);
    };
    forEveryFile(folder, read);
    return bytes;
}

std::size_t readEveryFileOn(const std::filesystem::path& folder, std::size_t threads) {
    std::atomic<std::size_t> bytes{0};
    forEveryFileOn(folder, threads, [&bytes](int parent, const char* name, std::size_t) {
        const int fd = ::openat(parent, name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char buffer[64 * 1024];
        std::size_t read = 0;
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) read += static_cast<std::size_t>(n);
        ::close(fd);
        bytes.fetch_add(read, std::memory_order_relaxed);
    });
    return bytes;
}

std::size_t statEveryFileOn(const std::filesystem::path& folder, std::size_t threads) {
    std::atomic<std::size_t> files{0};
    forEveryFileOn(folder, threads, [&files](int parent, const char* name, std::size_t) {
        struct stat status {};
        if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0) files.fetch_add(1, std::memory_order_relaxed);
    });
    return files;
}

std::size_t KeptFiles::Arena::append(int file, std::size_t size) {
    constexpr std::size_t kBlockBytes = 1 << 20;
    std::size_t read = 0;
    for (;;) {
        // Room for the announced size and one byte more, which tells the end without another call.
        if (left_ < size - std::min(read, size) + 1) {
            const std::size_t bytes = std::max(kBlockBytes, size + 1);
            blocks_.emplace_back(new char[bytes]);  // left as it is: only what is read is touched
            free_ = blocks_.back().get();
            left_ = bytes;
        }
        const ssize_t n = ::read(file, free_, left_);
        if (n <= 0) return read;
        free_ += n;
        left_ -= static_cast<std::size_t>(n);
        read += static_cast<std::size_t>(n);
    }
}

KeptFiles keepEveryFileOn(const std::filesystem::path& folder, std::size_t threads) {
    KeptFiles kept;
    kept.arenas.resize(threads);
    std::atomic<std::size_t> bytes{0};
    forEveryFileOn(folder, threads, [&](int parent, const char* name, std::size_t thread) {
        const int fd = ::openat(parent, name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat status {};
        if (::fstat(fd, &status) == 0) {
            const std::size_t read = kept.arenas[thread].append(fd, static_cast<std::size_t>(status.st_size));
            bytes.fetch_add(read, std::memory_order_relaxed);
        }
        ::close(fd);
    });
    kept.bytes = bytes;
    return kept;
}

}  // namespace pimo::bench
