#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/agent/vendor/DeepSeekThinkingSettings.h"
#include "app/agent/vendor/LLMProfileKeychain.h"

namespace pimo::platform {
class DefaultsStore;
}

namespace pimo {

// The two one-time moves of older vendor settings into the keyring profiles. Older layouts kept
// one flat key, model and base URL in the defaults, then a bare key per vendor in the keyring with
// models, base URLs and thinking switches in the defaults. Each migration runs once (a defaults
// flag records it) and removes the old keys and items it has taken over. Stored values always win
// over older ones, so running a migration again never changes what it already moved.
//
// A keyring that cannot be asked stops a migration before it removes anything it could not move:
// its flag stays unset and it runs again at the next read, so an older API key is never dropped
// while the keyring is away.
class VendorMigration {
public:
    static constexpr std::string_view kLegacyMigratedKey = "Pimo.LLMLegacyLLMMigratedV1";
    static constexpr std::string_view kGroupedStorageMigratedKey = "Pimo.LLMGroupedStorageMigratedV2";

    VendorMigration(LLMProfileKeychain& keychain, platform::DefaultsStore& defaults)
        : keychain_(keychain), defaults_(defaults) {}

    // Moves the flat API key into the current vendor's profile and the flat model and base URL to
    // the current vendor's own defaults keys, then removes the flat key. False while it could not
    // finish; the second migration must then wait, as it would remove the flat model and base URL
    // before this one has moved them.
    bool migrateLegacyKeysIfNeeded();
    // Fills every vendor's profile from its older key item and defaults keys, then removes them all.
    void migrateToGroupedStorageIfNeeded();

    // The older DeepSeek switch (true when unset) and effort ("max" only when exactly that).
    DeepSeekThinkingSettings legacyDeepSeekThinking() const;
    // The older Qwen switch (false when unset).
    bool legacyQwenThinkingEnabled() const;

private:
    // The trimmed text under `key`; nothing when absent, not a text or blank.
    std::optional<std::string> nonBlankText(std::string_view key) const;
    // Whether the vendor's profile was filled and stored (or had nothing to store).
    bool moveIntoProfile(LLMVendor vendor);

    LLMProfileKeychain& keychain_;
    platform::DefaultsStore& defaults_;
};

}  // namespace pimo
