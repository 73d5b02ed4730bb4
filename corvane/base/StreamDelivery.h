#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "corvane/base/Stream.h"

namespace corvane {

// A consumer that must never block on a stream (a UI's main thread), and how to reach it.
template <class T, class E>
struct StreamConsumer {
    // Runs a task later on the consumer's thread; callable from any thread. It must run every task
    // it is given (a task dropped unrun leaves the stream unread until its producer ends).
    std::function<void(std::function<void()>)> post;
    std::function<void(T)> element;
    // Once, after the last element: nothing for a normal end, else the stream's error.
    std::function<void(std::optional<E>)> end;
};

namespace detail {

// One stream on its way to a consumer. Its fields are used by one posted task at a time: the
// producer's thread only posts the next one.
template <class T, class E>
class StreamDelivery final : public std::enable_shared_from_this<StreamDelivery<T, E>> {
public:
    StreamDelivery(BasicStream<T, E> stream, std::weak_ptr<const void> alive, StreamConsumer<T, E> consumer)
        : stream_(std::move(stream)), alive_(std::move(alive)), consumer_(std::move(consumer)) {}

    // Asks the stream for one wake-up, which posts drain(). The stream holds this delivery until
    // then: a delivery lives as long as something is to be delivered.
    void arm() {
        stream_->whenReady([self = this->shared_from_this()] { self->consumer_.post([self] { self->drain(); }); });
    }

private:
    void drain() {
        if (alive_.expired()) return letGo();
        for (T& element : stream_->takeReady()) {
            consumer_.element(std::move(element));
            if (alive_.expired()) return letGo();
        }
        if (!stream_->ended()) return arm();
        const auto error = stream_->error();
        auto end = std::move(consumer_.end);
        letGo();
        end(error);
    }

    // Like a consumer that drops the stream: its producer never waits for it again.
    void letGo() {
        stream_.reset();
        consumer_.element = nullptr;
        consumer_.end = nullptr;
    }

    std::optional<BasicStream<T, E>> stream_;
    const std::weak_ptr<const void> alive_;
    StreamConsumer<T, E> consumer_;
};

}  // namespace detail

// Hands the elements of `stream` to `consumer.element`, in order, and then its end to
// `consumer.end`, once, every call made by a task that `consumer.post` runs: no thread waits on the
// stream for the consumer. Each time elements or the end are ready, one task is posted, and it takes
// all that are ready without waiting; a consumer that falls behind gets them in batches, and the
// producer of a bounded stream waits, as for next(), until a task has taken them. Once `alive` has
// expired, the next task calls nothing more and lets the stream go, as a consumer that drops it:
// its producer goes on and never waits again.
template <class T, class E>
void deliverStream(BasicStream<T, E> stream, std::weak_ptr<const void> alive, StreamConsumer<T, E> consumer) {
    std::make_shared<detail::StreamDelivery<T, E>>(std::move(stream), std::move(alive), std::move(consumer))->arm();
}

}  // namespace corvane
