#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace corvane {

// No bound, on the elements or the bytes that a stream holds.
inline constexpr std::size_t unboundedStreamCapacity = std::numeric_limits<std::size_t>::max();

// How much a stream holds before its producer waits: at most `elements` elements (at least 1), and
// at most `bytes` bytes of them as `weigh` counts them (nothing without it). An element heavier
// than that still passes when the buffer is empty.
template <class T>
struct StreamCapacity {
    std::size_t elements = unboundedStreamCapacity;
    std::size_t bytes = unboundedStreamCapacity;
    std::size_t (*weigh)(const T&) = nullptr;

    std::size_t weight(const T& element) const { return weigh ? weigh(element) : 0; }
    bool bounded() const { return elements != unboundedStreamCapacity || bytes != unboundedStreamCapacity; }
};

template <class T, class E>
class BasicStream;
template <class T, class E>
class BasicStreamProducer;
// A new channel; `producerDropped` is the error it ends with when its producer goes away unfinished.
// With a `capacity`, its producer waits while the buffer is full, until `wake` is requested.
template <class T, class E>
std::pair<BasicStreamProducer<T, E>, BasicStream<T, E>> makeBasicStream(E producerDropped,
                                                                        StreamCapacity<T> capacity = {},
                                                                        std::stop_token wake = {});

namespace detail {

// What a stream made by mapStream takes its elements from.
template <class T, class E>
struct StreamUpstream {
    virtual ~StreamUpstream() = default;
    virtual std::optional<T> next() = 0;
    virtual std::optional<T> next(std::stop_token stop) = 0;
    virtual std::optional<T> next(std::chrono::nanoseconds timeout) = 0;
    virtual std::deque<T> takeReady() = 0;
    virtual void whenReady(std::function<void()> wake) = 0;
    virtual bool ended() const = 0;
    virtual std::optional<E> error() const = 0;
};

struct StreamAccess;

template <class T, class E>
struct StreamState {
    StreamState(StreamCapacity<T> capacity, std::stop_token wake) : capacity(capacity), wake(std::move(wake)) {}

    std::mutex mutex;
    std::condition_variable_any changed;  // an element or the end arrived
    std::condition_variable_any room;     // an element was taken, or the consumer went away
    std::deque<T> buffer;
    std::size_t bufferedBytes = 0;
    const StreamCapacity<T> capacity;
    const std::stop_token wake;  // once requested, the producer never waits again
    bool finished = false;
    bool consumerGone = false;
    std::optional<E> error;
    std::function<void()> waiter;  // the consumer's one wake-up for when something is ready

    void push(T element) {
        const auto weight = capacity.weight(element);
        std::function<void()> wakeConsumer;
        {
            std::unique_lock lock(mutex);
            const auto mayGoOn = [&] { return finished || consumerGone || hasRoomFor(weight); };
            if (!mayGoOn()) room.wait(lock, wake, mayGoOn);
            if (finished || consumerGone) return;
            buffer.push_back(std::move(element));
            bufferedBytes += weight;
            wakeConsumer = std::exchange(waiter, nullptr);
        }
        changed.notify_all();
        if (wakeConsumer) wakeConsumer();
    }

    bool hasRoomFor(std::size_t weight) const {
        return buffer.empty() || (buffer.size() < capacity.elements && bufferedBytes + weight <= capacity.bytes);
    }

    void finish(std::optional<E> e) {
        std::function<void()> wakeConsumer;
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            finished = true;
            error = std::move(e);
            wakeConsumer = std::exchange(waiter, nullptr);
        }
        changed.notify_all();
        room.notify_all();
        if (wakeConsumer) wakeConsumer();
    }

    // Called without the lock: `wake` now when something is ready, else by the next push or finish.
    void whenReady(std::function<void()> wake) {
        {
            std::lock_guard lock(mutex);
            if (!ready()) {
                waiter = std::move(wake);
                return;
            }
            waiter = nullptr;
        }
        wake();
    }

    // Called without the lock.
    std::deque<T> takeAll() {
        std::deque<T> all;
        {
            std::lock_guard lock(mutex);
            all.swap(buffer);
            bufferedBytes = 0;
        }
        if (!all.empty()) taken();
        return all;
    }

