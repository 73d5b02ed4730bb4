#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/Error.h"
#include "platform/SecretStore.h"

namespace pimo::platform {

// A keyring held in memory, for tests. A failure can be switched on to play a keyring that does
// not answer: every call then returns that error and changes nothing. Lookups are counted, since
// each one on the desktop keyring is a round trip that may take seconds.
class InMemorySecretStore final : public SecretStore {
public:
    Expected<std::optional<std::string>> lookup(const SecretKey& key) override;
    Expected<void> store(const SecretKey& key, std::string_view label, std::string_view secret) override;
    Expected<void> remove(const SecretKey& key) override;

    void failEveryCall(std::optional<Error> failure);
    // How many lookups were asked for so far, failed ones included.
    std::size_t lookupCount() const;

    struct Item {
        std::string label;
        std::string secret;
    };
    // Every item, by service and account.
    std::map<std::pair<std::string, std::string>, Item> items() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Item> items_;
    std::optional<Error> failure_;
    std::size_t lookups_ = 0;
};

}  // namespace pimo::platform
