#pragma once

#include <string>
#include <vector>

#include "corvane/clients/LLMRequestPipeline.h"
#include "tests/support/clients/ChunkDrain.h"
#include "tests/support/clients/ChunkText.h"

namespace corvane::testing {

// The chunks a client's event reader makes of `payloads` in one successful attempt, finished as
// the request path finishes a stream (the assembled tool calls, then done), as chunk texts. No
// sockets: for the tables of event edge cases.
inline std::vector<std::string> readEvents(const LLMStreamingRequest::EventHandlerFactory& factory,
                                           const std::vector<std::string>& payloads) {
    auto [producer, stream] = makeStream<LLMStreamChunk>();
    {
        ChunkSink sink(producer);
        auto handler = factory(sink);
        for (const auto& payload : payloads) handler->handlePayload(payload);
        LLMRequestPipeline::finishStream(handler->toolCallAccumulators(), producer, false);
    }
    return chunkTexts(drain(std::move(stream)).chunks);
}

}  // namespace corvane::testing