    // Called with the lock held once the wait is over.
    std::optional<T> take() {
        if (buffer.empty()) return std::nullopt;
        T element = std::move(buffer.front());
        buffer.pop_front();
        bufferedBytes -= capacity.weight(element);
        return element;
    }

    // Called after the lock is released: a producer waiting for room may go on.
    void taken() {
        if (capacity.bounded()) room.notify_all();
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

// Discards the buffer when the last copy of the consumer goes away, and from then on every element
// the producer yields, so a producer never waits for a consumer that no longer exists.
template <class T, class E>
struct ConsumerLifetime {
    explicit ConsumerLifetime(std::shared_ptr<StreamState<T, E>> s) : state(std::move(s)) {}
    ConsumerLifetime(const ConsumerLifetime&) = delete;
    ConsumerLifetime& operator=(const ConsumerLifetime&) = delete;
    ~ConsumerLifetime() {
        std::deque<T> discarded;
        std::function<void()> unneededWake;
        {
            std::lock_guard lock(state->mutex);
            state->consumerGone = true;
            discarded.swap(state->buffer);
            state->bufferedBytes = 0;
            unneededWake.swap(state->waiter);
        }
        state->room.notify_all();
    }

    std::shared_ptr<StreamState<T, E>> state;
};

}  // namespace detail

// The consuming end of an ordered, single-consumer channel that ends either normally or with an
// error of type E. Copies share the same channel. Dropping every copy stops nothing: the producer
// keeps running, and its elements are discarded from then on.
template <class T, class E>
class BasicStream {
public:
    // Blocks until the next element arrives or the stream ends (then nothing; see error()).
    std::optional<T> next() {
        if (upstream_) return upstream_->next();
        return taking([&](std::unique_lock<std::mutex>& lock) { state().changed.wait(lock, ready()); });
    }

    // Like next(), but also gives up when `stop` is requested; ended() tells the two apart.
    std::optional<T> next(std::stop_token stop) {
        if (upstream_) return upstream_->next(std::move(stop));
        return taking([&](std::unique_lock<std::mutex>& lock) { state().changed.wait(lock, stop, ready()); });
    }

    // Like next(), but gives up after `timeout`; ended() tells the two apart.
    template <class Rep, class Period>
    std::optional<T> next(std::chrono::duration<Rep, Period> timeout) {
        if (upstream_) return upstream_->next(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout));
        return taking([&](std::unique_lock<std::mutex>& lock) { state().changed.wait_for(lock, timeout, ready()); });
    }

    // Never waits: every element that is ready now, in order; none when none is, or once the stream
    // has ended (ended() tells the two apart).
    std::deque<T> takeReady() {
        if (upstream_) return upstream_->takeReady();
        return state().takeAll();
    }

    // Calls `wake` once, as soon as an element or the end is ready: at once on this thread when one
    // already is, else on the thread that yields or finishes it (so `wake` must be quick and must
    // not take from the stream itself). A later call replaces a wake-up not yet made. How a consumer
    // that must never block learns when to takeReady(); see deliverStream.
    void whenReady(std::function<void()> wake) {
        if (upstream_) return upstream_->whenReady(std::move(wake));
        state().whenReady(std::move(wake));
    }

    // True once the producer has finished and every element has been taken.
    bool ended() const {
        if (upstream_) return upstream_->ended();
        std::lock_guard lock(state().mutex);
        return state().finished && state().buffer.empty();
    }

    // How the stream ended: nothing while it runs or when it ended normally.
    std::optional<E> error() const {
        if (upstream_) return upstream_->error();
        std::lock_guard lock(state().mutex);
        return state().error;
    }

private:
    friend std::pair<BasicStreamProducer<T, E>, BasicStream<T, E>> makeBasicStream<T, E>(E, StreamCapacity<T>,
                                                                                         std::stop_token);
    friend struct detail::StreamAccess;
    explicit BasicStream(std::shared_ptr<detail::StreamState<T, E>> state)
        : lifetime_(std::make_shared<detail::ConsumerLifetime<T, E>>(std::move(state))) {}
    explicit BasicStream(std::shared_ptr<detail::StreamUpstream<T, E>> upstream) : upstream_(std::move(upstream)) {}

