#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CloudStatusProvider.h"
#include "platform/ObserverList.h"

namespace pimo::platform {

// A cloud drive for tests. A file can be made "not downloaded": only its placeholder (".<name>.icloud"
// in the same folder) is on disk and its values say so, until completeDownload writes the contents,
// removes the placeholder, marks the file current and tells the observers of that path. Values can
// also be set directly; paths it was never told about read like local files.
class FakeCloudStatusProvider final : public CloudStatusProvider {
public:
    void addNotDownloaded(const std::filesystem::path& file, std::string contents);
    // Returns false when `file` has no download pending.
    bool completeDownload(const std::filesystem::path& file);
    void setValues(const std::filesystem::path& path, CloudItemValues values);

    // Every startDownloading call so far, in order, with the path exactly as passed.
    std::vector<std::filesystem::path> downloadRequests() const;

    std::optional<CloudItemValues> values(const std::filesystem::path& path) const override;
    void startDownloading(const std::filesystem::path& path) override;
    Subscription observe(const std::filesystem::path& path, std::function<void()> onUpdate) override;

private:
    struct Item {
        CloudItemValues values;
        std::optional<std::string> pendingContents;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Item> items_;
    std::vector<std::filesystem::path> requests_;
    ObserverList<const std::string&> observers_;
};

}  // namespace pimo::platform
