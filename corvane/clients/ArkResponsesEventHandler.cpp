/*
 * Turns the payload shapes an Ark stream may send into chunks on the sink: Responses events,
 * batched "events" lists, and chat-completions deltas. handleEvent runs the header's checks in
 * order, and each helper returns true when it has taken the event. Streamed calls are gathered in
 * calls_, keyed by output index. A completed response yields its function calls directly as one
 * toolCalls chunk. ended_ records the end of the answer, and logged_ decides whether any log line
 * is written.
 */
#include "corvane/clients/ArkResponsesEventHandler.h"

#include "corvane/base/Text.h"
#include "corvane/clients/JsonMembers.h"
#include "corvane/clients/LLMRequestPipeline.h"
#include "corvane/clients/VendorPayload.h"
#include "corvane/runtime/CorvaneLogger.h"

namespace corvane {
namespace {

namespace jm = json_members;
using nlohmann::json;

// Both the dotted and the underscored spelling of each type are accepted.
bool isArgumentsDelta(const std::string& type) {
    return type == "response.function_call_arguments.delta" || type == "response.function_call_arguments_delta";
}

bool isArgumentsDone(const std::string& type) {
    return type == "response.function_call_arguments.done" || type == "response.function_call_arguments_done";
}

bool isReasoningDelta(const std::string& type) {
    return type == "response.reasoning_text.delta" || type == "response.reasoning_summary_text.delta" ||
           type == "response.output_reasoning.delta" || type == "response.reasoning.delta";
}

// An event without "output_index" uses key 0, so fragments from all such events join one call.
std::int64_t outputIndex(const json& event) { return jm::integerMember(event, "output_index").value_or(0); }

std::string joinedNames(const std::vector<LLMToolCall>& calls) {
    std::string names;
    // Calls named a and b give "a, b".
    for (const auto& call : calls) names += (names.empty() ? "" : ", ") + call.function().name();
    return names;
}

}  // namespace

LLMStreamingRequest::EventHandlerFactory ArkResponsesEventHandler::factory() {
    return [](ChunkSink& sink) { return std::make_unique<ArkResponsesEventHandler>(sink); };
}

std::vector<LLMToolCall> ArkResponsesEventHandler::toolCallsFromOutput(const json& output) {
    std::vector<LLMToolCall> calls;
    for (const auto& item : output) {
        auto name = jm::nonEmptyText(item, "name");
        // Items of another type, or with no non-empty name, are skipped and take no id.
        if (jm::nonEmptyText(item, "type") != "function_call" || !name) continue;
        auto id = jm::nonEmptyText(item, "call_id");
        if (!id) id = jm::nonEmptyText(item, "id");
        const auto* arguments = jm::textMember(item, "arguments");
        // Arguments that are missing or not text become "".
        calls.emplace_back(id.value_or(LLMRequestPipeline::newToolCallId()), "function",
                           LLMToolCall::FunctionCall(std::move(*name), arguments ? *arguments : ""));
    }
    return calls;
}

void ArkResponsesEventHandler::handlePayload(std::string_view payload) {
    if (const auto event = VendorPayload::parseEvent(payload, sink_)) handleEvent(*event);
}

void ArkResponsesEventHandler::handleEvent(const json& event) {
    const auto* typeText = jm::textMember(event, "type");
    // A type that is missing or not text is read as "", which no named check matches.
    const std::string type = typeText ? *typeText : "";
    // The end is marked before dispatch, so it holds even when a completed event has no response
    // object. A "response.incomplete" event otherwise goes on through the later checks.
    if (type == "response.completed" || type == "response.incomplete") ended_ = true;
    // Error handling comes first, so an event carrying an error never reaches the Responses
    // handlers.
    if (handleError(event, type) || handleResponsesEvent(event, type)) return;
    // An "events" list ends the payload even when it is empty.
    if (const auto* events = jm::objectListMember(event, "events")) {
        for (const auto& element : *events) handleEventsElement(element);
        return;
    }
    // Only the first choice is read. A finish reason ends the answer even when the choice has no
    // delta.
    if (const auto* choices = jm::objectListMember(event, "choices"); choices && !choices->empty()) {
        if (jm::nonEmptyText(choices->front(), "finish_reason")) ended_ = true;
        if (const auto* delta = jm::objectMember(choices->front(), "delta")) handleChatFallback(*delta);
    }
    // Reached after the choices check as well. Only types that are present as text and mention
    // "function" or "tool" are logged; every other leftover event is dropped silently.
    if (logged_ && typeText && (text::contains(type, "function") || text::contains(type, "tool")))
        CorvaneLogger::llm().error("unhandled Ark SSE event type: " + type);
}

bool ArkResponsesEventHandler::handleError(const json& event, const std::string& type) {
    // An "error" object counts as an error on an event of any type. For "response.failed" it is
    // replaced by the response's error.
    const json* error = jm::objectMember(event, "error");
    if (type == "response.failed") {
        const auto* response = jm::objectMember(event, "response");
        error = response ? jm::objectMember(*response, "error") : nullptr;
        // With no error in the response, the whole event stands in, so a failed event always gives
        // an error chunk.
        if (!error) error = &event;
    } else if (!error && type == "error") {
        error = &event;  // the Responses error event carries "code" and "message" itself
    }
    if (!error) return false;
    ended_ = true;
    VendorPayload::yieldCodedStreamError(sink_, *error, logged_);
    return true;
}

bool ArkResponsesEventHandler::handleResponsesEvent(const json& event, const std::string& type) {
    if (type == "response.completed") {
        // A completed event without a response object is not taken here and goes on through the
        // later checks.
        if (const auto* response = jm::objectMember(event, "response")) {
            handleCompleted(*response);
            return true;
        }
    } else if (type == "response.output_item.added") {
        const auto* item = jm::objectMember(event, "item");
        // Added items of other types, such as messages or reasoning, are not taken here.
        if (item && jm::nonEmptyText(*item, "type") == "function_call") {
            handleItemAdded(event, *item);
            return true;
        }
    } else if (isReasoningDelta(type) || type == "response.output_text.delta") {
        // An empty delta is not taken here. The argument check rejects these types too, so the
        // event reaches the later checks.
        if (auto delta = jm::nonEmptyText(event, "delta")) {
            sink_.yield(isReasoningDelta(type) ? LLMStreamChunk::thinking(std::move(*delta))
                                               : LLMStreamChunk::content(std::move(*delta)));
            return true;
        }
    }
    return handleArgumentEvent(event, type);
}

bool ArkResponsesEventHandler::handleArgumentEvent(const json& event, const std::string& type) {
    // A delta event whose "delta" is not text is not taken as a delta. Since it is not a done type
    // either, it is left to the later checks.
    if (const auto* delta = jm::textMember(event, "delta"); delta && isArgumentsDelta(type)) {
        handleArgumentsDelta(event, *delta);
        return true;
    }
    if (!isArgumentsDone(type)) return false;
    handleArgumentsDone(event);
    return true;
}

void ArkResponsesEventHandler::handleCompleted(const json& response) {
    if (const auto* usage = jm::objectMember(response, "usage"))
        if (auto counts = VendorPayload::usage(*usage)) sink_.yield(LLMStreamChunk::usage(*counts));
    const auto* output = jm::objectListMember(response, "output");
    if (!output) return;
    auto calls = toolCallsFromOutput(*output);
    if (calls.empty()) return;
    if (logged_) CorvaneLogger::llm().info("toolCalls: [" + joinedNames(calls) + "]");
    sink_.yield(LLMStreamChunk::toolCalls(std::move(calls)));
}

void ArkResponsesEventHandler::handleItemAdded(const json& event, const json& item) {
    const auto key = outputIndex(event);
    auto& call = calls_[key];
    // The ids overwrite only when present and non-empty; an item without a name keeps any name the
    // call already has.
    if (auto id = jm::nonEmptyText(item, "call_id"))
        call.id = std::move(*id);
    else if (auto itemId = jm::nonEmptyText(item, "id"))
        call.id = std::move(*itemId);
    if (auto name = jm::nonEmptyText(item, "name")) call.functionName = std::move(*name);
}

// The item id names the output item, not the call: a tool result that named it would answer a
// call the vendor does not know. So a call id taken from the added item stays.
void ArkResponsesEventHandler::handleArgumentsDelta(const json& event, const std::string& delta) {
    const auto key = outputIndex(event);
    auto& call = calls_[key];
    if (call.id.empty()) call.id = jm::nonEmptyText(event, "item_id").value_or("");
    calls_.appendArguments(key, delta);
}

void ArkResponsesEventHandler::handleArgumentsDone(const json& event) {
    auto& call = calls_[outputIndex(event)];
    // Unlike a delta, a done event with no item id gets a generated id, so every finished call has
    // one.
    if (call.id.empty()) call.id = jm::nonEmptyText(event, "item_id").value_or(LLMRequestPipeline::newToolCallId());
    if (auto name = jm::nonEmptyText(event, "name")) call.functionName = std::move(*name);
    const auto* arguments = jm::textMember(event, "arguments");
    // The done arguments replace what the deltas gathered: deltas {"x" and :1 followed by done
    // with {"x":1} leave {"x":1}. A done event without arguments leaves "".
    call.arguments = arguments ? *arguments : "";
}

void ArkResponsesEventHandler::handleEventsElement(const json& element) {
    const auto* typeText = jm::textMember(element, "type");
    const std::string type = typeText ? *typeText : "";
    // An element can be an argument event and also carry content parts; both are read.
    if (const auto* delta = jm::textMember(element, "delta"); delta && isArgumentsDelta(type))
        handleArgumentsDelta(element, *delta);
    else if (isArgumentsDone(type))
        handleArgumentsDone(element);

    if (const auto* parts = jm::objectListMember(element, "content")) {
        for (const auto& part : *parts) {
            const auto partType = jm::textMember(part, "type");
            auto partText = jm::nonEmptyText(part, "text");
            // Parts without a text type or a non-empty text are skipped; part types other than the
            // four listed yield nothing.
            if (!partType || !partText) continue;
            if (*partType == "output_reasoning" || *partType == "reasoning")
                sink_.yield(LLMStreamChunk::thinking(std::move(*partText)));
            else if (*partType == "output_text" || *partType == "input_text")
                sink_.yield(LLMStreamChunk::content(std::move(*partText)));
        }
    }
    // Function-call elements stop here, so their argument delta is not yielded a second time as
    // content.
    if (text::contains(type, "function_call")) return;
    // An element with no type counts as content here.
    if (auto delta = jm::nonEmptyText(element, "delta"))
        sink_.yield(text::contains(type, "reasoning") ? LLMStreamChunk::thinking(std::move(*delta))
                                                      : LLMStreamChunk::content(std::move(*delta)));
}

void ArkResponsesEventHandler::handleChatFallback(const json& delta) {
    // Unlike ChatCompletionsEventHandler, this fallback reads no "reasoning_content".
    if (auto content = jm::nonEmptyText(delta, "content")) sink_.yield(LLMStreamChunk::content(std::move(*content)));
    if (const auto* toolCalls = jm::objectListMember(delta, "tool_calls"))
        for (const auto& entry : *toolCalls) calls_.mergeChatDelta(entry);
}

}  // namespace corvane
