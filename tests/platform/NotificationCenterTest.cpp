#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/platform/ManualMainThreadExecutor.h"

using namespace pimo::platform;

TEST(NotificationCenterTest, DeliversByNameUntilTheObservationEnds) {
    NotificationCenter center;
    std::vector<std::string> seen;
    auto subscription = center.addObserver("llmConfigDidChange", [&](const Notification& n) {
        seen.push_back(n.name + ":" + std::any_cast<std::string>(n.object));
    });
    center.post({"llmConfigDidChange", std::string("deepseek"), {}});
    center.post({"pimoHomeFeedShouldRebuild", {}, {}});
    EXPECT_EQ(seen, std::vector<std::string>{"llmConfigDidChange:deepseek"});

    subscription.cancel();
    center.post({"llmConfigDidChange", std::string("qwen"), {}});
    EXPECT_EQ(seen.size(), 1u);
}

TEST(NotificationCenterTest, QueuedObserversRunOnTheirQueueAndNotAfterTheyStopObserving) {
    NotificationCenter center;
    ManualMainThreadExecutor main;
    std::vector<std::string> bodies;
    auto subscription = center.addObserver(
        "pimoCurrentDocumentDidUpdate",
        [&](const Notification& n) { bodies.push_back(std::any_cast<std::string>(n.userInfo.at("newBody"))); }, &main);

    std::thread poster([&] { center.post({"pimoCurrentDocumentDidUpdate", {}, {{"newBody", std::string("正文")}}}); });
    poster.join();
    EXPECT_TRUE(bodies.empty());
    EXPECT_EQ(main.runPending(), 1u);
    EXPECT_EQ(bodies, std::vector<std::string>{"正文"});

    center.post({"pimoCurrentDocumentDidUpdate", {}, {{"newBody", std::string("late")}}});
    subscription.cancel();
    main.runPending();
    EXPECT_EQ(bodies.size(), 1u);
}
