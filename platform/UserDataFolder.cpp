#include "platform/UserDataFolder.h"

#include <cstdlib>

namespace pimo::platform {

std::optional<std::filesystem::path> absoluteEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (!value || *value != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> userDataFolder() {
    if (auto data = absoluteEnvironmentPath("XDG_DATA_HOME")) return data;
    if (auto home = absoluteEnvironmentPath("HOME")) return *home / ".local" / "share";
    return std::nullopt;
}

}  // namespace pimo::platform
