#include "corvane/clients/ToolCallAccumulators.h"

#include "corvane/clients/JsonMembers.h"

namespace corvane {

namespace jm = json_members;

void ToolCallAccumulators::setName(std::int64_t key, const std::string& name) {
    if (name.empty()) return;
    auto& call = calls_[key];
    if (!call.functionName || call.functionName->empty()) sink_.yield(LLMStreamChunk::toolCallName(key, name));
    call.functionName = name;
}

void ToolCallAccumulators::appendArguments(std::int64_t key, const std::string& fragment) {
    calls_[key].arguments += fragment;
    if (!fragment.empty()) sink_.yield(LLMStreamChunk::toolCallArgumentsDelta(fragment));
}

void ToolCallAccumulators::mergeChatDelta(const nlohmann::json& entry) {
    const auto key = jm::integerMember(entry, "index").value_or(0);
    auto& call = calls_[key];
    if (const auto* id = jm::textMember(entry, "id")) call.id = *id;
    const auto* function = jm::objectMember(entry, "function");
    if (!function) return;
    if (auto name = jm::nonEmptyText(*function, "name")) setName(key, *name);
    if (const auto* fragment = jm::textMember(*function, "arguments")) appendArguments(key, *fragment);
}

std::vector<ToolCallAccumulator> ToolCallAccumulators::inKeyOrder() const {
    std::vector<ToolCallAccumulator> ordered;
    ordered.reserve(calls_.size());
    for (const auto& [key, call] : calls_) ordered.push_back(call);
    return ordered;
}

}  // namespace corvane
