#include "corvane/base/StreamDelivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 10s;  // generous upper bound for every wait; a bug fails instead of hanging

using Producer = BasicStreamProducer<int, std::string>;
using IntStream = BasicStream<int, std::string>;

std::pair<Producer, IntStream> makeIntStream(std::size_t elements = unboundedStreamCapacity,
                                             std::stop_token wake = {}) {
    return makeBasicStream<int, std::string>("dropped", StreamCapacity<int>{elements}, std::move(wake));
}

// The consumer's thread: the test's own, running what was posted to it when the test says so.
class ConsumerThread {
public:
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            posted_.notify_all();
        };
    }

    // Runs posted tasks here, in order, until `done` holds; false when none came within the bound.
    bool runUntil(const std::function<bool()>& done) {
        while (!done()) {
            if (!runOne()) return false;
        }
        return true;
    }

    // Waits for a posted task and runs it; false when none came within the bound.
    bool runOne() {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_for(lock, kBound, [&] { return !tasks_.empty(); })) return false;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        return true;
    }

    bool idle() {
        std::lock_guard lock(mutex_);
        return tasks_.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

// What a consumer was handed, each call checked to come on the consumer's thread.
struct Received {
    std::vector<int> elements;
    std::vector<std::optional<std::string>> ends;
    bool offThread = false;

    StreamConsumer<int, std::string> consumer(ConsumerThread& thread) {
        const auto id = std::this_thread::get_id();
        return {thread.poster(),
                [this, id](int element) {
                    offThread |= std::this_thread::get_id() != id;
                    elements.push_back(element);
                },
                [this, id](std::optional<std::string> error) {
                    offThread |= std::this_thread::get_id() != id;
                    ends.push_back(std::move(error));
                }};
    }
};

std::vector<int> upTo(int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(i);
    return values;
}

}  // namespace

// Every element reaches the consumer on its own thread, in order, and then the end, once: whether the
// stream is bounded or not, ends normally, with an error or by losing its producer, and whether it
// ended before its delivery began.
TEST(StreamDeliveryTest, DeliversEveryElementInOrderThenTheEndOnceOnTheConsumersThread) {
    enum class End { normal, error, producerDropped };
    struct Case {
        const char* name;
        std::size_t capacity;
        End end;
        bool endedFirst;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"unbounded, normal end", unboundedStreamCapacity, End::normal, false, std::nullopt},
        {"bounded, normal end", 4, End::normal, false, std::nullopt},
        {"bounded, error", 4, End::error, false, "failed"},
        {"unbounded, producer dropped", unboundedStreamCapacity, End::producerDropped, false, "dropped"},
        {"ended before the delivery", unboundedStreamCapacity, End::error, true, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsumerThread thread;
        Received received;
        auto [producer, stream] = makeIntStream(c.capacity);
        const int count = c.endedFirst ? 50 : 2000;
        auto feed = [count, end = c.end](Producer p) {
            for (int i = 0; i < count; ++i) p.yield(i);
            if (end == End::normal) p.finish();
            if (end == End::error) p.finish("failed");
        };
        std::future<void> feeder;
        if (c.endedFirst) {
            feed(std::move(producer));
        } else {
            feeder = std::async(std::launch::async, feed, std::move(producer));
        }
        auto owner = std::make_shared<int>(0);
        deliverStream(std::move(stream), owner, received.consumer(thread));

        ASSERT_TRUE(thread.runUntil([&] { return !received.ends.empty(); }));
        if (feeder.valid()) feeder.get();
        while (!thread.idle()) thread.runOne();
        EXPECT_EQ(received.elements, upTo(count));
        ASSERT_EQ(received.ends.size(), 1u);
        EXPECT_EQ(received.ends.front(), c.expected);
        EXPECT_FALSE(received.offThread);
    }
}

// A mapped stream is mapped by the task that takes its elements, on the consumer's thread.
TEST(StreamDeliveryTest, AMappedStreamIsMappedOnTheConsumersThread) {
    ConsumerThread thread;
    auto [producer, source] = makeIntStream();
    std::vector<std::thread::id> mappedOn;
    std::vector<std::string> texts;
    std::optional<std::optional<std::string>> end;
    auto mapped = mapStream(std::move(source), [&](int value) {
        mappedOn.push_back(std::this_thread::get_id());
        return std::to_string(value);
    });
    auto owner = std::make_shared<int>(0);
    deliverStream(std::move(mapped), owner,
                  StreamConsumer<std::string, std::string>{thread.poster(),
                                                           [&](std::string text) { texts.push_back(std::move(text)); },
                                                           [&](std::optional<std::string> error) { end = error; }});
    std::thread feeder([p = producer] {
        for (int i = 0; i < 100; ++i) p.yield(i);
        p.finish();
    });
    ASSERT_TRUE(thread.runUntil([&] { return end.has_value(); }));
    feeder.join();
    ASSERT_EQ(texts.size(), 100u);
    EXPECT_EQ(texts.back(), "99");
    EXPECT_EQ(mappedOn, std::vector<std::thread::id>(100, std::this_thread::get_id()));
    EXPECT_EQ(*end, std::nullopt);
}

