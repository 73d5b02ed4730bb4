#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pimo {

// Keeps download requests to the cloud drive from repeating for the same file: a request for a
// path (compared standardised) that was last requested less than 1.25 seconds ago is dropped. The
// table of last request times is emptied entirely once it holds more than 400 paths.
class DownloadRequestThrottle {
public:
    static constexpr double kMinimumIntervalSeconds = 1.25;
    static constexpr std::size_t kMaximumEntries = 400;

    // `uptime`: a monotonic clock in seconds.
    explicit DownloadRequestThrottle(std::function<double()> uptime);

    // Runs `send` unless throttled. `send` runs under the table's lock, so requests are serialised.
    void request(const std::filesystem::path& url, const std::function<void()>& send);

    std::size_t entryCount() const;

private:
    std::function<double()> uptime_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, double> lastRequest_;
};

}  // namespace pimo
