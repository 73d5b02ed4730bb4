#include "platform/guard/ProcessTree.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace pimo::platform {
namespace {

struct Stat {
    pid_t parent = 0;
    bool living = false;
};

// The parent and state of /proc/<pid>/stat; the command name in parentheses may hold blanks.
bool readStat(pid_t pid, Stat& stat) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* file = std::fopen(path, "re");
    if (!file) return false;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char* close = read ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    int parent = 0;
    if (!close || std::sscanf(close + 1, " %c %d", &state, &parent) != 2) return false;
    stat = {static_cast<pid_t>(parent), state != 'Z' && state != 'X'};
    return true;
}

// A descriptor that names the process itself rather than its number, or -1 once it is gone.
int openPidDescriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

std::vector<pid_t> livingDescendantsOf(pid_t ancestor) {
    std::multimap<pid_t, std::pair<pid_t, bool>> children;  // parent -> (child, living)
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            const auto pid = static_cast<pid_t>(std::atoi(entry->d_name));
            Stat stat;
            if (readStat(pid, stat)) children.emplace(stat.parent, std::pair{pid, stat.living});
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> parents{ancestor};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            if (it->second.second) found.push_back(it->second.first);
            parents.push_back(it->second.first);
        }
    }
    return found;
}

void signalLivingDescendants(pid_t ancestor, int signal) {
    std::vector<pid_t> tree = livingDescendantsOf(ancestor);
    const std::vector<pid_t> listed = tree;
    tree.push_back(ancestor);
    std::sort(tree.begin(), tree.end());
    for (const pid_t pid : listed) {
        const int process = openPidDescriptor(pid);
        if (process < 0) continue;
        // Read after the descriptor was opened: a number given to a process outside the tree since
        // the listing has a parent outside it.
        Stat stat;
        if (readStat(pid, stat) && stat.living && std::binary_search(tree.begin(), tree.end(), stat.parent))
            ::syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0);
        ::close(process);
    }
}

}  // namespace pimo::platform
