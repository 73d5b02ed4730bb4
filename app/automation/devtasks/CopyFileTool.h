#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "app/agent/tools/PimoToolRegistration.h"
#include "corvane/base/Clock.h"
#include "corvane/base/CopyLimits.h"
#include "corvane/base/Date.h"
#include "corvane/runtime/Tool.h"

namespace pimo {

// The agent tool "copy_file": copies a file or a folder with its contents into a target folder
// inside the workspace, under its own name or one built from a template (renderCopyFileName). The
// target folder is made as needed; the target itself is created exclusively, so an item there,
// also one that appears while the copy starts, is never replaced, and a copy that fails part way
// is removed. A name may not contain "/" nor be "..". One copy writes at most kLimits (data bytes,
// holes of sparse files kept as holes, and items) and stops between items and blocks when the
// call is stopped; the partial copy is then removed. Plain file operations, without coordination.
// Failures come back as results beginning "Error: ".
//
// Holds no state of its own; calls may run at once on any thread off the UI thread.
class CopyFileTool final : public corvane::Tool {
public:
    static constexpr const char* kName = "copy_file";

    // Offered by the chat, on the root of the run's context; `clock` dates the copies.
    static PimoToolRegistration registration(const corvane::Clock& clock);
    static constexpr corvane::CopyLimits kLimits{4ull << 30, 100'000};

    // `workspaceRoot`: the root as a standardised absolute path without a trailing slash. `clock`
    // gives the time of "{ts}".
    CopyFileTool(std::string name, std::string displayName, std::string workspaceRoot, const corvane::Clock& clock,
                 corvane::CopyLimits limits = kLimits);

    std::string name() const override { return name_; }
    std::string displayName() const override { return displayName_; }
    std::string description() const override;
    corvane::JSONSchemaObject parameters() const override;
    corvane::ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;

private:
    const std::string name_;
    const std::string displayName_;
    const std::string workspaceRoot_;
    const corvane::Clock& clock_;
    const corvane::CopyLimits limits_;
};

// The target name `nameTemplate` gives: every "{ts}" replaced by `now` as "yyyyMMdd_HHmmss" in the
// current time zone, then every "{title}" by the title made safe for a file name (each character
// that is neither a letter nor a digit nor "_" or "-" becomes "_", cut to 60 characters), then
// every "{src_name}" by `srcName`. The rest of the template stays as it is.
std::string renderCopyFileName(std::string_view nameTemplate, std::string_view srcName, std::string_view title,
                               corvane::Date now);

}  // namespace pimo
