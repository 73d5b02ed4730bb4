#include "corvane/base/Logger.h"

#include <gtest/gtest.h>

#include "corvane/base/Clock.h"
#include "tests/support/base/CaptureLogSink.h"

using namespace corvane;

TEST(LoggerTest, SinksReceiveRecordsAtOrAboveTheMinimumLevel) {
    auto sink = std::make_shared<CaptureLogSink>();
    Logger::addSink(sink);
    Logger log("com.kestrow.corvane", "loop");
    Logger::setMinimumLevel(LogLevel::Info);
    log.debug("hidden");
    log.info("shown");
    log.error("bad \xff byte");
    Logger::setMinimumLevel(LogLevel::Debug);
    log.debug("now shown");
    Logger::removeSink(sink);
    Logger::setMinimumLevel(LogLevel::Info);
    log.info("after removal");

    auto records = sink->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].subsystem, "com.kestrow.corvane");
    EXPECT_EQ(records[0].category, "loop");
    EXPECT_EQ(records[1].level, LogLevel::Error);
    EXPECT_EQ(records[1].message, "bad \uFFFD byte");
    EXPECT_TRUE(sink->contains("now shown"));
    EXPECT_FALSE(sink->contains("hidden"));
}

// Whoever writes a line, a key in it never reaches a sink.
TEST(LoggerTest, EveryRecordReachesTheSinksWithItsSecretsMasked) {
    auto sink = std::make_shared<CaptureLogSink>();
    Logger::addSink(sink);
    Logger("com.kestrow.pimo", "app").error(R"(echo: Bearer abc.def sk-abcdefgh12345678 {"api_key":"k\"1"})");
    Logger::removeSink(sink);

    const auto records = sink->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, R"(echo: Bearer **** sk-**** {"api_key":"****"})");
}
