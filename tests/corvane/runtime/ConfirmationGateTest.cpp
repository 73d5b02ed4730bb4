/*
 * Tests the confirmation gate, which queues requests for user consent and lets only the head of
 * the queue be pending. Observers hear of a request when it reaches the head, and get an empty
 * notice after a resolve. Answers come through resolve, either for whatever is pending or for a
 * given request id. A requester's stop token withdraws its own request, and a closed gate declines
 * without asking. GateHarness issues asks whose answers are collected later, and records notices
 * and answers as strings.
 */
#include "corvane/runtime/ConfirmationGate.h"

#include <gtest/gtest.h>

#include <atomic>

#include "corvane/base/Regex.h"
#include "tests/corvane/runtime/GateHarness.h"

using namespace corvane;
using Events = std::vector<std::string>;

class ConfirmationGateTest : public ::testing::Test {
protected:
    ConfirmationGate gate;
    GateHarness harness;  // destroyed first: withdraws what still waits
};

TEST_F(ConfirmationGateTest, ResolveWithNothingPendingOnlyTellsObservers) {
    gate.addObserver(harness.observer());
    // Resolving with nothing pending still sends the empty notice, but it stores no answer for a
    // later request.
    gate.resolve(true);
    EXPECT_EQ(harness.events(), Events{"none"});

    auto a = harness.ask(gate, "a");
    ASSERT_TRUE(harness.waitForEvents(2));
    gate.resolve(false);
    EXPECT_EQ(harness.answer(a), false);  // the earlier resolve approved nothing in advance
    // The empty notice comes before the requester's answer line.
    EXPECT_EQ(harness.events(), (Events{"none", "show:a", "none", "answer:a=false"}));
}

TEST_F(ConfirmationGateTest, RequestCarriesItsFieldsAndAFreshId) {
    std::vector<ConfirmationGate::Request> seen;
    gate.addObserver([&](const auto& r) {
        if (r) seen.push_back(*r);
    });
    auto a = harness.ask(gate, "icloud_file");
    // Waits until the request is queued, so the resolve below has something to answer.
    ASSERT_TRUE(GateHarness::waitUntilQueued(gate, 1));
    ASSERT_EQ(GateHarness::pendingTool(gate), "icloud_file");
    gate.resolve(true);
    EXPECT_EQ(harness.answer(a), true);
    auto b = harness.ask(gate, "icloud_file");
    ASSERT_TRUE(GateHarness::waitUntilQueued(gate, 1));
    gate.resolve(true);
    EXPECT_EQ(harness.answer(b), true);

    ASSERT_EQ(seen.size(), 2u);
    // Fields arrive as the request gave them. The id is a fresh uppercase version-4 UUID, and the
    // two requests get different ids.
    EXPECT_EQ(seen[0].message, "message icloud_file");
    EXPECT_EQ(seen[0].title, "title");
    EXPECT_EQ(seen[0].confirmActionLabel, "confirm");
    EXPECT_TRUE(seen[0].isDestructive);
    auto uuid = Regex::compile("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    ASSERT_TRUE(uuid);
    EXPECT_TRUE(uuid->fullMatch(seen[0].id));
    EXPECT_NE(seen[0].id, seen[1].id);
    EXPECT_FALSE(gate.pending());
}

// Two tool calls of one answer both want consent (say two deletions): the second waits its turn
// instead of declining the first, which the user was never asked about.
TEST_F(ConfirmationGateTest, ConcurrentRequestsAreAskedOneAfterTheOther) {
    gate.addObserver(harness.observer());
    auto first = harness.ask(gate, "delete-a");
    ASSERT_TRUE(harness.waitForEvents(1));
    auto second = harness.ask(gate, "delete-b");
    ASSERT_TRUE(GateHarness::waitUntilQueued(gate, 2));
    // Only the head is pending; the queued request is neither pending nor announced.
    EXPECT_EQ(GateHarness::pendingTool(gate), "delete-a");
    EXPECT_EQ(harness.events(), Events{"show:delete-a"});  // the queued one is not shown yet

    gate.resolve(true);
    EXPECT_EQ(harness.answer(first), true);
    ASSERT_TRUE(harness.waitForEvents(3));
    auto afterFirst = harness.events();
    // After the first answer, its answer line and the second request's show line can arrive in
    // either order, so that tail is sorted.
    std::sort(afterFirst.begin() + 1, afterFirst.end());
    EXPECT_EQ(afterFirst, (Events{"show:delete-a", "answer:delete-a=true", "show:delete-b"}));
    EXPECT_EQ(GateHarness::pendingTool(gate), "delete-b");

    gate.resolve(false);
    EXPECT_EQ(harness.answer(second), false);
    auto all = harness.events();
    // The last resolve sends the empty notice, and the answer line follows it.
    EXPECT_EQ(Events(all.end() - 2, all.end()), (Events{"none", "answer:delete-b=false"}));
    EXPECT_EQ(gate.waitingCount(), 0u);
}

TEST_F(ConfirmationGateTest, ManyConcurrentRequestsEachGetExactlyOneAnswer) {
    std::atomic<int> shown{0};
    gate.addObserver([&](const auto& r) {
        if (r) ++shown;
    });
    std::vector<size_t> asks;
    for (int i = 0; i < 8; ++i) asks.push_back(harness.ask(gate, "t" + std::to_string(i)));
    ASSERT_TRUE(GateHarness::waitUntilQueued(gate, 8));
    // Eight resolves alternate true and false, and each answers exactly one request, so four
    // requests are approved.
    for (int i = 0; i < 8; ++i) gate.resolve(i % 2 == 0);
    int approved = 0;
    for (auto index : asks) {
        auto answer = harness.answer(index);
        ASSERT_TRUE(answer);
        approved += *answer;
    }
    EXPECT_EQ(approved, 4);
    EXPECT_GE(shown, 7);  // every queued request after the first was announced by a resolve
}

TEST_F(ConfirmationGateTest, ObserversAreNotToldAboutTheirPastAndCanBeRemoved) {
    auto a = harness.ask(gate, "a");
    ASSERT_TRUE(GateHarness::waitUntilQueued(gate, 1));
    // addObserver returns the id that removeObserver takes.
    auto id = gate.addObserver(harness.observer());
    EXPECT_TRUE(harness.events().empty());  // pending already, but not announced to a late observer
    gate.resolve(true);
    EXPECT_EQ(harness.answer(a), true);
    ASSERT_TRUE(harness.waitForEvents(2));
    EXPECT_EQ(harness.events()[0], "none");

    gate.removeObserver(id);
    // A second removal and an id that was never returned are accepted without error, and the
    // resolve after them reaches no observer, so the event count stays at 2.
    gate.removeObserver(id);
    gate.removeObserver("never-returned");
    gate.resolve(false);
    EXPECT_EQ(harness.events().size(), 2u);
}

TEST_F(ConfirmationGateTest, AnObserverMayAnswerFromItsCallback) {
    gate.addObserver([this](const auto& r) {
        // The observer answers from inside its own notification, and each request gets the answer
        // decided by its tool name.
        if (r) gate.resolve(r->toolName == "allowed");
    });
    auto allowed = harness.ask(gate, "allowed");
    EXPECT_EQ(harness.answer(allowed), true);
    auto refused = harness.ask(gate, "refused");
    EXPECT_EQ(harness.answer(refused), false);
}

TEST_F(ConfirmationGateTest, AStoppedWaitWithdrawsOnlyItsOwnRequest) {
    gate.addObserver(harness.observer());
    std::stop_source stopA, stopB;
    auto a = harness.ask(gate, "a", stopA.get_token());
    ASSERT_TRUE(harness.waitForEvents(1));
    auto b = harness.ask(gate, "b", stopB.get_token());
    auto c = harness.ask(gate, "c");
    ASSERT_TRUE(GateHarness::waitUntilQueued(gate, 3));

    stopB.request_stop();  // queued behind the head: leaves quietly
    EXPECT_EQ(harness.answer(b), false);
    EXPECT_EQ(GateHarness::pendingTool(gate), "a");

    stopA.request_stop();  // the head: the next one is announced
    EXPECT_EQ(harness.answer(a), false);
    ASSERT_TRUE(harness.waitForEvents(4));
    EXPECT_EQ(GateHarness::pendingTool(gate), "c");
    gate.resolve(true);
    EXPECT_EQ(harness.answer(c), true);
    auto events = harness.events();
    // The withdrawn b was never announced. c is announced once, when a left the head.
    EXPECT_EQ(std::count(events.begin(), events.end(), "show:b"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "show:c"), 1);

    std::stop_source already;
    already.request_stop();
    // A token already stopped declines the request at once, with no queuing and no announcement.
    EXPECT_FALSE(gate.request("late", "m", "t", "l", false, already.get_token()));
    events = harness.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "show:late"), 0);
}

