#include "app/workspace/DownloadRequestThrottle.h"

#include "platform/Path.h"

namespace pimo {

DownloadRequestThrottle::DownloadRequestThrottle(std::function<double()> uptime) : uptime_(std::move(uptime)) {}

void DownloadRequestThrottle::request(const std::filesystem::path& url, const std::function<void()>& send) {
    const std::string key = platform::standardizedPath(url).string();
    if (key.empty()) return;
    const double now = uptime_();

    std::lock_guard guard(mutex_);
    if (auto it = lastRequest_.find(key); it != lastRequest_.end() && now - it->second < kMinimumIntervalSeconds) {
        return;
    }
    lastRequest_[key] = now;
    if (lastRequest_.size() > kMaximumEntries) lastRequest_.clear();
    send();
}

std::size_t DownloadRequestThrottle::entryCount() const {
    std::lock_guard guard(mutex_);
    return lastRequest_.size();
}

}  // namespace pimo