    detail::StreamState<T, E>& state() const { return *lifetime_->state; }
    auto ready() const {
        return [s = lifetime_->state.get()] { return s->ready(); };
    }

    template <class Wait>
    std::optional<T> taking(Wait wait) {
        std::optional<T> element;
        {
            std::unique_lock lock(state().mutex);
            wait(lock);
            element = state().take();
        }
        if (element) state().taken();
        return element;
    }

    std::shared_ptr<detail::ConsumerLifetime<T, E>> lifetime_;  // of a channel
    std::shared_ptr<detail::StreamUpstream<T, E>> upstream_;    // or of a mapped stream
};

// The feeding end; copies feed the same stream. Thread-safe. On a stream with a capacity, yield()
// waits while the buffer is full, until the consumer takes an element or goes away, or the
// stream's wake token is requested (from then on it never waits, so a cancelled run still reports
// its end). Elements and ends after the first end are ignored. When the last copy is destroyed
// before it finished, the stream ends with an error.
template <class T, class E>
class BasicStreamProducer {
public:
    void yield(T element) const { lifetime_->state->push(std::move(element)); }
    void finish() const { lifetime_->state->finish(std::nullopt); }
    void finish(E error) const { lifetime_->state->finish(std::move(error)); }

private:
    friend std::pair<BasicStreamProducer<T, E>, BasicStream<T, E>> makeBasicStream<T, E>(E, StreamCapacity<T>,
                                                                                         std::stop_token);
    BasicStreamProducer(std::shared_ptr<detail::StreamState<T, E>> state, E dropped)
        : lifetime_(std::make_shared<detail::ProducerLifetime<T, E>>(std::move(state), std::move(dropped))) {}

    std::shared_ptr<detail::ProducerLifetime<T, E>> lifetime_;
};

template <class T, class E>
std::pair<BasicStreamProducer<T, E>, BasicStream<T, E>> makeBasicStream(E producerDropped, StreamCapacity<T> capacity,
                                                                        std::stop_token wake) {
    auto state = std::make_shared<detail::StreamState<T, E>>(capacity, std::move(wake));
    return {BasicStreamProducer<T, E>(state, std::move(producerDropped)), BasicStream<T, E>(state)};
}

namespace detail {

template <class T, class E, class Map>
struct MappedUpstream final : StreamUpstream<std::invoke_result_t<Map&, T>, E> {
    using U = std::invoke_result_t<Map&, T>;

    MappedUpstream(BasicStream<T, E> source, Map map) : source(std::move(source)), map(std::move(map)) {}

    std::optional<U> next() override { return mapped(source.next()); }
    std::optional<U> next(std::stop_token stop) override { return mapped(source.next(std::move(stop))); }
    std::optional<U> next(std::chrono::nanoseconds timeout) override { return mapped(source.next(timeout)); }
    std::deque<U> takeReady() override {
        std::deque<U> all;
        for (T& element : source.takeReady()) all.push_back(map(std::move(element)));
        return all;
    }
    void whenReady(std::function<void()> wake) override { source.whenReady(std::move(wake)); }
    bool ended() const override { return source.ended(); }
    std::optional<E> error() const override { return source.error(); }

    std::optional<U> mapped(std::optional<T> element) {
        if (!element) return std::nullopt;
        return map(std::move(*element));
    }

    BasicStream<T, E> source;
    Map map;
};

struct StreamAccess {
    template <class T, class E>
    static BasicStream<T, E> make(std::shared_ptr<StreamUpstream<T, E>> upstream) {
        return BasicStream<T, E>(std::move(upstream));
    }
};

}  // namespace detail

// The elements of `source`, each passed through `map` on the consumer's thread as the consumer
// takes it: no thread of its own relays them. The mapped stream ends when and as `source` ends,
// and its waits are those of `source`. `map` is called once per element, in order, by whichever
// thread calls next() or takeReady(); the mapped stream has one consumer, like every stream.
template <class T, class E, class Map>
BasicStream<std::invoke_result_t<Map&, T>, E> mapStream(BasicStream<T, E> source, Map map) {
    using U = std::invoke_result_t<Map&, T>;
    return detail::StreamAccess::make<U, E>(
        std::make_shared<detail::MappedUpstream<T, E, Map>>(std::move(source), std::move(map)));
}

}  // namespace corvane
