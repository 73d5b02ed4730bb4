#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/CloudStatusProvider.h"

namespace pimo::platform {

// A live search over the metadata of a cloud drive's items, as a sync service may offer one. No
// sync client of this platform offers it; the interface gives the download monitor its shape.
class CloudMetadataQuery {
public:
    // One result: the attributes a sync service reports, each absent when it was not given.
    struct Item {
        std::optional<std::string> path;
        std::optional<UbiquitousItemDownloadingStatus> downloadingStatus;
        std::optional<bool> isDownloading;
    };

    virtual ~CloudMetadataQuery() = default;

    // While updates are disabled the results stay as they are.
    virtual void disableUpdates() = 0;
    virtual void enableUpdates() = 0;
    // The current results in order; nothing for a result that is not an item's metadata.
    virtual std::vector<std::optional<Item>> results() const = 0;
};

}  // namespace pimo::platform
