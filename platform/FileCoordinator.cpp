#include "platform/FileCoordinator.h"

#include <algorithm>

#include "corvane/base/StandardizedPath.h"

namespace pimo::platform {

namespace {

std::string keyOf(const std::filesystem::path& path) { return corvane::standardizedPath(path.native()); }

}  // namespace

FileCoordinator::Access::Access(Access&& other) noexcept : owner_(other.owner_), held_(std::move(other.held_)) {
    other.held_.clear();
}

FileCoordinator::Access::~Access() {
    if (!held_.empty()) owner_->release(held_);
}

FileCoordinator::Access FileCoordinator::coordinateReading(const std::filesystem::path& path) {
    return acquire({{keyOf(path), false}});
}

FileCoordinator::Access FileCoordinator::coordinateWriting(const std::filesystem::path& path) {
    return acquire({{keyOf(path), true}});
}

FileCoordinator::Access FileCoordinator::coordinateMoving(const std::filesystem::path& source,
                                                          const std::filesystem::path& destination) {
    std::vector<Access::Held> wanted{{keyOf(source), true}, {keyOf(destination), true}};
    std::sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    if (wanted[0].key == wanted[1].key) wanted.pop_back();
    return acquire(std::move(wanted));
}

std::size_t FileCoordinator::trackedPathCount() const {
    std::size_t count = 0;
    for (const Table& table : tables_) {
        std::lock_guard guard(table.mutex);
        count += table.entries.size();
    }
    return count;
}

FileCoordinator::Table& FileCoordinator::tableOf(const std::string& key) {
    return tables_[std::hash<std::string>{}(key) % tables_.size()];
}

FileCoordinator::Access FileCoordinator::acquire(std::vector<Access::Held> wanted) {
    for (auto& item : wanted) {
        Entry& entry = enter(item.key);  // counted as a user before waiting, so it cannot vanish
        if (item.exclusive) {
            entry.lock.lock();
        } else {
            entry.lock.lock_shared();
        }
        item.entry = &entry;
    }
    return Access(*this, std::move(wanted));
}

FileCoordinator::Entry& FileCoordinator::enter(const std::string& key) {
    Table& table = tableOf(key);
    std::lock_guard guard(table.mutex);
    auto& slot = table.entries[key];
    if (!slot) slot = std::make_unique<Entry>();
    ++slot->users;
    return *slot;
}

void FileCoordinator::leave(const std::string& key) {
    Table& table = tableOf(key);
    std::lock_guard guard(table.mutex);
    const auto it = table.entries.find(key);
    if (--it->second->users == 0) table.entries.erase(it);
}

void FileCoordinator::release(const std::vector<Access::Held>& held) {
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        Entry* entry = it->entry;
        if (it->exclusive) {
            entry->lock.unlock();
        } else {
            entry->lock.unlock_shared();
        }
        leave(it->key);
    }
}

}  // namespace pimo::platform
