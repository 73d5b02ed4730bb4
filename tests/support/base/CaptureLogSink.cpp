#include "tests/support/base/CaptureLogSink.h"

#include <algorithm>

#include "corvane/base/Text.h"

namespace corvane {

void CaptureLogSink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> CaptureLogSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

bool CaptureLogSink::contains(std::string_view part) const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(),
                       [&](const LogRecord& r) { return text::contains(r.message, part); });
}

void CaptureLogSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace corvane
