#include "platform/ConfinedFolder.h"

#include <system_error>

namespace pimo::platform {

Expected<corvane::ConfinedRoot> openConfinedRoot(const std::filesystem::path& root) {
    try {
        return corvane::ConfinedRoot::open(root);
    } catch (const std::system_error& failure) {
        return Error::of(failure.code(), root);
    }
}

}  // namespace pimo::platform
