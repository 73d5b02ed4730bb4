#include "corvane/skills/Paths.h"

#include <system_error>

#include "corvane/base/StandardizedPath.h"

namespace corvane::paths {
namespace {

std::filesystem::path withoutTrailingSeparator(std::filesystem::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

}  // namespace

std::filesystem::path standardized(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return standardizedPath((error ? path : absolute).string());
}

std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) return std::nullopt;
    auto canonical = std::filesystem::weakly_canonical(absolute, error);
    if (error) return std::nullopt;
    return withoutTrailingSeparator(canonical.lexically_normal());
}

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto component = path.begin();
    for (const auto& rootComponent : root) {
        if (component == path.end() || *component != rootComponent) return false;
        ++component;
    }
    return true;
}

}  // namespace corvane::paths
