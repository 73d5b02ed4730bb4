#pragma once

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/vendor/LLMConfigurationStore.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "tests/support/platform/InMemorySecretStore.h"

namespace pimo::testing {

// A vendor configuration store on an in-memory keyring and defaults, with its own notification
// centre. What it posts there is recorded in order, names and objects: llmConfigDidChange (object:
// the provider configuration) and pimoHomeFeedShouldRebuild (no object).
struct RecordingVendorStore {
    RecordingVendorStore() {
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
