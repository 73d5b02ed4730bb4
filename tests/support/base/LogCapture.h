#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/base/CaptureLogSink.h"

// Records every log line, debug included, while it lives.
class LogCapture {
public:
    LogCapture() {
        corvane::Logger::addSink(sink_);
        corvane::Logger::setMinimumLevel(corvane::LogLevel::Debug);
    }
    ~LogCapture() {
        corvane::Logger::removeSink(sink_);
        corvane::Logger::setMinimumLevel(corvane::LogLevel::Info);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<corvane::LogRecord> records() const { return sink_->records(); }
    // The messages written in one category.
    std::vector<std::string> messages(const std::string& category) const {
        std::vector<std::string> out;
        for (const auto& r : sink_->records())
            if (r.category == category) out.push_back(r.message);
        return out;
    }

private:
    std::shared_ptr<corvane::CaptureLogSink> sink_ = std::make_shared<corvane::CaptureLogSink>();
};
