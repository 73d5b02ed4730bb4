#pragma once

#include "corvane/runtime/ErrorStream.h"
#include "corvane/runtime/LLMStreamChunk.h"

namespace corvane {

// Where one attempt yields its chunks: the request's stream, remembering whether anything was
// handed to the consumer yet (such an attempt is not sent again).
class ChunkSink {
public:
    explicit ChunkSink(StreamProducer<LLMStreamChunk> producer) : producer_(std::move(producer)) {}

    void yield(LLMStreamChunk chunk) {
        delivered_ = true;
        producer_.yield(std::move(chunk));
    }

    bool hasDelivered() const { return delivered_; }

private:
    StreamProducer<LLMStreamChunk> producer_;
    bool delivered_ = false;
};

}  // namespace corvane
