#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "corvane/runtime/ConfirmationGate.h"
#include "corvane/runtime/JSONSchemaObject.h"
#include "corvane/runtime/ToolResult.h"

namespace corvane {

// The contract of every agent tool. Tools are shared (std::shared_ptr): the registry, a runner's
// tool list and a running batch may hold one at the same time, and the calls of one model answer
// run at once, so execute() must allow concurrent calls on different arguments.
class Tool {
public:
    static constexpr std::string_view kDefaultConfirmationTitle = "操作确认";
    static constexpr std::string_view kDefaultConfirmationActionLabel = "确认";

    virtual ~Tool() = default;

    // The function name the model calls, and the tool's key in the registry.
    virtual std::string name() const = 0;
    virtual std::string displayName() const { return name(); }
    virtual std::string description() const = 0;
    virtual JSONSchemaObject parameters() const = 0;

    // Runs the call on its argument object. May throw (preferably ErrorException); the caller turns
    // the exception into a failed result. `stop` is requested when the call has timed out or the
    // run was stopped: work that can be abandoned should end early then.
    virtual ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) = 0;

    // A question to put to the user before execute(); none means the call needs no approval. The
    // title, label and destructive flag matter only when there is a question.
    virtual std::optional<std::string> confirmationMessage(const nlohmann::json& arguments) const;
    virtual std::optional<std::string> confirmationTitle(const nlohmann::json& arguments) const;
    virtual std::optional<std::string> confirmationActionLabel(const nlohmann::json& arguments) const;
    virtual bool confirmationIsDestructive(const nlohmann::json& arguments) const;

    // The file this call reads, when its result is that file's content; nothing for every other
    // call (the default). A later read of the same file whose content is unchanged is then shortened
    // in the conversation sent to the model.
    virtual std::optional<std::string> readPath(const nlohmann::json& arguments) const;
    // A message to the model after a failed call of this tool, added once after the tool messages
    // of the answer; nothing by default.
    virtual std::optional<std::string> failureHint() const;

    // Nothing when the call needs no approval (the gate is not touched); otherwise asks `gate`
    // with the tool's question, its title or "操作确认", its label or "确认", and its flag, and gives
    // the answer. A wait ended by `stop` is declined.
    std::optional<bool> requestConfirmation(const nlohmann::json& arguments, ConfirmationGate& gate,
                                            std::stop_token stop = {});

    // execute() behind requestConfirmation(): a declined call is never run and gives
    // ToolResult::declinedByUser(). An exception of execute() passes through.
    ToolResult executeWithConfirmation(const nlohmann::json& arguments, ConfirmationGate& gate,
                                       std::stop_token stop = {});
};

}  // namespace corvane
