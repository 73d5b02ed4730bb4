#include "corvane/clients/ChatCompletionsEventHandler.h"

#include "corvane/clients/JsonMembers.h"
#include "corvane/clients/VendorPayload.h"

namespace corvane {

namespace jm = json_members;

void ChatCompletionsEventHandler::handlePayload(std::string_view payload) {
    const auto event = jm::parseObject(payload);
    if (!event) return;
    if (const auto* error = jm::objectMember(*event, "error")) {
        handleError(*error);
        return;
    }
    if (const auto* usage = jm::objectMember(*event, "usage"))
        if (auto counts = VendorPayload::usage(*usage)) sink_.yield(LLMStreamChunk::usage(*counts));
    const auto* choices = jm::objectListMember(*event, "choices");
    if (!choices || choices->empty()) return;
    const auto& choice = choices->front();
    if (const auto* delta = jm::objectMember(choice, "delta")) {
        yieldTexts(*delta);
        mergeToolCalls(*delta);
    }
    handleChoice(choice);
}

void ChatCompletionsEventHandler::yieldTexts(const nlohmann::json& holder) {
    if (auto thinking = jm::nonEmptyText(holder, "reasoning_content")) sink_.yield(LLMStreamChunk::thinking(*thinking));
    if (auto content = jm::nonEmptyText(holder, "content")) sink_.yield(LLMStreamChunk::content(*content));
}

void ChatCompletionsEventHandler::mergeToolCalls(const nlohmann::json& holder) {
    if (const auto* toolCalls = jm::objectListMember(holder, "tool_calls"))
        for (const auto& entry : *toolCalls) mergeToolCallDelta(entry);
}

}  // namespace corvane
