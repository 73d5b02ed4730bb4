#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/SecretStore.h"
#include "platform/SecretStoreError.h"
#include "tests/support/agent/RecordingVendorStore.h"

namespace pimo::testing {

// A keyring that answers reads and removals but fails every write, as a keyring that cannot take
// a new item does: a save must then leave what was stored before.
class WriteFailingSecretStore final : public platform::SecretStore {
public:
    explicit WriteFailingSecretStore(platform::SecretStore& inner) : inner_(inner) {}
    platform::Expected<std::optional<std::string>> lookup(const platform::SecretKey& key) override {
        return inner_.lookup(key);
    }
    platform::Expected<void> store(const platform::SecretKey&, std::string_view, std::string_view) override {
        return platform::secret_store_error::makeFailed("write refused");
    }
    platform::Expected<void> remove(const platform::SecretKey& key) override { return inner_.remove(key); }

private:
    platform::SecretStore& inner_;
};

// A test on a recording vendor store.
class VendorStoreFixture : public ::testing::Test, protected RecordingVendorStore {};

}  // namespace pimo::testing
