#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "corvane/runtime/ErrorStream.h"
#include "corvane/runtime/LLMStreamChunk.h"

namespace corvane::testing {

// Everything a client's stream yielded, and how it ended.
struct DrainedStream {
    std::vector<LLMStreamChunk> chunks;
    std::optional<Error> error;  // the stream's error end; nothing for a normal end
    bool ended = false;          // false: the stream was still open when the time ran out
};

// Reads the stream to its end, waiting at most `limit` in all, so a hanging request fails a test
// instead of hanging it.
inline DrainedStream drain(Stream<LLMStreamChunk> stream, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    DrainedStream result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto chunk = stream.next(deadline - std::chrono::steady_clock::now());
        if (chunk) {
            result.chunks.push_back(std::move(*chunk));
            continue;
        }
        if (stream.ended()) break;
    }
    result.ended = stream.ended();
    result.error = stream.error();
    return result;
}

}  // namespace corvane::testing
