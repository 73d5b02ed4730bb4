/*
 * Checks and resolves the path text a workspace tool receives. resolve first refuses a parent
 * reference, by substring or by whole component as the rule says. It then makes the text absolute
 * against the root and standardises it, and refuses any result that is neither the root nor below
 * it; that refusal carries the standardised text.
 */
#include "app/agent/tools/WorkspaceToolPath.h"

#include <algorithm>

#include "corvane/base/Text.h"
#include "platform/Path.h"

namespace pimo {

std::string WorkspaceToolPath::standardizedAbsolute(std::string_view path, const std::string& root) {
    const std::string absolute =
        corvane::text::startsWith(path, "/") ? std::string(path) : root + "/" + std::string(path);
    return platform::standardizedPath(absolute).string();
}

bool WorkspaceToolPath::hasParentComponent(std::string_view path) {
    // Walks the slash-separated pieces, including the empty one after a trailing slash; the loop
    // ends once begin passes path.size(). "a/../b" gives the pieces "a", "..", "b" and so true;
    // "release..notes.md" is one piece, so false.
    for (std::size_t begin = 0; begin <= path.size();) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        if (path.substr(begin, end - begin) == "..") return true;
        begin = end + 1;
    }
    return false;
}

std::variant<std::filesystem::path, WorkspaceToolPath::Refused> WorkspaceToolPath::resolve(std::string_view path,
                                                                                           const std::string& root,
                                                                                           ParentRule rule) {
    const bool parentReference =
        rule == ParentRule::anywhere ? corvane::text::contains(path, "..") : hasParentComponent(path);
    if (parentReference) return Refused{Refusal::parentReference, {}};
    std::string standardized = standardizedAbsolute(path, root);
    // The prefix is root plus "/", so for the root "/w" a sibling such as "/w2" is refused as out
    // of bounds.
    if (standardized != root && !corvane::text::startsWith(standardized, root + "/")) {
        return Refused{Refusal::outOfBounds, std::move(standardized)};
    }
    return std::filesystem::path(std::move(standardized));
}

}  // namespace pimo
