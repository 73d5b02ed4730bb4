#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/runtime/Tool.h"

namespace corvane {

// The tool "file": creates, reads, overwrites and lists files by path, within access rules. Every
// path is compared in its resolved form (symbolic links followed; for a file that does not exist
// yet, its nearest existing ancestor), and a rule covers its own folder and what lies below it,
// component by component; the operation then works on that same resolved path. With no rule that
// covers a path, nothing is allowed there, so a tool built with no rules denies every call.
// Failures come back as results beginning "Error: "; nothing is thrown or logged.
class FileTool final : public Tool {
public:
    static constexpr std::string_view kName = "file";
    static constexpr std::string_view kDisplayName = "加载工具";

    struct AccessRule {
        std::string pathPrefix;   // a folder (or file); an empty prefix covers nothing
        bool allowRead = false;   // read and find
        bool allowWrite = false;  // create and modify

        bool operator==(const AccessRule&) const = default;
    };

    explicit FileTool(std::vector<AccessRule> rules);

    std::string name() const override;
    std::string displayName() const override;
    std::string description() const override;
    JSONSchemaObject parameters() const override;
    ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;
    // A "read" call reads its "path".
    std::optional<std::string> readPath(const nlohmann::json& arguments) const override;

    const std::vector<AccessRule>& rules() const { return rules_; }

private:
    const std::vector<AccessRule> rules_;
};

}  // namespace corvane
