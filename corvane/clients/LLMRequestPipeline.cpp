#include "corvane/clients/LLMRequestPipeline.h"

#include <map>

#include "corvane/base/BoundedJson.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/base/Text.h"
#include "corvane/base/Uuid.h"
#include "corvane/clients/CurlTransport.h"
#include "corvane/clients/LLMRetry.h"
#include "corvane/clients/LoneSurrogates.h"
#include "corvane/clients/SseLineReader.h"
#include "corvane/runtime/CorvaneLogger.h"

namespace corvane {
namespace {

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

// One attempt: sends the request once and reads the answer, as the transport's response handler.
class Attempt final : public HttpResponseHandler {
public:
    Attempt(const LLMStreamingRequest& request, std::stop_token cancellation,
            const StreamProducer<LLMStreamChunk>& producer)
        : request_(request),
          cancellation_(std::move(cancellation)),
          producer_(producer),
          sink_(producer, request.secrets, request.logged ? &CorvaneLogger::llm() : &CorvaneLogger::proxy()) {}

    std::optional<LLMAttemptFailure> run(const HttpRequest& http) {
        auto transportError = CurlTransport::post(http, *this, cancellation_);
        if (refusedEvent_) return fail(LLMClientError::invalidResponse());
        if (transportError) return fail(mapped(std::move(*transportError)));
        if (!status_) return fail(LLMClientError::invalidResponse());
        if (!isSuccessStatus(*status_)) return finishFailingStatus();
        return finishEvents();
    }

    void onStatus(int status) override {
        status_ = status;
        if (!isSuccessStatus(status)) return;
        events_ = request_.newEventHandler(sink_);
        reader_.emplace([this](std::string_view payload) { takeEvent(payload); }, cancellation_);
    }

    bool onBody(std::string_view bytes) override {
        if (reader_) return reader_->feed(bytes) == SseLineReader::Progress::reading && !refusedEvent_;
        const std::size_t readLimit = request_.errorBodyLimit + request_.secrets.longestEchoBytes();
        errorBody_.append(bytes.substr(0, readLimit - errorBody_.size()));
        return errorBody_.size() < readLimit;
    }

private:
    // An event nested deeper than any vendor writes would overflow the stack of whoever copies or
    // dumps it: it ends the answer as an invalid response, and nothing after it is read.
    void takeEvent(std::string_view payload) {
        if (refusedEvent_) return;
        if (!payload.empty()) ++payloads_;
        refusedEvent_ = bounded_json::nestsDeeperThan(payload);
        if (!refusedEvent_) events_->handlePayload(payload);
    }

    // A reply that is not HTTP is the client's invalidResponse; the reader's own stop is a cancel.
    static Error mapped(Error error) {
        const auto* transport = error.as<TransportError>();
        if (transport && transport->kind == TransportError::Kind::badServerResponse)
            return LLMClientError::invalidResponse();
        return error;
    }

    std::optional<LLMAttemptFailure> fail(Error error) const {
        if (reader_ && reader_->progress() == SseLineReader::Progress::cancelled) error = AgentError::cancelled();
        return LLMAttemptFailure{request_.secrets.apply(std::move(error)), sink_.hasDeliveredOutput()};
    }

    // The body of a 2xx answer has ended. Only an answer that reached the vendor's end mark ("[DONE]",
    // or the dialect's own) is complete: a stream that stops before it was cut off, however cleanly
    // the connection closed, and fails as a lost connection (sent again when it showed nothing yet).
    std::optional<LLMAttemptFailure> finishEvents() {
        const auto progress = reader_->finish();
        if (progress == SseLineReader::Progress::cancelled) return fail(AgentError::cancelled());
        if (progress == SseLineReader::Progress::lineTooLong) return fail(lineTooLong());
        sink_.flush();
        if (payloads_ > 0 && sink_.unparsableCount() == payloads_) return fail(LLMClientError::invalidResponse());
        if (progress != SseLineReader::Progress::endMarker && !events_->answerEnded())
            return fail(TransportError{TransportError::Kind::networkConnectionLost, 0,
                                       "the event stream ended before the answer's end mark"});
        LLMRequestPipeline::finishStream(events_->toolCallAccumulators(), producer_, request_.logged);
        return std::nullopt;
    }

    static Error lineTooLong() {
        return TransportError{
            TransportError::Kind::other, 0,
            "服务器发来的一行数据超过 " + std::to_string(SseLineReader::maxLineBytes >> 20) + " MB，已停止接收"};
    }

    // A failing status that may be retried fails the attempt; any other ends the request here,
    // without an error chunk.
    std::optional<LLMAttemptFailure> finishFailingStatus() {
        const std::string body = maskedErrorBody();
        const auto message = request_.errorMessage ? request_.errorMessage(body, *status_)
                                                   : LLMRequestPipeline::plainErrorMessage(body, *status_);
        Error error = LLMClientError::httpError(*status_, request_.secrets.apply(message));
        if (LLMRetryConfig::isRetryable(error, status_)) return fail(std::move(error));
        producer_.finish(std::move(error));
        return std::nullopt;
    }

