#include "app/agent/TaskReminderCoordinator.h"

#include <gtest/gtest.h>

#include <thread>

// The coordinator only holds state; what matters is that each field can be set and read back.
TEST(TaskReminderCoordinatorTest, HoldsItsFourFieldsAndStartsIdle) {
    pimo::TaskReminderCoordinator coordinator;
    EXPECT_FALSE(coordinator.debounceTask);
    EXPECT_FALSE(coordinator.syncInFlight);
    EXPECT_FALSE(coordinator.needsFullScan);
    EXPECT_FALSE(coordinator.incrementalDocumentURL);

    bool ran = false;
    coordinator.debounceTask.emplace([&ran] { ran = true; });
    coordinator.syncInFlight = true;
    coordinator.needsFullScan = true;
    coordinator.incrementalDocumentURL = "/w/Daily/2026/12/2026-12-13.md";
    coordinator.debounceTask.reset();  // joins the task
    EXPECT_TRUE(ran);
    EXPECT_TRUE(coordinator.syncInFlight && coordinator.needsFullScan);
    EXPECT_EQ(coordinator.incrementalDocumentURL, std::filesystem::path("/w/Daily/2026/12/2026-12-13.md"));
}
