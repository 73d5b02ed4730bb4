#pragma once

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/vendor/LLMConfigurationStore.h"
#include "platform/DefaultsStore.h"
#include "tests/support/platform/InMemorySecretStore.h"

namespace pimo::testing {

// A vendor configuration store on an in-memory keyring and defaults. What it announces is recorded
// in order, names and objects: its configurationChanged signal (object: the provider configuration).
struct RecordingVendorStore {
    RecordingVendorStore() {
        QObject::connect(&store, &LLMConfigurationStore::configurationChanged,
                         [this](const corvane::LLMProviderConfig& provider) {
                             posted.push_back("configurationChanged");
                             postedObjects.push_back(provider);
                         });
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
    LLMConfigurationStore store{secrets, defaults};
    std::vector<std::string> posted;
    std::vector<std::any> postedObjects;
};

}  // namespace pimo::testing
