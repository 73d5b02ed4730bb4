#pragma once

#include <memory>

#include "corvane/runtime/Tool.h"

namespace pimo {

// A tool as an auto-approved timer task (the handoff run's background run) offers it: the same name, description,
// schema, execution, read path and failure hint, but it never asks for a confirmation and is never destructive, so no
// call waits for a user. Only for runs whose caller has approved every call in advance (handoff runs).
class TimerTaskAutoApproveToolWrapper final : public corvane::Tool {
public:
    explicit TimerTaskAutoApproveToolWrapper(std::shared_ptr<corvane::Tool> inner);

    std::string name() const override { return inner_->name(); }
    std::string displayName() const override { return inner_->displayName(); }
    std::string description() const override { return inner_->description(); }
    corvane::JSONSchemaObject parameters() const override { return inner_->parameters(); }
    corvane::ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override {
        return inner_->execute(arguments, stop);
    }
    std::optional<std::string> readPath(const nlohmann::json& arguments) const override {
        return inner_->readPath(arguments);
    }
    std::optional<std::string> failureHint() const override { return inner_->failureHint(); }

private:
    std::shared_ptr<corvane::Tool> inner_;
};

}  // namespace pimo
