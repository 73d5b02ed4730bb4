#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/agent/vendor/LLMProviderProfile.h"
#include "app/agent/vendor/LLMVendor.h"
#include "platform/Expected.h"
#include "platform/SecretStore.h"

namespace pimo {

// The vendor items in the user's keyring, all under the service "com.quorvel.llm": the account
// "profile.<vendor>" holds the vendor's profile as JSON, and the older account "apiKey.<vendor>"
// a bare API key, which only the storage migrations read and delete.
//
// Every operation returns the keyring's Error when the keyring could not be asked, so callers can
// tell "nothing stored" from "cannot tell".
//
// Profile reads go through a cache of what the keyring answered for each vendor: a lookup on the
// desktop keyring is a round trip that may take seconds, and the settings are read on every chat
// message and every showing. Every save and delete made here drops the vendor's entry, so a
// change made through this keychain is seen by the next read; a failed lookup is not kept. Items
// changed behind its back (another program, the user's keyring manager) are seen after the next
// change made here. Safe to call from any thread.
class LLMProfileKeychain {
public:
    static constexpr std::string_view kService = "com.quorvel.llm";

    explicit LLMProfileKeychain(platform::SecretStore& secrets) : secrets_(secrets) {}

    // The stored profile, trimmed; nothing when there is no item or its data is not a profile.
    platform::Expected<std::optional<LLMProviderProfile>> readProfile(LLMVendor vendor) const;
    // Stores the trimmed profile, replacing the vendor's item in one step, so a failure keeps the
    // profile stored before. An empty profile removes the item instead.
    platform::Expected<void> saveProfile(const LLMProviderProfile& profile, LLMVendor vendor);
    platform::Expected<void> deleteProfile(LLMVendor vendor);

    // The older item's key, trimmed (possibly empty); nothing when there is no item or its data is
    // not UTF-8.
    platform::Expected<std::optional<std::string>> readLegacyAPIKey(LLMVendor vendor) const;
    platform::Expected<void> deleteLegacyAPIKey(LLMVendor vendor);

private:
    platform::SecretStore& secrets_;
    mutable std::mutex cacheMutex_;
    mutable std::map<LLMVendor, std::optional<LLMProviderProfile>> profiles_;
};

}  // namespace pimo
