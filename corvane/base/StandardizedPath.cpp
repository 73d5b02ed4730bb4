/*
 * Turns path text into one spelling without looking at the disk. standardizedPath returns a path
 * that isStandardizedAbsolutePath accepts unchanged; any other path has a leading tilde expanded
 * through homeOf, is split into components, and is rebuilt from the components it keeps.
 */
#include "corvane/base/StandardizedPath.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace corvane {
namespace {

// For an empty user a non-empty HOME wins; otherwise the password database is asked, and a failed
// lookup or missing entry gives nothing.
std::optional<std::string> homeOf(std::string_view user) {
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit, so 16384 bytes are used then; a buffer
    // still too small makes the lookup fail with a nonzero code.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = user.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                                : getpwnam_r(std::string(user).c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || !found || !found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
}

// "~" and "~user" at the start become that home folder; an unknown user stays as written.
std::string expandTilde(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    const auto slash = path.find('/');
    // The user is the text between the tilde and the first slash: "~bob/x" gives "bob" with the
    // slash at 4, and the home plus "/x"; a lone "~" gives an empty user, meaning the current one.
    const auto user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const auto home = homeOf(user);
    if (!home) return std::string(path);
    return *home + std::string(slash == std::string_view::npos ? std::string_view() : path.substr(slash));
}

// Empty parts are kept, and the loop runs while start <= size so a trailing slash yields one:
// "/a//b/" gives "", "a", "", "b", "".
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool isStandardizedAbsolutePath(std::string_view path) {
    if (path.size() < 2 || path.front() != '/') return false;
    // "/a/" fails because its last part is empty, which is how a trailing slash is refused.
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = slash + 1;
    }
    return true;
}

std::string standardizedPath(std::string_view path) {
    if (isStandardizedAbsolutePath(path)) return std::string(path);
    const std::string expanded = expandTilde(path);
    const bool absolute = !expanded.empty() && expanded.front() == '/';

    std::vector<std::string_view> kept;
    for (auto part : components(expanded)) {
        if (part.empty() || part == ".") continue;
        // A ".." at the root has nothing to drop and vanishes: "/../a" becomes "/a".
        if (part == ".." && absolute) {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }

    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) result += '/';
        result += kept[i];
    }
    // "." or "./" keeps no part and would come out empty, so it becomes "."; an empty input stays
    // empty, and an absolute one is at least "/".
    if (result.empty() && !expanded.empty()) return ".";
    return result;
}

}  // namespace corvane
