/*
 * Maps each vendor to its keyring accounts under kService and keeps a mutex-guarded cache of
 * profile lookups per vendor. Saves and deletes erase the vendor's cache entry under the lock
 * before they write to the keyring. Legacy key reads and deletes bypass the cache.
 */
#include "app/agent/vendor/LLMProfileKeychain.h"

#include "corvane/base/Text.h"

namespace pimo {

namespace {

platform::SecretKey profileKey(LLMVendor vendor) {
    return {std::string(LLMProfileKeychain::kService), "profile." + std::string(rawValue(vendor))};
}

platform::SecretKey legacyKey(LLMVendor vendor) {
    return {std::string(LLMProfileKeychain::kService), "apiKey." + std::string(rawValue(vendor))};
}

}  // namespace

platform::Expected<std::optional<LLMProviderProfile>> LLMProfileKeychain::readProfile(LLMVendor vendor) const {
    // The lock is held across the lookup, so that concurrent readers ask the keyring once.
    std::lock_guard lock(cacheMutex_);
    // A cached nothing (no item, or data that is not a profile) is returned too, so an absent
    // profile is looked up once. A lookup error returns before anything is cached.
    if (const auto cached = profiles_.find(vendor); cached != profiles_.end()) return cached->second;
    auto data = secrets_.lookup(profileKey(vendor));
    if (!data) return data.error();
    std::optional<LLMProviderProfile> profile;
    if (data.value()) profile = LLMProviderProfile::fromJSON(*data.value());
    if (profile) profile = profile->trimmed();
    profiles_[vendor] = profile;
    return profile;
}

platform::Expected<void> LLMProfileKeychain::saveProfile(const LLMProviderProfile& profile, LLMVendor vendor) {
    const LLMProviderProfile trimmed = profile.trimmed();
    // A profile that trims to empty is deleted instead of stored.
    if (trimmed.isEmpty()) return deleteProfile(vendor);
    const auto key = profileKey(vendor);
    std::lock_guard lock(cacheMutex_);
    profiles_.erase(vendor);  // also when the write fails: the keyring may have taken it all the same
    // The item's label is "Pimo " followed by the account, as in "Pimo profile.<vendor>".
    return secrets_.store(key, "Pimo " + key.account, trimmed.toJSON());
}

platform::Expected<void> LLMProfileKeychain::deleteProfile(LLMVendor vendor) {
    std::lock_guard lock(cacheMutex_);
    profiles_.erase(vendor);
    return secrets_.remove(profileKey(vendor));
}

platform::Expected<std::optional<std::string>> LLMProfileKeychain::readLegacyAPIKey(LLMVendor vendor) const {
    auto data = secrets_.lookup(legacyKey(vendor));
    if (!data) return data.error();
    // Absent data and data that is not valid UTF-8 both read as no key, unlike a keyring error.
    if (!data.value() || !corvane::text::isValidUtf8(*data.value())) return std::optional<std::string>();
    return std::optional<std::string>(corvane::text::trimWhitespaceAndNewlines(*data.value()));
}

platform::Expected<void> LLMProfileKeychain::deleteLegacyAPIKey(LLMVendor vendor) {
    return secrets_.remove(legacyKey(vendor));
}

}  // namespace pimo
