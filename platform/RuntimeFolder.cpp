#include "platform/RuntimeFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "corvane/base/FileDescriptor.h"
#include "platform/UserDataFolder.h"

namespace pimo::platform {
namespace {

constexpr mode_t kPrivate = 0700;
constexpr const char* kFallbackName = "pimo-runtime";

// The folder at `path` opened without following a link, with its status.
Expected<corvane::FileDescriptor> openFolder(const std::filesystem::path& path, struct stat& status) {
    corvane::FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen() || ::fstat(folder.get(), &status) != 0) return Error::posix(errno, path);
    return folder;
}

bool isOwnAndClosed(const struct stat& status) { return status.st_uid == ::geteuid() && (status.st_mode & 077) == 0; }

// $XDG_RUNTIME_DIR as the system made it; a folder of someone else, or one others may enter, is not
// used (and not changed: it is not ours to fix).
std::optional<std::filesystem::path> sessionRuntimeFolder() {
    auto path = absoluteEnvironmentPath("XDG_RUNTIME_DIR");
    if (!path) return std::nullopt;
    struct stat status {};
    if (!openFolder(*path, status) || !isOwnAndClosed(status)) return std::nullopt;
    return path;
}

// The folder of our own below the user's cache folder: made 0700, and closed again should someone
// have opened it; one of another user is refused.
Expected<std::filesystem::path> fallbackFolder() {
    auto cache = absoluteEnvironmentPath("XDG_CACHE_HOME");
    if (!cache) {
        const auto home = absoluteEnvironmentPath("HOME");
        if (!home) return Error::posix(ENOENT, "$HOME");
        cache = *home / ".cache";
    }
    std::error_code ignored;
    std::filesystem::create_directories(*cache, ignored);  // a failure shows in the mkdir below
    const std::filesystem::path path = *cache / kFallbackName;
    if (::mkdir(path.c_str(), kPrivate) != 0 && errno != EEXIST) return Error::posix(errno, path);
    struct stat status {};
    auto folder = openFolder(path, status);
    if (!folder) return folder.error();
    if (status.st_uid != ::geteuid()) return Error::posix(EPERM, path);
    if ((status.st_mode & 077) != 0 && ::fchmod(folder.value().get(), kPrivate) != 0) return Error::posix(errno, path);
    return path;
}

}  // namespace

Expected<std::filesystem::path> privateRuntimeFolder() {
    if (auto session = sessionRuntimeFolder()) return *session;
    return fallbackFolder();
}

}  // namespace pimo::platform
