/*
 * Builds a full std::filesystem::path from the stored text each time a part of the path is needed.
 */
#include "app/workspace/CompactPath.h"

#include <ostream>

namespace pimo {

std::filesystem::path CompactPath::filename() const { return path().filename(); }

std::filesystem::path CompactPath::stem() const { return path().stem(); }

bool CompactPath::equals(const std::string& other) const {
    // Equal text is the fast case; "a//b" and "a/b" differ as text but compare equal as paths.
    return text_ == other || path() == std::filesystem::path(other);
}

std::ostream& operator<<(std::ostream& out, const CompactPath& path) { return out << path.path(); }

}  // namespace pimo
