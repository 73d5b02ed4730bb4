#include "tests/support/platform/InMemorySecretStore.h"

namespace pimo::platform {

Expected<std::optional<std::string>> InMemorySecretStore::lookup(const SecretKey& key) {
    std::lock_guard lock(mutex_);
    ++lookups_;
    if (failure_) return *failure_;
    const auto found = items_.find({key.service, key.account});
    if (found == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second.secret);
}

Expected<void> InMemorySecretStore::store(const SecretKey& key, std::string_view label, std::string_view secret) {
    std::lock_guard lock(mutex_);
    if (failure_) return *failure_;
    items_[{key.service, key.account}] = Item{std::string(label), std::string(secret)};
    return {};
}

Expected<void> InMemorySecretStore::remove(const SecretKey& key) {
    std::lock_guard lock(mutex_);
    if (failure_) return *failure_;
    items_.erase({key.service, key.account});
    return {};
}

void InMemorySecretStore::failEveryCall(std::optional<Error> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

std::size_t InMemorySecretStore::lookupCount() const {
    std::lock_guard lock(mutex_);
    return lookups_;
}

std::map<std::pair<std::string, std::string>, InMemorySecretStore::Item> InMemorySecretStore::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

}  // namespace pimo::platform
