#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Expected.h"

namespace pimo::platform {

// Where one secret lives: the service it belongs to and the account that names it. Both are
// attributes of the stored item, so a store can find it again and replace it.
struct SecretKey {
    std::string service;
    std::string account;

    bool operator==(const SecretKey&) const = default;
};

// The user's keyring, for the few secrets the application keeps (API keys). There is no clear-text
// fallback anywhere: when the keyring cannot be reached, every call fails with an Error whose
// description tells the user what to do, and nothing is written elsewhere.
//
// Every call returns within the store's deadline, also when the keyring would wait for the user
// (a locked keyring opens an unlock prompt). Safe to use from several threads.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret's bytes; nothing when no item has this key.
    virtual Expected<std::optional<std::string>> lookup(const SecretKey& key) = 0;
    // Creates the item, or replaces the secret of the item with this key, in one step: a failure
    // leaves the earlier secret in place. `label` is what keyring managers show for the item.
    virtual Expected<void> store(const SecretKey& key, std::string_view label, std::string_view secret) = 0;
    // Removes the item; a key without an item is a success.
    virtual Expected<void> remove(const SecretKey& key) = 0;
};

}  // namespace pimo::platform
