/*
 * Names the temporaries of atomic writes and sweeps up the ones killed writers left. nameFor
 * builds names of the pattern that writerOf parses back, and removeStale lists a folder and
 * unlinks each non-folder entry that isStale judges abandoned.
 */
#include "corvane/base/TemporaryFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "corvane/base/FolderEntries.h"

namespace corvane::temporary_files {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kMarker = ".tmp-";
constexpr std::time_t kStaleSeconds = 24 * 60 * 60;

bool isHexadecimal(std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The writer's process id when `name` follows the pattern.
std::optional<pid_t> writerOf(std::string_view name) {
    const std::size_t marker = name.rfind(kMarker);
    // The last marker is taken, so a target whose own name holds ".tmp-" still parses; marker < 2
    // demands the dot and at least one character of the target.
    if (name.size() < 2 || name.front() != '.' || marker == std::string_view::npos || marker < 2) return std::nullopt;
    std::string_view rest = name.substr(marker + kMarker.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // The decimal process id must be followed by a dash, so "...tmp-12" with nothing after it is
    // refused.
    if (error != std::errc() || pid <= 0 || end == rest.data() + rest.size() || *end != '-') return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()) + 1);
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !isHexadecimal(rest.substr(0, dash)) || !isHexadecimal(rest.substr(dash + 1)))
        return std::nullopt;
    return pid;
}

// Signal 0 only probes: EPERM means the process exists under another user, so it counts as
// running.
bool isRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

bool isStale(int folder, const std::string& name) {
    const auto writer = writerOf(name);
    if (!writer || *writer == ::getpid()) return false;
    struct stat info {};
    // Links are not followed, and a file that cannot be examined is never removed.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return false;
    return !isRunning(*writer) || std::time(nullptr) - info.st_mtim.tv_sec > kStaleSeconds;
}

}  // namespace

std::string nameFor(std::string_view target) {
    static std::atomic<unsigned> counter{0};
    // The counter keeps names apart within one process, the seed between processes that reuse one
    // id.
    static const unsigned seed = std::random_device{}();
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%x-%x", static_cast<int>(::getpid()), seed, counter++);
    // Room for the target is 255 bytes less the leading dot and the suffix: a 16-byte suffix
    // leaves 238.
    const std::size_t room = kMaxNameBytes - 1 - std::char_traits<char>::length(suffix);
    return "." + std::string(target.substr(0, room)) + suffix;
}

void removeStale(int folder) {
    std::vector<FolderEntry> entries;
    try {
        entries = folderEntries(folder);
    } catch (const std::system_error&) {
        return;
    }
    for (const FolderEntry& entry : entries) {
        if (!entry.isDirectory && isStale(folder, entry.name)) ::unlinkat(folder, entry.name.c_str(), 0);
    }
}

}  // namespace corvane::temporary_files
