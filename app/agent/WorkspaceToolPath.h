#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace pimo {

// How the workspace file tool turns a path of a call into the file it may touch. The text is
// checked first: no ".." anywhere, and absolute or relative to the root, it must name the root or
// something below it. Then the file system is asked, because a symbolic link inside the workspace
// (made by the user, a sync client or a coding agent) can lead anywhere: the longest existing part
// of the path, with its links resolved, must still lie under the resolved root. A dangling link or a
// link loop on the way is refused, since where it leads cannot be checked.
class WorkspaceToolPath {
public:
    // Whether the last component is followed when it is a link: reading, writing and listing go to
    // what a link points at; deleting and moving act on the link itself.
    enum class LastComponent { follow, actOnLink };

    enum class Refusal { parentReference, outOfBounds };
    struct Refused {
        Refusal refusal;
        std::string standardized;  // the path as named, standardised; empty for a ".." refusal
    };

    struct Resolved {
        std::filesystem::path named;   // the standardised absolute path as named: for texts and checks
        std::filesystem::path onDisk;  // the same item with links resolved: what the operation acts on
    };

    // `root` is the workspace root, standardised, without a trailing slash. `path` is trimmed and
    // not empty.
    static std::variant<Resolved, Refused> resolve(std::string_view path, const std::string& root,
                                                   LastComponent lastComponent);

    // The root followed by "/" and `path` unless `path` begins with "/", standardised as a path text.
    static std::string standardizedAbsolute(std::string_view path, const std::string& root);
};

}  // namespace pimo
