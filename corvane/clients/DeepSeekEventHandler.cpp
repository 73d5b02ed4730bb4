#include "corvane/clients/DeepSeekEventHandler.h"

#include "corvane/clients/VendorPayload.h"

namespace corvane {

LLMStreamingRequest::EventHandlerFactory DeepSeekEventHandler::factory() {
    return [](ChunkSink& sink) { return std::make_unique<DeepSeekEventHandler>(sink); };
}

void DeepSeekEventHandler::handleError(const nlohmann::json& error) {
    VendorPayload::yieldCodedStreamError(sink_, error);
}

}  // namespace corvane
