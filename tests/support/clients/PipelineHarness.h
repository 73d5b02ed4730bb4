#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/LLMRequestPipeline.h"
#include "corvane/clients/VendorPayload.h"
#include "tests/support/clients/ChunkDrain.h"

namespace corvane::testing {

// A stand-in for a vendor's event reader. Payloads {"content": text} yield content;
// {"tool": {"index", "id", "name", "arguments"}} add to the tool call at that index (its name
// yields toolCallName the first time, its arguments a delta); {"usage": n} yields usage n/n;
// {"end": true} is the dialect's end of the answer; a payload that is no JSON object is reported
// as unparsable; anything else is skipped.
class TestEventHandler final : public SseEventHandler {
public:
    explicit TestEventHandler(ChunkSink& sink) : sink_(sink) {}

    static LLMStreamingRequest::EventHandlerFactory factory() {
        return [](ChunkSink& sink) { return std::make_unique<TestEventHandler>(sink); };
    }

    void handlePayload(std::string_view payload) override {
        const auto parsed = VendorPayload::parseEvent(payload, sink_);
        if (!parsed) return;
        const auto& event = *parsed;
        if (auto content = event.find("content"); content != event.end() && content->is_string())
            sink_.yield(LLMStreamChunk::content(content->get<std::string>()));
        if (auto tool = event.find("tool"); tool != event.end() && tool->is_object()) addToolFragment(*tool);
        if (auto usage = event.find("usage"); usage != event.end() && usage->is_number_integer())
            sink_.yield(LLMStreamChunk::usage({usage->get<std::int64_t>(), usage->get<std::int64_t>()}));
        ended_ = ended_ || event.value("end", false);
    }

    bool answerEnded() const override { return ended_; }

    std::vector<ToolCallAccumulator> toolCallAccumulators() const override {
        std::vector<ToolCallAccumulator> ordered;
        for (const auto& [index, accumulator] : calls_) ordered.push_back(accumulator);
        return ordered;
    }

private:
    void addToolFragment(const nlohmann::json& tool) {
        const int index = tool.value("index", 0);
        auto& accumulator = calls_[index];
        if (tool.contains("id")) accumulator.id = tool["id"].get<std::string>();
        if (tool.contains("name")) {
            if (!accumulator.functionName) sink_.yield(LLMStreamChunk::toolCallName(index, tool["name"]));
            accumulator.functionName = tool["name"].get<std::string>();
        }
        if (tool.contains("arguments")) {
            accumulator.arguments += tool["arguments"].get<std::string>();
            sink_.yield(LLMStreamChunk::toolCallArgumentsDelta(tool["arguments"]));
        }
    }

    ChunkSink& sink_;
    std::map<int, ToolCallAccumulator> calls_;
    bool ended_ = false;
};

// A request to `url` in the shape every client sends, read by TestEventHandler.
inline LLMStreamingRequest testRequest(const std::string& url, std::size_t errorBodyLimit = 2048) {
    auto headers = LLMRequestPipeline::commonHeaders();
    headers.insert(headers.begin(), {"Authorization", "Bearer sk-test-0123456789"});
    return LLMStreamingRequest{url,
                               std::move(headers),
                               [] {
                                   return nlohmann::json{{"model", "test-model"}, {"stream", true}};
                               },
                               errorBodyLimit,
                               {},
                               TestEventHandler::factory(),
                               true};
}

// Starts `request` through the shared request path on its own task, as a client's send does; the
// stream of what it yields.
inline Stream<LLMStreamChunk> startThroughPipeline(const LLMStreamingRequest& request,
                                                   const std::optional<LLMRetryConfig>& retryConfig,
                                                   const std::shared_ptr<AgentContext>& context,
                                                   const Sleeper& sleeper) {
    return LLMRequestPipeline::start("test request", context,
                                     [=, &sleeper](const StreamProducer<LLMStreamChunk>& producer) {
                                         LLMRequestPipeline::perform(request, retryConfig, context, sleeper, producer);
                                     });
}

// Runs `request` as startThroughPipeline does and drains the stream (bounded).
inline DrainedStream sendThroughPipeline(const LLMStreamingRequest& request,
                                         const std::optional<LLMRetryConfig>& retryConfig,
                                         const std::shared_ptr<AgentContext>& context, const Sleeper& sleeper) {
    return drain(startThroughPipeline(request, retryConfig, context, sleeper));
}

}  // namespace corvane::testing
