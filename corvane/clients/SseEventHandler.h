#pragma once

#include <string_view>
#include <vector>

#include "corvane/clients/ToolCallAccumulator.h"

namespace corvane {

// A vendor client's reading of one attempt's event stream. A new one is made when an attempt
// receives a 2xx status, so every attempt starts with empty accumulators; it yields its chunks into
// the ChunkSink it was made with.
class SseEventHandler {
public:
    virtual ~SseEventHandler() = default;

    // One data payload, in the order of the lines (the client's chunk handler).
    virtual void handlePayload(std::string_view payload) = 0;
    // The tool calls assembled so far, in the client's order: by index for a map, by arrival for a
    // list. Read once, when the stream has ended normally.
    virtual std::vector<ToolCallAccumulator> toolCallAccumulators() const = 0;
    // Whether the vendor's own end of the answer arrived: a finish reason, the end event of the
    // dialect, or an error the vendor reported inside the stream. (The "[DONE]" line ends every
    // dialect; the line reader sees that one itself.) A stream that ends without either was cut off.
    virtual bool answerEnded() const = 0;
};

}  // namespace corvane
