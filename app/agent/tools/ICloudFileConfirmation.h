#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace pimo {

// What the workspace file tool asks the user before a call runs: every delete, and every write of
// the user's profile (.planner/agent/profile.md), shown with a preview of the new text. Computed
// from the call's arguments as the model wrote them, untrimmed, and the workspace root.
struct ICloudFileConfirmation {
    std::optional<std::string> message;
    std::optional<std::string> title;
    std::optional<std::string> actionLabel;
    bool isDestructive = false;

    static ICloudFileConfirmation forCall(const nlohmann::json& arguments, const std::string& root);

    // Whether `path` names the profile file of the workspace at `root`.
    static bool isProfilePath(std::string_view path, const std::string& root);
    // At most 12 lines and 600 characters of the text, marked with "…" where cut.
    static std::string profilePreview(const std::optional<std::string>& content);
};

}  // namespace pimo
