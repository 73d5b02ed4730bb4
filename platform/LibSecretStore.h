#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/SecretStore.h"

namespace pimo::platform {

// The SecretStore on the desktop's Secret Service (GNOME keyring, KWallet, KeePassXC...) through
// libsecret, on the session bus under "org.freedesktop.secrets" (or $SECRET_SERVICE_BUS_NAME). An item's
// attributes are "service" and "account"; the service also names the item's schema. Items go to the default
// collection, and storing an item whose attributes match an existing one replaces that item's secret in
// place.
//
// The calls run on a worker thread of the store with libsecret's asynchronous API; the calling
// thread waits at most `deadline` and then cancels the request (which also dismisses an unlock
// prompt the keyring may have opened) and returns secret_store_error::timedOut.
class LibSecretStore final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds kDefaultDeadline{10000};

    explicit LibSecretStore(std::chrono::milliseconds deadline = kDefaultDeadline);
    ~LibSecretStore() override;
    LibSecretStore(const LibSecretStore&) = delete;
    LibSecretStore& operator=(const LibSecretStore&) = delete;

    Expected<std::optional<std::string>> lookup(const SecretKey& key) override;
    Expected<void> store(const SecretKey& key, std::string_view label, std::string_view secret) override;
    Expected<void> remove(const SecretKey& key) override;

private:
    struct Request;
    struct Worker;
    Expected<std::optional<std::string>> perform(std::shared_ptr<Request> request);

    std::chrono::milliseconds deadline_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace pimo::platform
