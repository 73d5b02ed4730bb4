#pragma once

#include <memory>
#include <vector>

#include "corvane/runtime/Tool.h"

namespace corvane {

// A tool as a run sees it when nobody can answer that run's confirmation requests (a sub-agent's
// run: its gate is private to it and nothing observes it). A call that would ask the user is
// declined at once, with the result of a user's refusal, and never runs; every other call runs
// as usual, and the tool keeps its read paths and failure hint. Without this, such a call would
// wait on the unwatched gate until the caller's time-out.
class UnattendedTool final : public Tool {
public:
    explicit UnattendedTool(std::shared_ptr<Tool> tool);

    // Each tool wrapped.
    static std::vector<std::shared_ptr<Tool>> wrapAll(const std::vector<std::shared_ptr<Tool>>& tools);

    std::string name() const override { return tool_->name(); }
    std::string displayName() const override { return tool_->displayName(); }
    std::string description() const override { return tool_->description(); }
    JSONSchemaObject parameters() const override { return tool_->parameters(); }
    ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;
    std::optional<std::string> readPath(const nlohmann::json& arguments) const override {
        return tool_->readPath(arguments);
    }
    std::optional<std::string> failureHint() const override { return tool_->failureHint(); }

private:
    std::shared_ptr<Tool> tool_;
};

}  // namespace corvane
