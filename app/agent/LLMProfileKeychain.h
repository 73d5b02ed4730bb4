#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/agent/LLMProviderProfile.h"
#include "app/agent/LLMVendor.h"
#include "platform/Expected.h"
#include "platform/SecretStore.h"

namespace pimo {

// The vendor items in the user's keyring, all under the service "com.quorvel.llm": the account
// "profile.<vendor>" holds the vendor's profile as JSON, and the older account "apiKey.<vendor>"
// a bare API key, which only the storage migrations read and delete.
//
// Every operation returns the keyring's Error when the keyring could not be asked, so callers can
// tell "nothing stored" from "cannot tell".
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
};

}  // namespace pimo
