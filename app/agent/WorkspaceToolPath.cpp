#include "app/agent/WorkspaceToolPath.h"

#include "corvane/base/Text.h"
#include "platform/Path.h"

namespace pimo {

std::string WorkspaceToolPath::standardizedAbsolute(std::string_view path, const std::string& root) {
    const std::string absolute =
        corvane::text::startsWith(path, "/") ? std::string(path) : root + "/" + std::string(path);
    return platform::standardizedPath(absolute).string();
}

std::variant<std::filesystem::path, WorkspaceToolPath::Refused> WorkspaceToolPath::resolve(std::string_view path,
                                                                                           const std::string& root) {
    if (corvane::text::contains(path, "..")) return Refused{Refusal::parentReference, {}};
    std::string standardized = standardizedAbsolute(path, root);
    if (standardized != root && !corvane::text::startsWith(standardized, root + "/")) {
        return Refused{Refusal::outOfBounds, std::move(standardized)};
    }
    return std::filesystem::path(std::move(standardized));
}

}  // namespace pimo
