/*
 * Reads chat-completions payloads in the same way for every vendor subclass. handlePayload parses
 * each payload and hands the object to handleChunk. handleChunk calls the subclass's handleError,
 * mergeToolCallDelta and handleChoice at fixed points in its order.
 */
#include "corvane/clients/ChatCompletionsEventHandler.h"

#include "corvane/clients/JsonMembers.h"
#include "corvane/clients/VendorPayload.h"

namespace corvane {

namespace jm = json_members;

void ChatCompletionsEventHandler::handlePayload(std::string_view payload) {
    if (const auto event = VendorPayload::parseEvent(payload, sink_)) handleChunk(*event);
}

void ChatCompletionsEventHandler::handleChunk(const nlohmann::json& chunk, bool readsReasoning) {
    // The error check comes first, so an error payload yields no usage or text even if it carries
    // them.
    if (const auto* error = jm::objectMember(chunk, "error")) {
        ended_ = true;
        handleError(*error);
        return;
    }
    // Usage is read before the choices, so a payload that holds only usage and an empty choices
    // list still yields it.
    if (const auto* usage = jm::objectMember(chunk, "usage"))
        if (auto counts = VendorPayload::usage(*usage)) sink_.yield(LLMStreamChunk::usage(*counts));
    const auto* choices = jm::objectListMember(chunk, "choices");
    if (!choices || choices->empty()) return;
    const auto& choice = choices->front();
    if (jm::nonEmptyText(choice, "finish_reason")) ended_ = true;
    if (const auto* delta = jm::objectMember(choice, "delta")) {
        yieldTexts(*delta, readsReasoning);
        mergeToolCalls(*delta);
    }
    // handleChoice runs even when the choice has no delta.
    handleChoice(choice);
}

void ChatCompletionsEventHandler::yieldTexts(const nlohmann::json& holder, bool readsReasoning) {
    if (auto thinking = jm::nonEmptyText(holder, "reasoning_content"); thinking && readsReasoning)
        sink_.yield(LLMStreamChunk::thinking(*thinking));
    if (auto content = jm::nonEmptyText(holder, "content")) sink_.yield(LLMStreamChunk::content(*content));
}

void ChatCompletionsEventHandler::mergeToolCalls(const nlohmann::json& holder) {
    if (const auto* toolCalls = jm::objectListMember(holder, "tool_calls"))
        for (const auto& entry : *toolCalls) mergeToolCallDelta(entry);
}

}  // namespace corvane
