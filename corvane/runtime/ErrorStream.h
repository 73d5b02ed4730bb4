#pragma once

#include "corvane/base/Stream.h"
#include "corvane/runtime/Error.h"

namespace corvane {

// The library's streams (chunks of an answer, steps of a run) end normally or with an Error.
template <class T>
using Stream = BasicStream<T, Error>;
template <class T>
using StreamProducer = BasicStreamProducer<T, Error>;

// A new stream, which ends with an error when its producer goes away before finishing it.
template <class T>
std::pair<StreamProducer<T>, Stream<T>> makeStream() {
    return makeBasicStream<T, Error>(Error(OtherError{"数据流在结束前中断", "StreamProducer dropped"}));
}

}  // namespace corvane
