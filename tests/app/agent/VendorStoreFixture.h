#pragma once

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/LLMConfigurationStore.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStoreError.h"
#include "tests/support/platform/InMemorySecretStore.h"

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

// A configuration store on an in-memory keyring and defaults, with its own notification centre
// whose posts are recorded, names and objects.
class VendorStoreFixture : public ::testing::Test {
protected:
    VendorStoreFixture() {
        for (const char* name : {"llmConfigDidChange", "pimoHomeFeedShouldRebuild"}) {
            subscriptions.push_back(center.addObserver(name, [this](const platform::Notification& n) {
                posted.push_back(n.name);
                postedObjects.push_back(n.object);
            }));
        }
    }

    // The JSON of the vendor's item under the store's service and `account`, or nothing.
    std::optional<std::string> item(const std::string& account) const {
        const auto items = secrets.items();
        const auto found = items.find({"com.quorvel.llm", account});
        if (found == items.end()) return std::nullopt;
        return found->second.secret;
    }
    void putItem(const std::string& account, const std::string& secret) {
        ASSERT_TRUE(secrets.store({"com.quorvel.llm", account}, "test", secret));
    }
    std::vector<std::string> accounts() const {
        std::vector<std::string> names;
        for (const auto& [key, value] : secrets.items()) names.push_back(key.first + "/" + key.second);
        return names;
    }

    platform::InMemorySecretStore secrets;
    platform::DefaultsStore defaults;
    platform::NotificationCenter center;
    LLMConfigurationStore store{secrets, defaults, center};
    std::vector<std::string> posted;
    std::vector<std::any> postedObjects;
    std::vector<platform::Subscription> subscriptions;
};

}  // namespace pimo::testing
