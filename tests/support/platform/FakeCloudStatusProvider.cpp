#include "tests/support/platform/FakeCloudStatusProvider.h"

#include "platform/AtomicWrite.h"
#include "platform/LocalCloudStatusProvider.h"
#include "platform/Path.h"

namespace pimo::platform {

namespace {

std::string keyOf(const std::filesystem::path& path) { return standardizedPath(path).string(); }

std::filesystem::path placeholderOf(const std::filesystem::path& file) {
    return file.parent_path() / ("." + file.filename().string() + ".icloud");
}

}  // namespace

void FakeCloudStatusProvider::addNotDownloaded(const std::filesystem::path& file, std::string contents) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    (void)writeFileAtomically(placeholderOf(file), "");
    std::lock_guard guard(mutex_);
    items_[keyOf(file)] = Item{{true, UbiquitousItemDownloadingStatus::notDownloaded, false}, std::move(contents)};
}

bool FakeCloudStatusProvider::completeDownload(const std::filesystem::path& file) {
    const std::string key = keyOf(file);
    {
        std::lock_guard guard(mutex_);
        auto it = items_.find(key);
        if (it == items_.end() || !it->second.pendingContents) return false;
        if (!writeFileAtomically(file, *it->second.pendingContents)) return false;
        std::error_code ec;
        std::filesystem::remove(placeholderOf(file), ec);
        it->second = Item{{true, UbiquitousItemDownloadingStatus::current, false}, std::nullopt};
    }
    observers_.notify(key);
    return true;
}

void FakeCloudStatusProvider::setValues(const std::filesystem::path& path, CloudItemValues values) {
    const std::string key = keyOf(path);
    {
        std::lock_guard guard(mutex_);
        items_[key].values = values;
    }
    observers_.notify(key);
}

std::vector<std::filesystem::path> FakeCloudStatusProvider::downloadRequests() const {
    std::lock_guard guard(mutex_);
    return requests_;
}

std::optional<CloudItemValues> FakeCloudStatusProvider::values(const std::filesystem::path& path) const {
    {
        std::lock_guard guard(mutex_);
        if (auto it = items_.find(keyOf(path)); it != items_.end()) return it->second.values;
    }
    return LocalCloudStatusProvider().values(path);
}

void FakeCloudStatusProvider::startDownloading(const std::filesystem::path& path) {
    std::lock_guard guard(mutex_);
    requests_.push_back(path);
}

Subscription FakeCloudStatusProvider::observe(const std::filesystem::path& path, std::function<void()> onUpdate) {
    return observers_.add([key = keyOf(path), onUpdate = std::move(onUpdate)](const std::string& changed) {
        if (changed == key) onUpdate();
    });
}

}  // namespace pimo::platform