    // The failing answer's body cut to the client's limit and masked: servers echo the key, and a
    // key cut in two is no longer recognised, so its first part would be shown. The read went on
    // past the limit by the longest echo of a key, so every echo that begins before the cut is
    // whole here and masked whole; nothing read past the cut is kept.
    std::string maskedErrorBody() const { return request_.secrets.maskedPrefix(errorBody_, request_.errorBodyLimit); }

    const LLMStreamingRequest& request_;
    std::stop_token cancellation_;
    const StreamProducer<LLMStreamChunk>& producer_;
    ChunkSink sink_;
    std::optional<int> status_;
    std::string errorBody_;
    std::unique_ptr<SseEventHandler> events_;
    std::optional<SseLineReader> reader_;
    std::size_t payloads_ = 0;  // the non-empty payloads the reader handed on
    bool refusedEvent_ = false;
};

}  // namespace

std::vector<std::pair<std::string, std::string>> LLMRequestPipeline::commonHeaders() {
    return {{"Content-Type", "application/json"},
            {"Accept", "text/event-stream"},
            {std::string(HttpRequest::streamingMarkerName), std::string(HttpRequest::streamingMarkerValue)}};
}

std::optional<std::string> LLMRequestPipeline::chooseModel(const LLMConfig& config, const LLMProviderConfig& provider,
                                                           std::optional<std::string> clientDefault) {
    if (config.model) return config.model;
    if (provider.defaultModel()) return provider.defaultModel();
    return clientDefault;
}

std::string LLMRequestPipeline::plainErrorMessage(std::string_view body, int status) {
    if (text::isValidUtf8(body)) return std::string(body);
    return "HTTP " + std::to_string(status);
}

Stream<LLMStreamChunk> LLMRequestPipeline::start(std::string taskName, const std::shared_ptr<AgentContext>& context,
                                                 std::function<void(const StreamProducer<LLMStreamChunk>&)> perform) {
    auto [producer, stream] = makeRunStream<LLMStreamChunk>(context ? context->cancellationToken() : std::stop_token());
    spawnDetached(std::move(taskName),
                  [producer = std::move(producer), perform = std::move(perform)] { perform(producer); });
    return stream;
}

void LLMRequestPipeline::perform(const LLMStreamingRequest& request, const std::optional<LLMRetryConfig>& retryConfig,
                                 const std::shared_ptr<AgentContext>& context, const Sleeper& sleeper,
                                 const StreamProducer<LLMStreamChunk>& producer) {
    if (!CurlTransport::parsesAsURL(request.url)) {
        producer.finish(request.secrets.apply(LLMClientError::invalidURL(request.url)));
        return;
    }
    // Text that is not valid UTF-8 goes out as U+FFFD, as a string of the platform would hold it,
    // so serialising the body cannot fail.
    HttpRequest http{request.url, request.headers,
                     request.makeBody().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    if (request.logged)
        CorvaneLogger::logCurlEquivalent(CorvaneLogger::redactURLForLog(request.secrets.apply(http.url)), "POST",
                                         {http.headers.begin(), http.headers.end()}, http.body);

    const auto cancellation = context ? context->cancellationToken() : std::stop_token();
    auto error = withLLMRetry(retryConfig, cancellation, sleeper,
                              [&] { return Attempt(request, cancellation, producer).run(http); });
    if (error) failStream(*error, producer, request.logged);
}

std::string LLMRequestPipeline::newToolCallId() { return "call_" + makeUuidString().substr(0, 8); }

void LLMRequestPipeline::finishStream(const std::vector<ToolCallAccumulator>& accumulators,
                                      const StreamProducer<LLMStreamChunk>& producer, bool logged) {
    std::vector<LLMToolCall> calls;
    std::string names;
    for (const auto& accumulator : accumulators) {
        if (!accumulator.functionName || accumulator.functionName->empty()) continue;
        auto id = accumulator.id.empty() ? newToolCallId() : LoneSurrogates::resolve(accumulator.id);
        auto name = LoneSurrogates::resolve(*accumulator.functionName);
        names += (names.empty() ? "" : ", ") + name;
        calls.emplace_back(std::move(id), "function",
                           LLMToolCall::FunctionCall(std::move(name), LoneSurrogates::resolve(accumulator.arguments)));
    }
    if (!calls.empty()) {
        if (logged) CorvaneLogger::llm().info("toolCalls: [" + names + "]");
        producer.yield(LLMStreamChunk::toolCalls(std::move(calls)));
    }
    if (logged) CorvaneLogger::llm().info("stream done");
    producer.yield(LLMStreamChunk::done());
    producer.finish();
}

void LLMRequestPipeline::failStream(const Error& error, const StreamProducer<LLMStreamChunk>& producer, bool logged) {
    if (logged) CorvaneLogger::llm().error("stream error: " + error.description());
    producer.yield(LLMStreamChunk::error(error));
    producer.finish(error);
}

}  // namespace corvane
