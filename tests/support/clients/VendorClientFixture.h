#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "corvane/base/DetachedTask.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/clients/LoopbackSseServer.h"
#include "tests/support/clients/RecordingSleeper.h"

namespace corvane::testing {

// What the tests of the request path and of each vendor client work against: the loopback
// server, a sleeper that records the retry waits instead of spending them, and the captured logs.
// Every request task has ended before the next test starts.
class VendorClientFixture : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(waitForDetachedTasks(std::chrono::seconds(5))); }

    // Whether this exact line was logged in the "llm" category.
    bool logged(const std::string& line) const {
        const auto llm = logs.messages("llm");
        return std::find(llm.begin(), llm.end(), line) != llm.end();
    }

    LoopbackSseServer server;
    RecordingSleeper sleeper;
    LogCapture logs;
};

}  // namespace corvane::testing
