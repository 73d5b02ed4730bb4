#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace corvane {

template <class T, class E>
class BasicStream;
template <class T, class E>
class BasicStreamProducer;
template <class T, class E>
std::pair<BasicStreamProducer<T, E>, BasicStream<T, E>> makeBasicStream(E producerDropped);

namespace detail {

template <class T, class E>
struct StreamState {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<T> buffer;
    bool finished = false;
    std::optional<E> error;

    void push(T element) {
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            buffer.push_back(std::move(element));
        }
        changed.notify_all();
    }

    void finish(std::optional<E> e) {
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            finished = true;
            error = std::move(e);
        }
        changed.notify_all();
    }

    // Called with the lock held once the wait is over.
    std::optional<T> take() {
        if (buffer.empty()) return std::nullopt;
        T element = std::move(buffer.front());
        buffer.pop_front();
        return element;
    }

    bool ready() const { return finished || !buffer.empty(); }
};

// Ends the stream with `dropped` when the last copy of its producer goes away unfinished, so a
// consumer never waits for a producer that no longer exists.
template <class T, class E>
struct ProducerLifetime {
    ProducerLifetime(std::shared_ptr<StreamState<T, E>> s, E dropped)
        : state(std::move(s)), dropped(std::move(dropped)) {}
    ProducerLifetime(const ProducerLifetime&) = delete;
    ProducerLifetime& operator=(const ProducerLifetime&) = delete;
    ~ProducerLifetime() { state->finish(std::move(dropped)); }

    std::shared_ptr<StreamState<T, E>> state;
    E dropped;
};

}  // namespace detail

// The consuming end of an unbounded, ordered, single-consumer channel that ends either normally
// or with an error of type E. Copies share the same channel. Dropping every copy stops nothing: the
// producer keeps running and its elements are discarded with the buffer.
template <class T, class E>
class BasicStream {
public:
    // Blocks until the next element arrives or the stream ends (then nothing; see error()).
    std::optional<T> next() {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->ready(); });
        return state_->take();
    }

    // Like next(), but also gives up when `stop` is requested; ended() tells the two apart.
    std::optional<T> next(std::stop_token stop) {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, stop, [&] { return state_->ready(); });
        return state_->take();
    }

    // Like next(), but gives up after `timeout`; ended() tells the two apart.
    template <class Rep, class Period>
    std::optional<T> next(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, timeout, [&] { return state_->ready(); });
        return state_->take();
    }

    // True once the producer has finished and every element has been taken.
    bool ended() const {
        std::lock_guard lock(state_->mutex);
        return state_->finished && state_->buffer.empty();
    }

    // How the stream ended: nothing while it runs or when it ended normally.
    std::optional<E> error() const {
        std::lock_guard lock(state_->mutex);
        return state_->error;
    }

private:
    friend std::pair<BasicStreamProducer<T, E>, BasicStream<T, E>> makeBasicStream<T, E>(E);
    explicit BasicStream(std::shared_ptr<detail::StreamState<T, E>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::StreamState<T, E>> state_;
};

// The feeding end. Thread-safe and never blocks; copies feed the same stream. Elements and ends
// after the first end are ignored. When the last copy is destroyed before it finished, the stream
// ends with an error.
template <class T, class E>
class BasicStreamProducer {
public:
    void yield(T element) const { lifetime_->state->push(std::move(element)); }
    void finish() const { lifetime_->state->finish(std::nullopt); }
    void finish(E error) const { lifetime_->state->finish(std::move(error)); }

private:
    friend std::pair<BasicStreamProducer<T, E>, BasicStream<T, E>> makeBasicStream<T, E>(E);
    BasicStreamProducer(std::shared_ptr<detail::StreamState<T, E>> state, E dropped)
        : lifetime_(std::make_shared<detail::ProducerLifetime<T, E>>(std::move(state), std::move(dropped))) {}

    std::shared_ptr<detail::ProducerLifetime<T, E>> lifetime_;
};

// A new channel; `producerDropped` is the error it ends with when its producer goes away unfinished.
template <class T, class E>
std::pair<BasicStreamProducer<T, E>, BasicStream<T, E>> makeBasicStream(E producerDropped) {
    auto state = std::make_shared<detail::StreamState<T, E>>();
    return {BasicStreamProducer<T, E>(state, std::move(producerDropped)), BasicStream<T, E>(state)};
}

}  // namespace corvane
