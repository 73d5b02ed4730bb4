#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace pimo {

// How the workspace tools check the text of a path of a call: no ".." (anywhere, or as a component,
// as the tool's rule says), and absolute or relative to the root, it must name the root or something
// below it. Where symbolic links on the
// way lead is the confined workspace's to tell (corvane::ConfinedRoot), which every operation of the
// tool goes through.
class WorkspaceToolPath {
public:
    enum class Refusal { parentReference, outOfBounds };
    // Where ".." refuses a path: anywhere in its text (the workspace file tool), or only as a whole
    // component, so that names such as "release..notes.md" stay usable.
    enum class ParentRule { anywhere, asComponent };
    struct Refused {
        Refusal refusal;
        std::string standardized;  // the path as named, standardised; empty for a ".." refusal
    };

    // The standardised absolute path that `path` names. `root` is the workspace root, standardised,
    // without a trailing slash. `path` is trimmed and not empty.
    static std::variant<std::filesystem::path, Refused> resolve(std::string_view path, const std::string& root,
                                                                ParentRule rule = ParentRule::anywhere);
    // Whether ".." stands as a component of `path`, between slashes or at either end.
    static bool hasParentComponent(std::string_view path);

    // The root followed by "/" and `path` unless `path` begins with "/", standardised as a path text.
    static std::string standardizedAbsolute(std::string_view path, const std::string& root);
};

}  // namespace pimo
