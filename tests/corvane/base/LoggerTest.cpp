/*
 * Checks the logger's shared state. Sinks and the minimum level are set through static calls, so
 * they apply to every Logger. Records below the level never reach a sink, invalid UTF-8 arrives as
 * U+FFFD, and secrets are masked before any sink sees a line. Each test removes its sink when it
 * is done.
 */
#include "corvane/base/Logger.h"

#include <gtest/gtest.h>

#include "corvane/base/Clock.h"
#include "tests/support/base/CaptureLogSink.h"

using namespace corvane;

TEST(LoggerTest, SinksReceiveRecordsAtOrAboveTheMinimumLevel) {
    auto sink = std::make_shared<CaptureLogSink>();
    Logger::addSink(sink);
    Logger log("com.kestrow.corvane", "loop");
    // The level changes after the Logger exists and still governs its later calls, as the debug
    // lines before and after the change show.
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

// Whoever writes a line, a key in it never reaches a sink; what a line already shows masked (a
// curl dump's header keeps the token's last characters) stays as it is.
TEST(LoggerTest, EveryRecordReachesTheSinksWithItsSecretsMasked) {
    // The second line is already masked and must pass unchanged. The third shows a lowercase
    // scheme with extra spaces coming out as one canonical "Bearer ****".
    const std::pair<std::string, std::string> cases[] = {
        {R"(echo: Bearer abc.def sk-abcdefgh12345678 {"api_key":"k\"1"})",
         R"(echo: Bearer **** sk-**** {"api_key":"****"})"},
        {"-H 'Authorization: Bearer ****6789' \\", "-H 'Authorization: Bearer ****6789' \\"},
        {"retry: bearer    tok3n failed", "retry: Bearer **** failed"},
    };
    for (const auto& [written, logged] : cases) {
        auto sink = std::make_shared<CaptureLogSink>();
        Logger::addSink(sink);
        Logger("com.kestrow.pimo", "app").error(written);
        Logger::removeSink(sink);

        const auto records = sink->records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, logged);
    }
}