// A bounded stream holds its producer back until a posted task has taken what waits; a stopped run
// (the stream's wake token) goes on without its consumer, whose tasks then get every element and the
// end.
TEST(StreamDeliveryTest, ABoundedStreamHoldsItsProducerUntilATaskTakesWhatWaits) {
    constexpr std::size_t kCapacity = 4;
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "running");
        std::stop_source run;
        ConsumerThread thread;
        Received received;
        auto [producer, stream] = makeIntStream(kCapacity, run.get_token());
        auto owner = std::make_shared<int>(0);
        deliverStream(std::move(stream), owner, received.consumer(thread));
        auto feeder = std::async(std::launch::async, [p = std::move(producer)] {
            for (int i = 0; i < 100; ++i) p.yield(i);
            p.finish("stopped");
        });

        EXPECT_EQ(feeder.wait_for(50ms), std::future_status::timeout) << "the producer did not wait";
        EXPECT_TRUE(received.elements.empty()) << "nothing is handed over outside a posted task";
        if (stopped) {
            run.request_stop();
            EXPECT_EQ(feeder.wait_for(kBound), std::future_status::ready) << "a stopped run waits no more";
        }
        ASSERT_TRUE(thread.runUntil([&] { return !received.ends.empty(); }));
        EXPECT_EQ(feeder.wait_for(kBound), std::future_status::ready);
        EXPECT_EQ(received.elements, upTo(100));
        EXPECT_EQ(received.ends, (std::vector<std::optional<std::string>>{"stopped"}));
    }
}

// Once the consumer is gone, its next task hands over nothing more and lets the stream go: a producer
// held back by a full bounded stream goes on, and the end is never delivered.
TEST(StreamDeliveryTest, AGoneConsumerGetsNothingMoreAndNoLongerHoldsTheProducerBack) {
    ConsumerThread thread;
    Received received;
    auto owner = std::make_shared<int>(0);
    auto [producer, stream] = makeIntStream(2);
    StreamConsumer<int, std::string> consumer = received.consumer(thread);
    consumer.element = [&, keep = consumer.element](int element) {
        keep(element);
        if (element == 10) owner.reset();
    };
    deliverStream(std::move(stream), owner, std::move(consumer));
    auto feeder = std::async(std::launch::async, [p = std::move(producer)] {
        for (int i = 0; i < 1000; ++i) p.yield(i);
        p.finish();
    });

    ASSERT_TRUE(thread.runUntil([&] { return !owner; }));
    EXPECT_EQ(feeder.wait_for(kBound), std::future_status::ready) << "the producer still waits for a gone consumer";
    while (!thread.idle()) thread.runOne();
    EXPECT_EQ(received.elements, upTo(11)) << "elements taken with the last one shown were dropped";
    EXPECT_TRUE(received.ends.empty());
}

// Each batch a task takes makes room for a whole bound again, whether the stream is bounded by its
// elements or by the bytes they weigh: a task runs only once the producer has filled the bound and
// waits, and then takes exactly a bound's worth.
TEST(StreamDeliveryTest, EachTakenBatchLetsTheProducerFillTheBoundAgain) {
    constexpr int kBatch = 4, kBatches = 10, kCount = kBatch * kBatches;
    constexpr std::size_t kWeight = 10;
    const struct {
        const char* name;
        StreamCapacity<int> capacity;
    } cases[] = {
        {"elements", {kBatch}},
        {"bytes", {unboundedStreamCapacity, kBatch * kWeight, [](const int&) { return kWeight; }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source run;  // ends every wait of the producer once the case is over
        ConsumerThread thread;
        Received received;
        auto [producer, stream] = makeBasicStream<int, std::string>("dropped", c.capacity, run.get_token());
        auto owner = std::make_shared<int>(0);
        deliverStream(std::move(stream), owner, received.consumer(thread));
        std::mutex mutex;
        std::condition_variable progressed;
        int yielded = 0;
        auto feeder = std::async(std::launch::async, [&, p = std::move(producer)] {
            for (int i = 0; i < kCount; ++i) {
                p.yield(i);
                std::lock_guard lock(mutex);
                ++yielded;
                progressed.notify_all();
            }
            p.finish();
        });

        std::vector<std::size_t> batches;
        const auto takeBatches = [&] {
            while (received.ends.empty()) {
                const int full = std::min(static_cast<int>(received.elements.size()) + kBatch, kCount);
                {
                    std::unique_lock lock(mutex);
                    ASSERT_TRUE(progressed.wait_for(lock, kBound, [&] { return yielded >= full; }))
                        << "the producer could not fill the bound after " << received.elements.size() << " were taken";
                }
                const auto before = received.elements.size();
                ASSERT_TRUE(thread.runOne());
                batches.push_back(received.elements.size() - before);
            }
        };
        takeBatches();
        run.request_stop();
        ASSERT_EQ(feeder.wait_for(kBound), std::future_status::ready);
        if (!batches.empty() && batches.back() == 0) batches.pop_back();  // the end came in a task of its own
        EXPECT_EQ(batches, std::vector<std::size_t>(kBatches, kBatch));
        EXPECT_EQ(received.elements, upTo(kCount));
    }
}
