#include "app/workspace/ICloudDownloadMonitor.h"

#include "platform/CloudMetadataQuery.h"

namespace pimo {

ICloudDownloadMonitor::ICloudDownloadMonitor(QObject* parent) : QObject(parent) {}

void ICloudDownloadMonitor::queryDidUpdate() {
    if (!query_) return;
    query_->disableUpdates();
    std::set<std::filesystem::path> downloading;
    for (const auto& item : query_->results()) {
        if (!item || !item->path || !item->downloadingStatus) continue;
        if (item->downloadingStatus == platform::UbiquitousItemDownloadingStatus::notDownloaded ||
            item->isDownloading.value_or(false)) {
            downloading.insert(*item->path);
        }
    }
    downloadingItems_ = std::move(downloading);
    Q_EMIT downloadingItemsChanged();
    query_->enableUpdates();
}

}  // namespace pimo
