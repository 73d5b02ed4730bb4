#pragma once

#include <cstddef>
#include <stop_token>

#include "corvane/base/Stream.h"
#include "corvane/runtime/Error.h"

namespace corvane {

// The library's streams (chunks of an answer, steps of a run) end normally or with an Error.
template <class T>
using Stream = BasicStream<T, Error>;
template <class T>
using StreamProducer = BasicStreamProducer<T, Error>;

// How many chunks of an answer, or steps of a run, wait for their consumer before the producer
// waits too, and how many bytes of text they may hold together (a single larger one still passes
// alone): a vendor that streams faster than the run, or a run faster than the window that shows
// it, is then held back instead of queueing without end, and a cancel reaches the consumer behind
// at most this much. Enough for a consumer to take several elements at each wake-up.
inline constexpr std::size_t runStreamCapacity = 64;
inline constexpr std::size_t runStreamTextBytes = 1 << 20;

// How a stream ends when its producer goes away before finishing it.
inline Error streamProducerDropped() { return OtherError{"数据流在结束前中断", "StreamProducer dropped"}; }

// A new stream, which ends with streamProducerDropped() when its producer goes away before
// finishing it. Its producer never waits.
template <class T>
std::pair<StreamProducer<T>, Stream<T>> makeStream() {
    return makeBasicStream<T, Error>(streamProducerDropped());
}

// Like makeStream(), but holding at most runStreamCapacity elements and runStreamTextBytes of their
// text (T::textBytes(), where T has it): the producer waits for room until the consumer takes an
// element or goes away, or `cancellation` fires (a stopped run reports its end at once, however
// slow its consumer).
template <class T>
std::pair<StreamProducer<T>, Stream<T>> makeRunStream(std::stop_token cancellation) {
    const StreamCapacity<T> capacity{runStreamCapacity, runStreamTextBytes, [](const T& element) -> std::size_t {
                                         if constexpr (requires { element.textBytes(); }) return element.textBytes();
                                         return 0;
                                     }};
    return makeBasicStream<T, Error>(streamProducerDropped(), capacity, std::move(cancellation));
}

}  // namespace corvane
