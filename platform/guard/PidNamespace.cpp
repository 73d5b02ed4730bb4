/*
 * Makes the next child this process starts the init of a new PID namespace: first by a plain
 * unshare and, when the kernel refuses, by a user and PID namespace together, whose identity maps
 * are then written under /proc/self.
 */
#include "platform/guard/PidNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace pimo::platform {
namespace {

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t written = 0;
    while ((written = ::write(fd, text.data(), text.size())) < 0 && errno == EINTR) {
    }
    ::close(fd);
    // A partial write counts as failure; only EINTR is retried.
    return written == static_cast<ssize_t>(text.size());
}

// The user keeps its own identity inside: files stay its own, and programs see its user and group.
void mapOwnIdentity(uid_t user, gid_t group) {
    writeProcFile("/proc/self/setgroups", "deny");
    writeProcFile("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1");
    writeProcFile("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1");
}

}  // namespace

std::optional<int> PidNamespace::enter() {
    if (::unshare(CLONE_NEWPID) == 0) return std::nullopt;
    // The IDs are read before unsharing, while they still name the caller.
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return errno;
    mapOwnIdentity(user, group);
    return std::nullopt;
}

}  // namespace pimo::platform
