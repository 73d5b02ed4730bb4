#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace pimo::testing {

// Watches a folder for every access to it or to the files directly in it (opened, read, written,
// created, removed, moved): the proof that code confined to another folder never touched it. Events
// are recorded by the kernel as the access happens, so events() taken afterwards holds them all.
class AccessProbe {
public:
    explicit AccessProbe(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        constexpr uint32_t kEverything = IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_OPEN | IN_CREATE | IN_DELETE |
                                         IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), kEverything) < 0) {
            throw std::runtime_error("cannot watch " + folder.string());
        }
    }
    ~AccessProbe() { ::close(fd_); }
    AccessProbe(const AccessProbe&) = delete;
    AccessProbe& operator=(const AccessProbe&) = delete;

    // The accesses since the last call, as "name: kind" ("." for the folder itself); empty when
    // nothing touched the folder.
    std::vector<std::string> events() {
        std::vector<std::string> seen;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            if (length <= 0) return seen;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                seen.push_back(std::string(event->len ? event->name : ".") + ": " + kindOf(event->mask));
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    static std::string kindOf(uint32_t mask) {
        if (mask & IN_OPEN) return "opened";
        if (mask & IN_ACCESS) return "read";
        if (mask & (IN_MODIFY | IN_ATTRIB)) return "changed";
        if (mask & IN_CREATE) return "created";
        if (mask & (IN_DELETE | IN_DELETE_SELF)) return "removed";
        return "moved";
    }

    int fd_;
};

}  // namespace pimo::testing
