#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/Subscription.h"

namespace pimo::platform {

// Where a cloud-synced item stands on this machine.
enum class UbiquitousItemDownloadingStatus { notDownloaded, downloaded, current };

// The cloud state of one item, as a sync service reports it.
struct CloudItemValues {
    bool isUbiquitousItem = false;
    std::optional<UbiquitousItemDownloadingStatus> downloadingStatus;
    std::optional<bool> isDownloading;
};

// Tells which workspace files live in a cloud drive and whether their contents are on this machine,
// asks for downloads and reports changes. The Linux default (LocalCloudStatusProvider) finds every
// file local: the sync clients of this platform keep whole files on disk.
class CloudStatusProvider {
public:
    virtual ~CloudStatusProvider() = default;

    // Nothing when the values cannot be read, for example because nothing exists at `path`.
    virtual std::optional<CloudItemValues> values(const std::filesystem::path& path) const = 0;
    // The values of an item the caller knows is there (it holds it open), which a provider may
    // answer without looking for it again.
    virtual std::optional<CloudItemValues> valuesOfExistingItem(const std::filesystem::path& path) const {
        return values(path);
    }
    // Asks for the item's contents to be brought to this machine. Never fails; nothing is reported.
    virtual void startDownloading(const std::filesystem::path& path) = 0;
    // Calls `onUpdate`, on any thread, whenever the state of the item at `path` may have changed,
    // until the subscription ends. The provider must outlive the call.
    virtual Subscription observe(const std::filesystem::path& path, std::function<void()> onUpdate) = 0;
};

}  // namespace pimo::platform
