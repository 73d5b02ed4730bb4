#include "bench/support/FolderRead.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace pimo::bench {

std::size_t readEveryFile(const std::filesystem::path& folder) {
    std::size_t bytes = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
    if (!directory) return 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::filesystem::path path = folder / name;
        if (entry->d_type == DT_DIR) {
            bytes += readEveryFile(path);
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes += static_cast<std::size_t>(n);
        ::close(fd);
    }
    return bytes;
}

}  // namespace pimo::bench
