/*
 * Checks and adjusts every chunk before it reaches the stream producer. Thinking, content and
 * argument texts each pass through a joiner of their own. Tool-call names and calls have lone
 * surrogates resolved, and failure messages have secrets masked. flush must run at the end to emit
 * what the joiners still hold. pass records whether anything other than usage was delivered.
 */
#include "corvane/clients/ChunkSink.h"

#include "corvane/runtime/CorvaneLogger.h"

namespace corvane {
namespace {

constexpr std::size_t kLoggedPayloadLength = 200;

// Each call is copied with its id, name and arguments resolved; its type is kept unchanged.
std::vector<LLMToolCall> resolved(const std::vector<LLMToolCall>& calls) {
    std::vector<LLMToolCall> out;
    out.reserve(calls.size());
    for (const auto& call : calls)
        out.emplace_back(LoneSurrogates::resolve(call.id()), call.type(),
                         LLMToolCall::FunctionCall(LoneSurrogates::resolve(call.function().name()),
                                                   LoneSurrogates::resolve(call.function().arguments())));
    return out;
}

}  // namespace

ChunkSink::ChunkSink(StreamProducer<LLMStreamChunk> producer, SecretMask secrets, const Logger* log)
    : producer_(std::move(producer)), secrets_(std::move(secrets)), log_(log) {}

void ChunkSink::yield(LLMStreamChunk chunk) {
    using C = LLMStreamChunk;
    auto& value = chunk.value;
    if (auto* thinking = std::get_if<C::Thinking>(&value)) {
        // join may return less than it was given, even nothing. An empty result drops the chunk,
        // and the held-back text comes out with a later chunk or at flush.
        thinking->text = thinking_.join(thinking->text);
        if (thinking->text.empty()) return;
    } else if (auto* content = std::get_if<C::Content>(&value)) {
        content->text = content_.join(content->text);
        if (content->text.empty()) return;
    } else if (auto* delta = std::get_if<C::ToolCallArgumentsDelta>(&value)) {
        delta->text = arguments_.join(delta->text);
        if (delta->text.empty()) return;
    } else if (auto* name = std::get_if<C::ToolCallName>(&value)) {
        name->name = LoneSurrogates::resolve(name->name);
    } else if (auto* calls = std::get_if<C::ToolCalls>(&value)) {
        calls->calls = resolved(calls->calls);
    } else if (auto* failure = std::get_if<C::Failure>(&value)) {
        failure->error = secrets_.apply(std::move(failure->error));
    }
    pass(std::move(chunk));
}

void ChunkSink::flush() {
    // Remainders go straight to pass, not yield, so they are not joined a second time. They go out
    // in a fixed order: thinking, then content, then arguments.
    if (auto rest = thinking_.flush(); !rest.empty()) pass(LLMStreamChunk::thinking(std::move(rest)));
    if (auto rest = content_.flush(); !rest.empty()) pass(LLMStreamChunk::content(std::move(rest)));
    if (auto rest = arguments_.flush(); !rest.empty()) pass(LLMStreamChunk::toolCallArgumentsDelta(std::move(rest)));
}

void ChunkSink::reportUnparsable(std::string_view payload) {
    // Counted even when there is no logger.
    ++unparsable_;
    if (!log_) return;
    // The payload is masked with the sink's secrets, then redacted, then cut to 200 characters.
    const auto shown =
        CorvaneLogger::truncate(CorvaneLogger::redactSecrets(secrets_.apply(payload)), kLoggedPayloadLength);
    log_->error("unparsable stream payload: " + shown);
}

void ChunkSink::pass(LLMStreamChunk chunk) {
    // Token counts show the user nothing; an error, like text, is what the consumer acts on.
    delivered_ = delivered_ || !chunk.is<LLMStreamChunk::Usage>();
    producer_.yield(std::move(chunk));
}

}  // namespace corvane
