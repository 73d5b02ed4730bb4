#include "corvane/clients/PlatformProxyEventHandler.h"

#include "corvane/base/Text.h"
#include "corvane/clients/JsonMembers.h"
#include "corvane/clients/VendorPayload.h"

namespace corvane {

namespace jm = json_members;

LLMStreamingRequest::EventHandlerFactory PlatformProxyEventHandler::factory(const std::string& providerId) {
    return [dialect = dialectFor(providerId)](ChunkSink& sink) {
        return std::make_unique<PlatformProxyEventHandler>(sink, dialect);
    };
}

PlatformProxyEventHandler::Dialect PlatformProxyEventHandler::dialectFor(std::string_view providerId) {
    const auto provider = text::lowercased(providerId);
    if (provider.empty()) return Dialect::detected;
    if (provider == "ark" || provider == "doubao" || provider == "volcengine") return Dialect::responses;
    if (provider == "deepseek") return Dialect::reasoningChatCompletions;
    return Dialect::chatCompletions;
}

PlatformProxyEventHandler::Dialect PlatformProxyEventHandler::detectDialect(const nlohmann::json& payload) {
    if (jm::member(payload, "choices")) return Dialect::chatCompletions;
    // A Responses stream reports a failure as an event of the type "error".
    const auto* type = jm::textMember(payload, "type");
    if (type && (type->starts_with("response.") || *type == "error")) return Dialect::responses;
    return Dialect::reasoningChatCompletions;
}

void PlatformProxyEventHandler::handlePayload(std::string_view payload) {
    const auto event = VendorPayload::parseEvent(payload, sink_);
    if (!event) return;
    switch (dialect_ == Dialect::detected ? detectDialect(*event) : dialect_) {
        case Dialect::responses: responses_.handleEvent(*event); return;
        case Dialect::chatCompletions: handleChunk(*event, false); return;
        case Dialect::reasoningChatCompletions:
        case Dialect::detected: handleChunk(*event, true); return;
    }
}

void PlatformProxyEventHandler::handleError(const nlohmann::json& error) {
    VendorPayload::yieldCodedStreamError(sink_, error, false);
}

}  // namespace corvane
