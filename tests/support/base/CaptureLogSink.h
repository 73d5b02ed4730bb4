#pragma once

#include <mutex>
#include <string_view>
#include <vector>

#include "corvane/base/Logger.h"

namespace corvane {

// Keeps every record in memory, for tests that check what was logged.
class CaptureLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;
    std::vector<LogRecord> records() const;
    bool contains(std::string_view messagePart) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

}  // namespace corvane
