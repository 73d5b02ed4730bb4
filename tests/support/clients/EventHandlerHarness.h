#pragma once

#include <string>
#include <vector>

#include "corvane/clients/LLMRequestPipeline.h"
#include "corvane/clients/SseLineReader.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "tests/support/clients/ChunkDrain.h"
#include "tests/support/clients/ChunkText.h"

namespace corvane::testing {

// The chunks a client's event reader makes of `payloads` in one successful attempt, finished as
// the request path finishes a stream (the assembled tool calls, then done), as chunk texts. No
// sockets: for the tables of event edge cases. Payloads that do not parse are logged in "llm".
inline std::vector<std::string> readEvents(const LLMStreamingRequest::EventHandlerFactory& factory,
                                           const std::vector<std::string>& payloads) {
    auto [producer, stream] = makeStream<LLMStreamChunk>();
    {
        ChunkSink sink(producer, {}, &CorvaneLogger::llm());
        auto handler = factory(sink);
        for (const auto& payload : payloads) handler->handlePayload(payload);
        sink.flush();
        LLMRequestPipeline::finishStream(handler->toolCallAccumulators(), producer, false);
    }
    return chunkTexts(drain(std::move(stream)).chunks);
}

// The same for an event-stream body, fed to the line reader in pieces cut at `cuts` (ascending).
inline std::vector<std::string> readBody(const LLMStreamingRequest::EventHandlerFactory& factory, std::string_view body,
                                         const std::vector<std::size_t>& cuts = {}) {
    std::vector<std::string> payloads;
    SseLineReader reader([&](std::string_view payload) { payloads.emplace_back(payload); });
    std::size_t start = 0;
    for (const auto cut : cuts) {
        reader.feed(body.substr(start, cut - start));
        start = cut;
    }
    reader.feed(body.substr(start));
    reader.finish();
    return readEvents(factory, payloads);
}

}  // namespace corvane::testing
