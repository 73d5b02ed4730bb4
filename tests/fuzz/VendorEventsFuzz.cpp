// Reads arbitrary bytes as the data payloads of one answer's event stream, one payload a line, with
// the event reader of every vendor, finished as the request path finishes a stream. Stops at the
// first broken rule: every text a reader yields is valid UTF-8, and the stream ends after done.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "corvane/base/BoundedJson.h"
#include "corvane/base/Text.h"
#include "corvane/clients/AnthropicEventHandler.h"
#include "corvane/clients/ArkResponsesEventHandler.h"
#include "corvane/clients/DeepSeekEventHandler.h"
#include "corvane/clients/LLMRequestPipeline.h"
#include "corvane/clients/OpenAICompatibleEventHandler.h"
#include "corvane/clients/PlatformProxyEventHandler.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "tests/fuzz/QuietLogs.h"

namespace {

using corvane::LLMStreamChunk;

std::vector<std::string_view> payloadsOf(std::string_view text) {
    std::vector<std::string_view> payloads;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        payloads.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return payloads;
}

void checkText(const std::string& text) {
    if (!corvane::text::isValidUtf8(text)) std::abort();
}

void check(const LLMStreamChunk& chunk) {
    if (const auto* content = chunk.as<LLMStreamChunk::Content>()) checkText(content->text);
    if (const auto* thinking = chunk.as<LLMStreamChunk::Thinking>()) checkText(thinking->text);
    if (const auto* name = chunk.as<LLMStreamChunk::ToolCallName>()) checkText(name->name);
    if (const auto* calls = chunk.as<LLMStreamChunk::ToolCalls>()) {
        for (const auto& call : calls->calls) checkText(call.function().name());
    }
}

// The request path refuses an event nested deeper than the bound before any reader sees it.
void read(const corvane::LLMStreamingRequest::EventHandlerFactory& factory,
          const std::vector<std::string_view>& payloads) {
    auto [producer, stream] = corvane::makeStream<LLMStreamChunk>();
    {
        corvane::ChunkSink sink(producer, {}, &corvane::CorvaneLogger::llm());
        auto handler = factory(sink);
        for (const auto payload : payloads) {
            if (corvane::bounded_json::nestsDeeperThan(payload)) break;
            handler->handlePayload(payload);
        }
        sink.flush();
        corvane::LLMRequestPipeline::finishStream(handler->toolCallAccumulators(), producer, false);
    }
    bool done = false;
    while (auto chunk = stream.next()) {
        if (done) std::abort();
        check(*chunk);
        done = chunk->is<LLMStreamChunk::Done>();
    }
    if (!done) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto payloads = payloadsOf(std::string_view(reinterpret_cast<const char*>(data), size));
    read(corvane::AnthropicEventHandler::factory(), payloads);
    read(corvane::ArkResponsesEventHandler::factory(), payloads);
    read(corvane::DeepSeekEventHandler::factory(), payloads);
    read(corvane::OpenAICompatibleEventHandler::factory(), payloads);
    read(corvane::PlatformProxyEventHandler::factory(""), payloads);
    read(corvane::PlatformProxyEventHandler::factory("openai"), payloads);
    return 0;
}
