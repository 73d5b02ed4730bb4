#include "corvane/clients/OpenAICompatibleEventHandler.h"

#include <algorithm>
#include <cmath>

#include "corvane/clients/JsonMembers.h"
#include "corvane/clients/VendorPayload.h"

namespace corvane {

namespace jm = json_members;

LLMStreamingRequest::EventHandlerFactory OpenAICompatibleEventHandler::factory() {
    return [](ChunkSink& sink) { return std::make_unique<OpenAICompatibleEventHandler>(sink); };
}

std::int64_t OpenAICompatibleEventHandler::toolCallIndex(const nlohmann::json* value) {
    if (!value) return 0;
    if (value->is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (!value->is_number_float()) return 0;
    const double number = std::trunc(value->get<double>());
    // A number no index can be (not finite, or beyond the whole numbers) counts as missing.
    if (!std::isfinite(number) || std::fabs(number) >= 9.0e18) return 0;
    return static_cast<std::int64_t>(number);
}

void OpenAICompatibleEventHandler::handleError(const nlohmann::json& error) {
    const auto* message = jm::textMember(error, "message");
    VendorPayload::yieldStreamError(sink_, streamErrorStatus,
                                    message ? *message : VendorPayload::defaultStreamErrorMessage);
}

void OpenAICompatibleEventHandler::mergeToolCallDelta(const nlohmann::json& entry) {
    const auto index = toolCallIndex(jm::member(entry, "index"));
    auto& call = calls_[index];
    if (auto id = jm::nonEmptyText(entry, "id")) call.id = *id;
    const auto* function = jm::objectMember(entry, "function");
    if (!function) return;
    if (auto name = jm::nonEmptyText(*function, "name")) calls_.setName(index, *name);
    if (auto fragment = jm::nonEmptyText(*function, "arguments")) mergeArguments(index, *fragment);
}

void OpenAICompatibleEventHandler::mergeArguments(std::int64_t index, const std::string& fragment) {
    auto& arguments = calls_[index].arguments;
    if (arguments.empty() || !fragment.starts_with(arguments)) {
        calls_.appendArguments(index, fragment);
        return;
    }
    auto added = fragment.substr(arguments.size());
    arguments = fragment;
    if (!added.empty()) sink_.yield(LLMStreamChunk::toolCallArgumentsDelta(std::move(added)));
}

void OpenAICompatibleEventHandler::handleChoice(const nlohmann::json& choice) {
    const auto* message = jm::objectMember(choice, "message");
    if (!message) return;
    if (!jm::member(choice, "delta")) yieldTexts(*message);
    mergeToolCalls(*message);
}

}  // namespace corvane
