#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "corvane/base/Date.h"
#include "corvane/base/DateCoding.h"
#include "corvane/runtime/LLMToolCall.h"

namespace corvane {

// One message of a conversation with a language model. A plain value: every field is fixed at
// construction. An absent optional and a present empty value are different states everywhere,
// in equality and in JSON.
class LLMMessage {
public:
    enum class Role { system, user, assistant, tool };

    static std::string_view roleText(Role role);
    // Exactly "system", "user", "assistant" or "tool" (case-sensitive); nothing otherwise.
    static std::optional<Role> roleFromText(std::string_view text);

    LLMMessage(Role role, std::optional<std::string> content, std::optional<std::string> toolCallId,
               std::optional<std::vector<LLMToolCall>> toolCalls, std::optional<std::string> name,
               std::optional<std::string> toolArguments, std::optional<std::string> reasoningContent, Date createdAt,
               std::optional<std::string> readPath = std::nullopt);

    static LLMMessage system(std::string content, Date createdAt);
    static LLMMessage user(std::string content, Date createdAt);
    static LLMMessage assistant(std::string content, Date createdAt);
    static LLMMessage assistantWithToolCalls(std::vector<LLMToolCall> toolCalls, Date createdAt);
    static LLMMessage assistantWithToolCalls(std::vector<LLMToolCall> toolCalls, std::optional<std::string> content,
                                             std::optional<std::string> reasoningContent, Date createdAt);
    static LLMMessage toolResult(std::string toolCallId, std::string name, std::string content,
                                 std::optional<std::string> toolArguments, Date createdAt);
    // A tool result whose content is the content of the file `readPath`, as the tool said.
    static LLMMessage toolResult(std::string toolCallId, std::string name, std::string content,
                                 std::optional<std::string> toolArguments, std::optional<std::string> readPath,
                                 Date createdAt);

    Role role() const { return role_; }
    const std::optional<std::string>& content() const { return content_; }
    const std::optional<std::string>& toolCallId() const { return toolCallId_; }
    const std::optional<std::vector<LLMToolCall>>& toolCalls() const { return toolCalls_; }
    const std::optional<std::string>& name() const { return name_; }
    const std::optional<std::string>& toolArguments() const { return toolArguments_; }
    const std::optional<std::string>& reasoningContent() const { return reasoningContent_; }
    Date createdAt() const { return createdAt_; }
    // On a tool result: the file the call read, whose content the result holds (Tool::readPath).
    const std::optional<std::string>& readPath() const { return readPath_; }

    // Keys are the field names. "role" and "createdAt" are always written, optional fields only
    // when present.
    nlohmann::json toJson(const DateCoding& dates = DateCoding::secondsSinceReferenceDate()) const;
    // "role" is required and must be one of the four words; a missing or null key counts as
    // absent, and a missing "createdAt" gives the distant past. Throws a JSON exception when the
    // message cannot be read.
    static LLMMessage fromJson(const nlohmann::json& object,
                               const DateCoding& dates = DateCoding::secondsSinceReferenceDate());

    bool operator==(const LLMMessage&) const = default;

private:
    Role role_;
    std::optional<std::string> content_;
    std::optional<std::string> toolCallId_;
    std::optional<std::vector<LLMToolCall>> toolCalls_;
    std::optional<std::string> name_;
    std::optional<std::string> toolArguments_;
    std::optional<std::string> reasoningContent_;
    Date createdAt_;
    std::optional<std::string> readPath_;
};

}  // namespace corvane

// A role hashes as its text form.
template <>
struct std::hash<corvane::LLMMessage::Role> {
    std::size_t operator()(corvane::LLMMessage::Role role) const noexcept {
        return std::hash<std::string_view>{}(corvane::LLMMessage::roleText(role));
    }
};
