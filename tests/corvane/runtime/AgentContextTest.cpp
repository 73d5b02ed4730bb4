/*
 * Tests how an agent context ties cancellation to its own confirmation gate. Cancelling sets the
 * context's stop token and notifies gate observers with an empty request. It then declines every
 * request that is waiting and every request that arrives later. GateHarness issues asks whose
 * answers are collected later by index, and records observer notices and answers as strings such
 * as "show:a", "none" and "answer:a=false".
 */
#include "corvane/runtime/AgentContext.h"

#include <gtest/gtest.h>

#include "tests/corvane/runtime/GateHarness.h"

using namespace corvane;
using Events = std::vector<std::string>;

class AgentContextTest : public ::testing::Test {
protected:
    std::shared_ptr<AgentContext> context = std::make_shared<AgentContext>();
    GateHarness harness;
};

TEST_F(AgentContextTest, StartsUncancelledWithItsOwnEmptyGate) {
    EXPECT_FALSE(context->isCancelled());
    EXPECT_FALSE(context->cancellationToken().stop_requested());
    EXPECT_FALSE(context->confirmationGate().pending());
    AgentContext other;
    EXPECT_NE(&other.confirmationGate(), &context->confirmationGate());
    EXPECT_TRUE(context->metadata().empty());
}

TEST_F(AgentContextTest, CancelDeclinesEveryWaitingRequestAfterTellingObservers) {
    auto& gate = context->confirmationGate();
    gate.addObserver(harness.observer());
    auto a = harness.ask(gate, "a");
    ASSERT_TRUE(harness.waitForEvents(1));
    auto b = harness.ask(gate, "b");
    // The second request waits in the queue behind the first and is not shown, so the gate holds
    // two waiters when cancel runs.
    ASSERT_TRUE(GateHarness::waitUntilQueued(gate, 2));

    context->cancel();
    EXPECT_TRUE(context->isCancelled());
    EXPECT_TRUE(context->cancellationToken().stop_requested());
    EXPECT_EQ(harness.answer(a), false);
    EXPECT_EQ(harness.answer(b), false);
    auto events = harness.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1], "none");  // told once, before either requester resumed
    // The two requesters resume concurrently, so their answer lines can come in either order;
    // sorting that tail keeps the check deterministic.
    std::sort(events.begin() + 2, events.end());
    EXPECT_EQ(events, (Events{"show:a", "none", "answer:a=false", "answer:b=false"}));
}

TEST_F(AgentContextTest, CancellingTwiceChangesNothingButTellsObserversAgain) {
    context->confirmationGate().addObserver(harness.observer());
    context->cancel();
    context->cancel();
    EXPECT_TRUE(context->isCancelled());
    // Each cancel sends the empty notice again, even though the second one changes no state.
    EXPECT_EQ(harness.events(), (Events{"none", "none"}));
}

TEST_F(AgentContextTest, ARequestAfterCancellationIsDeclinedWithoutAskingAnyone) {
    context->confirmationGate().addObserver(harness.observer());
    context->cancel();
    auto late = harness.ask(context->confirmationGate(), "late");
    // Once cancelled, the gate declines a new request at once. Observers get no show notice for
    // it; only the harness's answer line appears.
    EXPECT_EQ(harness.answer(late), false);
    EXPECT_EQ(harness.events(), (Events{"none", "answer:late=false"}));
}

TEST_F(AgentContextTest, CancelRacingNewRequestsNeverLeavesOneWaiting) {
    auto& gate = context->confirmationGate();
    std::vector<size_t> asks;
    // Six asks race the cancel with no wait for queuing. Whether each one was queued before the
    // cancel or arrived after it, every answer is false and the gate is left with no waiter.
    for (int i = 0; i < 6; ++i) asks.push_back(harness.ask(gate, "t" + std::to_string(i)));
    context->cancel();
    for (auto index : asks) EXPECT_EQ(harness.answer(index), false);
    EXPECT_EQ(gate.waitingCount(), 0u);
}

TEST_F(AgentContextTest, MetadataIsKeptAndCopied) {
    // Metadata values are std::any, so a read must any_cast to the exact stored type: std::string
    // for the origin and int for the attempt count.
    AgentContext withData({{"origin", std::string("scheduler")}});
    withData.setMetadataValue("attempt", 2);
    auto copy = withData.metadata();
    EXPECT_EQ(std::any_cast<std::string>(copy.at("origin")), "scheduler");
    EXPECT_EQ(std::any_cast<int>(copy.at("attempt")), 2);
}
