#include "bench/support/FolderRead.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace pimo::bench {

namespace {

// Calls `read` with a descriptor open for reading of every file below `folder`, one thread, the
// folder's type of each entry taken from the listing.
template <class Read>
void forEveryFile(const std::filesystem::path& folder, Read& read) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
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

std::vector<std::string> keepEveryFile(const std::filesystem::path& folder) {
    std::vector<std::string> texts;
    auto read = [&texts](int fd) {
        std::string text;
        char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        texts.push_back(std::move(text));
    };
    forEveryFile(folder, read);
    return texts;
}

}  // namespace pimo::bench