// A dialog shows one request; answered after that request was withdrawn and the next one shown,
// its answer must not reach the next one.
TEST_F(ConfirmationGateTest, AnAnswerByIdReachesOnlyTheRequestShownWithIt) {
    std::stop_source stopA;
    auto a = harness.ask(gate, "delete-a", stopA.get_token());
    ASSERT_TRUE(GateHarness::waitUntilQueued(gate, 1));
    // The id is taken from the pending request, as a dialog would take it.
    const auto shown = gate.pending();
    ASSERT_TRUE(shown);
    const std::string shownId = shown->id;
    auto b = harness.ask(gate, "delete-b");
    ASSERT_TRUE(GateHarness::waitUntilQueued(gate, 2));

    stopA.request_stop();
    EXPECT_EQ(harness.answer(a), false);
    ASSERT_EQ(gate.waitingCount(), 1u);
    EXPECT_FALSE(gate.resolve(shownId, true)) << "the late answer of the withdrawn request";
    const auto next = gate.pending();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->toolName, "delete-b");

    // Answering with the current id returns true and reaches b.
    EXPECT_TRUE(gate.resolve(next->id, false));
    EXPECT_EQ(harness.answer(b), false);
    EXPECT_FALSE(gate.resolve(shownId, true)) << "nothing waits";
}

TEST(ConfirmationGateClosedTest, AClosedGateDeclinesWithoutAsking) {
    std::stop_source closed;
    // A gate built with a stop token counts as closed once that token stops: requests are declined
    // and observers are never called.
    ConfirmationGate gate(closed.get_token());
    int calls = 0;
    gate.addObserver([&](const auto&) { ++calls; });
    closed.request_stop();
    EXPECT_FALSE(gate.request("x", "m", "t", "l", false));
    EXPECT_EQ(calls, 0);
}
