#include "corvane/runtime/LLMMessage.h"

#include <array>

#include "corvane/base/JsonFields.h"

namespace corvane {
namespace {

constexpr std::array<std::pair<LLMMessage::Role, std::string_view>, 4> kRoleTexts{{
    {LLMMessage::Role::system, "system"},
    {LLMMessage::Role::user, "user"},
    {LLMMessage::Role::assistant, "assistant"},
    {LLMMessage::Role::tool, "tool"},
}};

LLMMessage::Role requiredRole(const nlohmann::json& object) {
    const auto& value = json_fields::requiredValue(object, "role");
    auto role = LLMMessage::roleFromText(json_fields::asString(value));
    if (!role) {
        throw nlohmann::json::other_error::create(501, "unknown message role " + value.dump(), &value);
    }
    return *role;
}

std::optional<std::vector<LLMToolCall>> optionalToolCalls(const nlohmann::json& object) {
    auto* value = json_fields::optionalValue(object, "toolCalls");
    if (!value) return std::nullopt;
    std::vector<LLMToolCall> calls;
    for (const auto& element : json_fields::asArray(*value)) calls.push_back(LLMToolCall::fromJson(element));
    return calls;
}

}  // namespace

std::string_view LLMMessage::roleText(Role role) {
    for (const auto& [r, text] : kRoleTexts)
        if (r == role) return text;
    return "user";
}

std::optional<LLMMessage::Role> LLMMessage::roleFromText(std::string_view text) {
    for (const auto& [role, t] : kRoleTexts)
        if (t == text) return role;
    return std::nullopt;
}

LLMMessage::LLMMessage(Role role, std::optional<std::string> content, std::optional<std::string> toolCallId,
                       std::optional<std::vector<LLMToolCall>> toolCalls, std::optional<std::string> name,
                       std::optional<std::string> toolArguments, std::optional<std::string> reasoningContent,
                       Date createdAt, std::optional<std::string> readPath)
    : role_(role),
      content_(std::move(content)),
      toolCallId_(std::move(toolCallId)),
      toolCalls_(std::move(toolCalls)),
      name_(std::move(name)),
      toolArguments_(std::move(toolArguments)),
      reasoningContent_(std::move(reasoningContent)),
      createdAt_(createdAt),
      readPath_(std::move(readPath)) {}

LLMMessage LLMMessage::system(std::string content, Date createdAt) {
    return LLMMessage(Role::system, std::move(content), {}, {}, {}, {}, {}, createdAt);
}

LLMMessage LLMMessage::user(std::string content, Date createdAt) {
    return LLMMessage(Role::user, std::move(content), {}, {}, {}, {}, {}, createdAt);
}

LLMMessage LLMMessage::assistant(std::string content, Date createdAt) {
    return LLMMessage(Role::assistant, std::move(content), {}, {}, {}, {}, {}, createdAt);
}

LLMMessage LLMMessage::assistantWithToolCalls(std::vector<LLMToolCall> toolCalls, Date createdAt) {
    return LLMMessage(Role::assistant, {}, {}, std::move(toolCalls), {}, {}, {}, createdAt);
}

LLMMessage LLMMessage::assistantWithToolCalls(std::vector<LLMToolCall> toolCalls, std::optional<std::string> content,
                                              std::optional<std::string> reasoningContent, Date createdAt) {
    return LLMMessage(Role::assistant, std::move(content), {}, std::move(toolCalls), {}, {},
                      std::move(reasoningContent), createdAt);
}

LLMMessage LLMMessage::toolResult(std::string toolCallId, std::string name, std::string content,
                                  std::optional<std::string> toolArguments, Date createdAt) {
    return toolResult(std::move(toolCallId), std::move(name), std::move(content), std::move(toolArguments),
                      std::nullopt, createdAt);
}

LLMMessage LLMMessage::toolResult(std::string toolCallId, std::string name, std::string content,
                                  std::optional<std::string> toolArguments, std::optional<std::string> readPath,
                                  Date createdAt) {
    return LLMMessage(Role::tool, std::move(content), std::move(toolCallId), {}, std::move(name),
                      std::move(toolArguments), {}, createdAt, std::move(readPath));
}

nlohmann::json LLMMessage::toJson(const DateCoding& dates) const {
    using json_fields::putIfPresent;
    nlohmann::json object = {{"role", std::string(roleText(role_))}};
    putIfPresent(object, "content", content_);
    putIfPresent(object, "toolCallId", toolCallId_);
    if (toolCalls_) {
        auto calls = nlohmann::json::array();
        for (const auto& call : *toolCalls_) calls.push_back(call.toJson());
        object["toolCalls"] = std::move(calls);
    }
    putIfPresent(object, "name", name_);
    putIfPresent(object, "toolArguments", toolArguments_);
    putIfPresent(object, "reasoningContent", reasoningContent_);
    dates.encode(object["createdAt"], createdAt_);
    putIfPresent(object, "readPath", readPath_);
    return object;
}

LLMMessage LLMMessage::fromJson(const nlohmann::json& object, const DateCoding& dates) {
    using namespace json_fields;
    auto* createdAt = optionalValue(object, "createdAt");
    return LLMMessage(requiredRole(object), optionalString(object, "content"), optionalString(object, "toolCallId"),
                      optionalToolCalls(object), optionalString(object, "name"),
                      optionalString(object, "toolArguments"), optionalString(object, "reasoningContent"),
                      createdAt ? dates.decode(*createdAt) : Date::distantPast(), optionalString(object, "readPath"));
}

}  // namespace corvane
