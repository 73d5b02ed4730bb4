#include "platform/FileCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace pimo::platform;
using namespace std::chrono_literals;

namespace {

// Runs `work` on its own thread and reports whether it finished in time, so a deadlock fails the
// test instead of hanging it. A timed-out thread is left behind; the test has failed by then.
bool finishesWithin(std::chrono::seconds limit, std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    auto done = task.get_future();
    std::thread(std::move(task)).detach();
    return done.wait_for(limit) == std::future_status::ready;
}

}  // namespace

TEST(FileCoordinatorTest, WritersExcludeEveryoneAndMovesInOppositeDirectionsNeverDeadlock) {
    FileCoordinator coordinator;
    // Plain, unsynchronised data: only the coordinator keeps these accesses apart, so a gap in the
    // exclusion shows up as a wrong total, a torn pair, or a ThreadSanitizer report.
    long counter = 0;
    long pairA = 0;
    long pairB = 0;
    std::atomic<int> tornReads{0};

    ASSERT_TRUE(finishesWithin(60s, [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    auto access = coordinator.coordinateWriting("/w/Daily/today.md");
                    ++counter;
                }
            });
            threads.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    auto access = coordinator.coordinateReading("/w/./Daily//today.md");
                    (void)counter;
                }
            });
            threads.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i) {
                    auto access = t % 2 ? coordinator.coordinateMoving("/w/a.md", "/w/b.md")
                                        : coordinator.coordinateMoving("/w/b.md", "/w/a.md");
                    ++pairA;
                    ++pairB;
                }
            });
            threads.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    auto a = coordinator.coordinateReading("/w/a.md");
                    auto b = coordinator.coordinateReading("/w/b.md");
                    if (pairA != pairB) ++tornReads;
                }
            });
            threads.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    auto access = coordinator.coordinateWriting("/w/a.md");
                    --pairA;
                    ++pairA;
                }
            });
        }
        for (auto& thread : threads) thread.join();
    })) << "the coordinator deadlocked";

    EXPECT_EQ(counter, 4 * 500);
    EXPECT_EQ(pairA, 4 * 500);
    EXPECT_EQ(pairB, 4 * 500);
    EXPECT_EQ(tornReads, 0);
    EXPECT_EQ(coordinator.trackedPathCount(), 0u);
}

TEST(FileCoordinatorTest, SpellingsOfOnePathShareOneLock) {
    FileCoordinator coordinator;
    std::atomic<bool> secondWriterIn{false};
    std::thread second;
    {
        auto first = coordinator.coordinateWriting("/w/notes/plan.md");
        second = std::thread([&] {
            auto access = coordinator.coordinateWriting("/w/notes/../notes/./plan.md/");
            secondWriterIn = true;
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(secondWriterIn) << "two writers of the same file ran at once";
    }
    second.join();
    EXPECT_TRUE(secondWriterIn);
}

TEST(FileCoordinatorTest, ReadersShareAndAMoveOntoItselfLocksOnce) {
    FileCoordinator coordinator;
    ASSERT_TRUE(finishesWithin(10s, [&] {
        auto first = coordinator.coordinateReading("/w/a.md");
        auto second = coordinator.coordinateReading("/w/a.md");
        EXPECT_EQ(coordinator.trackedPathCount(), 1u);
        auto self = coordinator.coordinateMoving("/w/x.md", "/w/./x.md");
    })) << "readers blocked each other, or a move onto the same path locked it twice";
    EXPECT_EQ(coordinator.trackedPathCount(), 0u);
}
