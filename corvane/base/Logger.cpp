/*
 * Sends log records to a process-wide list of sinks. Logger::log filters by the shared minimum
 * level, sanitizes and masks the message, then hands the record to a copy of the sink list taken
 * under the registry mutex. The registry is created on first use and starts with one
 * StderrLogSink. It reads its starting level from the environment once.
 */
#include "corvane/base/Logger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvane/base/Clock.h"
#include "corvane/base/Redaction.h"
#include "corvane/base/Text.h"

namespace corvane {
namespace {

struct SinkRegistry {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks{std::make_shared<StderrLogSink>()};
    // Atomic, so isEnabled and setMinimumLevel need no lock. It is stored as an int so that the
    // enum order Debug < Info < Default < Error < Fault compares directly.
    std::atomic<int> minimumLevel{initialLevel()};

    static int initialLevel() {
        const char* env = std::getenv("PIMO_LOG_LEVEL");
        bool debug = env && std::string_view(env) == "debug";
        return static_cast<int>(debug ? LogLevel::Debug : LogLevel::Info);
    }
};

// Never destroyed: detached threads may still log while the process exits.
SinkRegistry& registry() {
    static auto* r = new SinkRegistry();
    return *r;
}

// Standard syslog severities: Debug 7, Info 6, Default 5 (notice), Error 3, Fault 2 (crit); a
// value outside the enum falls back to notice.
int syslogPriority(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return 7;
        case LogLevel::Info: return 6;
        case LogLevel::Default: return 5;
        case LogLevel::Error: return 3;
        case LogLevel::Fault: return 2;
    }
    return 5;
}

}  // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Default: return "default";
        case LogLevel::Error: return "error";
        case LogLevel::Fault: return "fault";
    }
    return "default";
}

void StderrLogSink::write(const LogRecord& r) {
    // Read once, at the first record this sink writes.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    std::string line;
    if (journal) line += "<" + std::to_string(syslogPriority(r.level)) + ">";
    line += r.subsystem + " [" + r.category + "] " + std::string(logLevelName(r.level)) + ": " + r.message + "\n";
    // The whole line goes to stdio in a single call, so records from concurrent threads are not
    // mixed inside one line.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool Logger::isEnabled(LogLevel level) const { return static_cast<int>(level) >= registry().minimumLevel.load(); }

std::string Logger::privateValue(std::string_view value) const {
    return std::string(isEnabled(LogLevel::Debug) ? value : kPrivate);
}

void Logger::log(LogLevel level, std::string_view message) const {
    // A disabled level returns before any sanitizing or masking work, costing only one atomic
    // load.
    if (!isEnabled(level)) return;
    // Every record is masked here, once, whoever wrote it: a key in a message never reaches a sink.
    LogRecord record{subsystem_, category_, level, CorvaneLogger::redactLogMessage(text::sanitizeUtf8(message)),
                     SystemClock::shared().now()};
    std::vector<std::shared_ptr<LogSink>> sinks;
    {
        std::lock_guard lock(registry().mutex);
        // The sinks are written outside the lock, from the copied list. A slow sink therefore does
        // not block addSink or removeSink, and a sink just removed may still receive a record that
        // was already in flight.
        sinks = registry().sinks;
    }
    for (auto& sink : sinks) sink->write(record);
}

void Logger::addSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(registry().mutex);
    registry().sinks.push_back(std::move(sink));
}

void Logger::removeSink(const std::shared_ptr<LogSink>& sink) {
    std::lock_guard lock(registry().mutex);
    auto& v = registry().sinks;
    v.erase(std::remove(v.begin(), v.end(), sink), v.end());
}

void Logger::setMinimumLevel(LogLevel level) { registry().minimumLevel.store(static_cast<int>(level)); }

}  // namespace corvane
