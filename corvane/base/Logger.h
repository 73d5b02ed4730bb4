#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/Date.h"

namespace corvane {

enum class LogLevel { Debug, Info, Default, Error, Fault };

std::string_view logLevelName(LogLevel level);

struct LogRecord {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::Default;
    std::string message;  // always valid UTF-8
    Date time;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

// Writes one line per record to stderr. Under systemd (JOURNAL_STREAM set) each line carries a
// "<N>" syslog priority prefix, which journald turns into the record's priority.
class StderrLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;
};

// A logger for one subsystem and category ("com.kestrow.corvane" / "loop"). Cheap to copy; every
// record goes to the process-wide sinks with its secrets masked (CorvaneLogger::redactLogMessage). The
// messages are formatted by the caller.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    bool isEnabled(LogLevel level) const;
    void log(LogLevel level, std::string_view message) const;
    void debug(std::string_view message) const { log(LogLevel::Debug, message); }
    void info(std::string_view message) const { log(LogLevel::Info, message); }
    void notice(std::string_view message) const { log(LogLevel::Default, message); }
    void error(std::string_view message) const { log(LogLevel::Error, message); }
    void fault(std::string_view message) const { log(LogLevel::Fault, message); }

    // A value of a message that the log keeps private (a path, a file name, an extract of what a
    // user or a program wrote): as it is while debug records are kept, "<private>" otherwise.
    std::string privateValue(std::string_view value) const;
    static constexpr std::string_view kPrivate = "<private>";

    // The process-wide sinks. At start there is one StderrLogSink; the lowest recorded level is
    // Info, or Debug when PIMO_LOG_LEVEL=debug.
    static void addSink(std::shared_ptr<LogSink> sink);
    static void removeSink(const std::shared_ptr<LogSink>& sink);
    static void setMinimumLevel(LogLevel level);

private:
    std::string subsystem_;
    std::string category_;
};

}  // namespace corvane
