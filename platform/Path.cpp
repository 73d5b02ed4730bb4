#include "platform/Path.h"

#include "corvane/base/StandardizedPath.h"

namespace pimo::platform {

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    return corvane::standardizedPath(path.string());
}

}  // namespace pimo::platform
