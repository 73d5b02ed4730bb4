/*
 * Turns each payload of an Anthropic messages stream into chunks on the sink. handlePayload parses
 * the payload and sends it, by its type, to the usage, block-start, block-delta or error helpers.
 * Tool calls are kept in toolUses_ in the order their blocks started, and every input_json_delta
 * fragment goes to the last of them, so one tool block's fragments must all arrive before the next
 * block starts. reported_ holds the cumulative counts already yielded, so usage chunks carry only
 * increases. ended_ is set by message_stop or an error event and read through answerEnded.
 */
#include "corvane/clients/AnthropicEventHandler.h"

#include <algorithm>
#include <map>

#include "corvane/clients/JsonMembers.h"
#include "corvane/clients/VendorPayload.h"

namespace corvane {

namespace jm = json_members;

LLMStreamingRequest::EventHandlerFactory AnthropicEventHandler::factory() {
    // Each call of the factory makes a fresh handler bound to the given sink, so tool-use and
    // usage state never carries from one stream to the next.
    return [](ChunkSink& sink) { return std::make_unique<AnthropicEventHandler>(sink); };
}

int AnthropicEventHandler::statusOfErrorType(std::string_view type) {
    // A function-local static built once on first use; its string_view keys point at literals, so
    // they stay valid as long as the map does.
    static const std::map<std::string_view, int> statuses = {
        {"invalid_request_error", 400}, {"authentication_error", 401},
        {"billing_error", 402},         {"permission_error", 403},
        {"not_found_error", 404},       {"request_too_large", 413},
        {"rate_limit_error", 429},      {"api_error", 500},
        {"overloaded_error", 529},
    };
    const auto found = statuses.find(type);
    // An empty type (reportError passes "" when none is given) or an unlisted one gets 500, the
    // same status as "api_error".
    return found == statuses.end() ? 500 : found->second;
}

void AnthropicEventHandler::handlePayload(std::string_view payload) {
    // A payload parseEvent cannot read gives no event and is dropped here; parseEvent is handed
    // the sink for that case.
    const auto event = VendorPayload::parseEvent(payload, sink_);
    if (!event) return;
    // A missing or empty type becomes "", which matches no branch, so the event is skipped.
    const auto type = jm::nonEmptyText(*event, "type").value_or("");
    if (type == "message_start") {
        if (const auto* message = jm::objectMember(*event, "message"))
            if (const auto* usage = jm::objectMember(*message, "usage")) reportUsage(*usage);
    } else if (type == "message_delta") {
        if (const auto* usage = jm::objectMember(*event, "usage")) reportUsage(*usage);
    } else if (type == "content_block_start") {
        handleContentBlockStart(*event);
    } else if (type == "content_block_delta") {
        handleContentBlockDelta(*event);
    } else if (type == "message_stop") {
        ended_ = true;
    } else if (type == "error") {
        // An error event ends the answer even when it has no "error" object and so yields no
        // chunk.
        ended_ = true;
        if (const auto* error = jm::objectMember(*event, "error")) reportError(*error);
    }
}

std::vector<ToolCallAccumulator> AnthropicEventHandler::toolCallAccumulators() const {
    std::vector<ToolCallAccumulator> ordered;
    ordered.reserve(toolUses_.size());
    for (const auto& toolUse : toolUses_) ordered.push_back(toolUse.accumulator);
    return ordered;
}

void AnthropicEventHandler::handleContentBlockStart(const nlohmann::json& event) {
    const auto* block = jm::objectMember(event, "content_block");
    // Text and thinking blocks yield nothing when they start; text only arrives through deltas.
    if (!block || jm::nonEmptyText(*block, "type") != "tool_use") return;
    ToolUse toolUse;
    if (const auto* id = jm::textMember(*block, "id")) toolUse.accumulator.id = *id;
    if (auto name = jm::nonEmptyText(*block, "name")) {
        // The index is the number of calls before this one, taken before push_back: the first tool
        // block gets 0, the second 1. A nameless block yields no name chunk but still takes a
        // slot, so later indices still count it.
        sink_.yield(LLMStreamChunk::toolCallName(static_cast<std::int64_t>(toolUses_.size()), *name));
        toolUse.accumulator.functionName = std::move(*name);
    }
    if (const auto* input = jm::objectMember(*block, "input"))
        toolUse.accumulator.arguments = input->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    toolUses_.push_back(std::move(toolUse));
}

void AnthropicEventHandler::handleContentBlockDelta(const nlohmann::json& event) {
    const auto* delta = jm::objectMember(event, "delta");
    if (!delta) return;
    const auto type = jm::nonEmptyText(*delta, "type");
    if (type == "text_delta") {
        if (auto text = jm::nonEmptyText(*delta, "text")) sink_.yield(LLMStreamChunk::content(*text));
    } else if (type == "input_json_delta") {
        if (const auto* fragment = jm::textMember(*delta, "partial_json")) addInputJson(*fragment);
    }
}

void AnthropicEventHandler::addInputJson(const std::string& fragment) {
    // A fragment before any tool block, or an empty one, is dropped and yields no chunk.
    if (toolUses_.empty() || fragment.empty()) return;
    auto& toolUse = toolUses_.back();
    // Without this reset the start's input would stay in front of the fragments: start input {}
    // and then fragments {"a": and 1} give {"a":1}, not {}{"a":1}.
    if (!toolUse.receivedInputJson) toolUse.accumulator.arguments.clear();
    toolUse.receivedInputJson = true;
    toolUse.accumulator.arguments += fragment;
    sink_.yield(LLMStreamChunk::toolCallArgumentsDelta(fragment));
}

void AnthropicEventHandler::reportUsage(const nlohmann::json& usage) {
    // A missing count falls back to the last reported one and so adds nothing. Example:
    // message_start with input 12, output 1 yields {12, 1}; message_delta with only output 40
    // yields {0, 39}.
    const auto input = jm::integerMember(usage, "input_tokens").value_or(reported_.inputTokens);
    const auto output = jm::integerMember(usage, "output_tokens").value_or(reported_.outputTokens);
    const LLMTokenUsage increase{std::max<std::int64_t>(0, input - reported_.inputTokens),
                                 std::max<std::int64_t>(0, output - reported_.outputTokens)};
    if (increase.inputTokens == 0 && increase.outputTokens == 0) return;
    // Each field keeps the highest count seen, so a smaller count followed by a larger one is not
    // counted twice.
    reported_ = {std::max(input, reported_.inputTokens), std::max(output, reported_.outputTokens)};
    sink_.yield(LLMStreamChunk::usage(increase));
}

void AnthropicEventHandler::reportError(const nlohmann::json& error) {
    VendorPayload::yieldStreamError(
        sink_, statusOfErrorType(jm::nonEmptyText(error, "type").value_or("")),
        VendorPayload::bracketedMessage(error, "type").value_or(VendorPayload::defaultStreamErrorMessage));
}

}  // namespace corvane
