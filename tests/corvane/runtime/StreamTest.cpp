#include "corvane/runtime/ErrorStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "corvane/base/DetachedTask.h"
#include "corvane/runtime/LLMStreamChunk.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 5s;  // generous upper bound for every wait; a bug fails instead of hanging

template <class T>
std::vector<T> drain(Stream<T>& stream) {
    std::vector<T> items;
    while (auto item = stream.next(kBound)) items.push_back(*item);
    EXPECT_TRUE(stream.ended()) << "the stream did not end in time";
    return items;
}

}  // namespace

TEST(StreamTest, DeliversInOrderAcrossThreadsAndEndsNormally) {
    auto [producer, stream] = makeStream<int>();
    std::thread feeder([p = producer] {
        for (int i = 0; i < 1000; ++i) p.yield(i);
        p.finish();
    });
    auto items = drain(stream);
    feeder.join();
    ASSERT_EQ(items.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(items[i], i);
    EXPECT_FALSE(stream.error());
    EXPECT_FALSE(stream.next().has_value());  // stays ended
}

TEST(StreamTest, ErrorEndComesAfterTheBufferedElements) {
    auto [producer, stream] = makeStream<std::string>();
    producer.yield("a");
    producer.yield("b");
    producer.finish(AgentError::cancelled());
    EXPECT_FALSE(stream.ended());  // elements still buffered
    EXPECT_EQ(drain(stream), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(stream.error());
    EXPECT_EQ(*stream.error(), Error(AgentError::cancelled()));
}

TEST(StreamTest, OnlyTheFirstEndCountsAndLateElementsAreIgnored) {
    auto [producer, stream] = makeStream<int>();
    producer.yield(1);
    producer.finish(LLMClientError::invalidResponse());
    producer.finish();
    producer.finish(AgentError::cancelled());
    producer.yield(2);
    EXPECT_EQ(drain(stream), std::vector<int>{1});
    EXPECT_EQ(*stream.error(), Error(LLMClientError::invalidResponse()));
}

TEST(StreamTest, DroppingEveryProducerCopyUnfinishedEndsWithAnError) {
    auto [producer, stream] = makeStream<int>();
    {
        auto copy = producer;
        producer = makeStream<int>().first;  // the original handle now feeds another stream
        copy.yield(7);
    }
    EXPECT_EQ(drain(stream), std::vector<int>{7});
    ASSERT_TRUE(stream.error());
    EXPECT_TRUE(stream.error()->is<OtherError>());
}

TEST(StreamTest, AFinishedProducerDroppedLaterKeepsTheNormalEnd) {
    auto stream = [] {
        auto [producer, s] = makeStream<int>();
        producer.finish();
        return s;
    }();
    EXPECT_TRUE(stream.ended());
    EXPECT_FALSE(stream.error());
}

TEST(StreamTest, DroppingTheConsumerStopsNothingAndNeverBlocksTheProducer) {
    auto [producer, stream] = makeStream<std::vector<char>>();
    { auto dropped = std::move(stream); }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    spawnDetached("stream-test", [p = producer, finished] {
        for (int i = 0; i < 10000; ++i) p.yield(std::vector<char>(64));
        p.finish();
        *finished = true;
    });
    ASSERT_TRUE(waitForDetachedTasks(kBound));
    EXPECT_TRUE(*finished);
}

TEST(StreamTest, BoundedWaitsReturnWithoutEndingTheStream) {
    auto [producer, stream] = makeStream<int>();
    EXPECT_FALSE(stream.next(10ms).has_value());
    EXPECT_FALSE(stream.ended());

    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    EXPECT_FALSE(stream.next(stop.get_token()).has_value());
    stopper.join();
    EXPECT_FALSE(stream.ended());

    producer.yield(3);
    EXPECT_EQ(stream.next(stop.get_token()), 3);  // a stop already requested still takes a ready element
}

TEST(StreamTest, BlockedConsumerWakesForConcurrentProducers) {
    auto [producer, stream] = makeStream<int>();
    constexpr int kThreads = 4, kEach = 250;
    std::latch start(kThreads);
    std::vector<std::thread> feeders;
    for (int t = 0; t < kThreads; ++t) {
        feeders.emplace_back([&start, p = producer, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) p.yield(t * kEach + i);
        });
    }
    std::thread closer([&feeders, p = producer] {
        for (auto& f : feeders) f.join();
        p.finish();
    });
    producer = makeStream<int>().first;
    auto items = drain(stream);
    closer.join();
    EXPECT_EQ(items.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_FALSE(stream.error());
}

namespace {

// Fills a run stream to its capacity, then yields `more` elements and ends with `end` on a thread of
// its own, which stays waiting for room until the test lets it go on.
std::future<void> overfill(const StreamProducer<int>& producer, int more, std::optional<Error> end = std::nullopt) {
    for (int i = 0; i < static_cast<int>(runStreamCapacity); ++i) producer.yield(i);
    return std::async(std::launch::async, [producer, more, end] {
        for (int i = 0; i < more; ++i) producer.yield(static_cast<int>(runStreamCapacity) + i);
        end ? producer.finish(*end) : producer.finish();
    });
}

}  // namespace

// A run stream holds its producer back once runStreamCapacity elements wait, and lets it go on as
// the consumer takes them: a fast producer never queues more than that.
TEST(StreamTest, ARunStreamHoldsItsProducerBackWhileFull) {
    auto [producer, stream] = makeRunStream<int>(std::stop_token());
    auto feeder = overfill(producer, 500);

    EXPECT_EQ(feeder.wait_for(50ms), std::future_status::timeout) << "the producer did not wait";
    const auto items = drain(stream);
    EXPECT_EQ(feeder.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(items.size(), runStreamCapacity + 500);
    for (std::size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i], static_cast<int>(i));
    EXPECT_FALSE(stream.error());
}

// Text counts as well: behind a chunk that holds runStreamTextBytes or more (which passes alone),
// even a short one waits.
TEST(StreamTest, ARunStreamAlsoBoundsTheTextItHolds) {
    auto [producer, stream] = makeRunStream<LLMStreamChunk>(std::stop_token());
    producer.yield(LLMStreamChunk::content(std::string(runStreamTextBytes, 'x')));
    auto feeder = std::async(std::launch::async, [p = producer] {
        p.yield(LLMStreamChunk::content("y"));
        p.finish();
    });

    EXPECT_EQ(feeder.wait_for(50ms), std::future_status::timeout) << "the producer did not wait";
    EXPECT_EQ(stream.next(kBound), LLMStreamChunk::content(std::string(runStreamTextBytes, 'x')));
    EXPECT_EQ(drain(stream), std::vector<LLMStreamChunk>{LLMStreamChunk::content("y")});
    EXPECT_EQ(feeder.wait_for(kBound), std::future_status::ready);
}

// A producer waiting for room goes on when its consumer goes away (what it yields is discarded from
// then on) and when the run is cancelled: from then on it never waits, so its end reaches the
// consumer behind at most the elements that already waited.
TEST(StreamTest, AFullRunStreamLetsItsProducerGoWhenTheConsumerLeavesOrTheRunStops) {
    {
        auto [producer, stream] = makeRunStream<int>(std::stop_token());
        auto feeder = overfill(producer, 1000);
        EXPECT_EQ(feeder.wait_for(20ms), std::future_status::timeout);
        { auto gone = std::move(stream); }
        EXPECT_EQ(feeder.wait_for(kBound), std::future_status::ready) << "the consumer went away";
    }
    std::stop_source run;
    auto [producer, stream] = makeRunStream<int>(run.get_token());
    auto feeder = overfill(producer, 3, Error(AgentError::cancelled()));
    EXPECT_EQ(feeder.wait_for(20ms), std::future_status::timeout);
    run.request_stop();
    EXPECT_EQ(feeder.wait_for(kBound), std::future_status::ready) << "the run was cancelled";
    EXPECT_EQ(drain(stream).size(), runStreamCapacity + 3);
    EXPECT_EQ(stream.error(), Error(AgentError::cancelled()));
}

// A mapped stream maps each element on the thread that takes it, in order, and ends as its source
// does; its bounded waits are the source's.
TEST(StreamTest, AMappedStreamMapsOnTheConsumersThreadAndEndsAsItsSource) {
    auto [producer, source] = makeStream<int>();
    std::vector<std::thread::id> mappedOn;
    auto mapped = mapStream(source, [&](int value) {
        mappedOn.push_back(std::this_thread::get_id());
        return std::to_string(value * 2);
    });
    EXPECT_FALSE(mapped.next(1ms).has_value());
    EXPECT_FALSE(mapped.ended()) << "a wait that gave up ends nothing";

    std::thread feeder([p = producer] {
        for (int i = 0; i < 100; ++i) p.yield(i);
        p.finish(AgentError::cancelled());
    });
    const auto items = drain(mapped);
    feeder.join();
    ASSERT_EQ(items.size(), 100u);
    EXPECT_EQ(items[0], "0");
    EXPECT_EQ(items[99], "198");
    EXPECT_EQ(mappedOn, std::vector<std::thread::id>(100, std::this_thread::get_id()));
    ASSERT_TRUE(mapped.error());
    EXPECT_EQ(*mapped.error(), Error(AgentError::cancelled()));

    std::stop_source stop;
    auto [quiet, quietSource] = makeStream<int>();
    auto waiting = mapStream(quietSource, [](int value) { return value; });
    stop.request_stop();
    EXPECT_FALSE(waiting.next(stop.get_token()).has_value());
    EXPECT_FALSE(waiting.ended());
}

TEST(DetachedTaskTest, TracksLiveTasksAndSurvivesEscapingExceptions) {
    std::latch release(1);
    spawnDetached("blocked", [&release] { release.wait(); });
    spawnDetached("throws", [] { throw std::runtime_error("boom"); });
    EXPECT_FALSE(waitForDetachedTasks(20ms));
    EXPECT_GE(liveDetachedTaskCount(), 1u);
    release.count_down();
    EXPECT_TRUE(waitForDetachedTasks(kBound));
    EXPECT_EQ(liveDetachedTaskCount(), 0u);
}
