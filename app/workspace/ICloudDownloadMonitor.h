#pragma once

#include <QObject>
#include <filesystem>
#include <set>

namespace pimo::platform {
class CloudMetadataQuery;
}

namespace pimo {

// The cloud items that are not on this machine yet or are being downloaded, as a metadata query of
// the sync service last reported them. Nothing in the application gives it a query or starts one:
// downloads are awaited file by file instead. Main thread.
class ICloudDownloadMonitor final : public QObject {
    Q_OBJECT

public:
    explicit ICloudDownloadMonitor(QObject* parent = nullptr);

    const std::set<std::filesystem::path>& downloadingItems() const { return downloadingItems_; }
    platform::CloudMetadataQuery* query() const { return query_; }
    // The query whose results are read; it must outlive its use here.
    void setQuery(platform::CloudMetadataQuery* query) { query_ = query; }

    // Rebuilds the set from the query's results, with the query's updates held meanwhile; without
    // a query nothing happens. Results without a path or a status are left out, and so are items
    // that are downloaded and not downloading.
    void queryDidUpdate();

Q_SIGNALS:
    void downloadingItemsChanged();

private:
    platform::CloudMetadataQuery* query_ = nullptr;
    std::set<std::filesystem::path> downloadingItems_;
};

}  // namespace pimo
