#include "platform/AppGroupContainer.h"

#include "platform/UserDataFolder.h"

namespace pimo::platform {

std::optional<std::filesystem::path> appGroupContainerURL(std::string_view groupIdentifier) {
    if (groupIdentifier.empty()) return std::nullopt;
    const auto data = userDataFolder();
    if (!data) return std::nullopt;
    return *data / groupIdentifier;
}

}  // namespace pimo::platform
