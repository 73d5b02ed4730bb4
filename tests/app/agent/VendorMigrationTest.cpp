/*
 * Checks the migration that moves LLM settings from two older layouts into one JSON profile item
 * per vendor in the keyring. The oldest layout uses flat defaults keys; the middle one uses
 * per-vendor key items plus per-vendor defaults keys. Each test seeds defaults and keyring items
 * through the recording fixture, then reads the current draft from the store, which runs the
 * migration. Results are checked as stored JSON text, leftover defaults keys and the two version
 * flags. The flags make each step run once; a step whose keyring write fails leaves its flag unset
 * and the older keys in place, so a later read retries.
 */
#include "app/agent/vendor/VendorMigration.h"

#include <gtest/gtest.h>

#include "tests/app/agent/VendorStoreFixture.h"

using namespace pimo;
using pimo::testing::VendorStoreFixture;

namespace {

class VendorMigrationTest : public VendorStoreFixture {
protected:
    // Comparing with true treats a missing flag as unset, so this holds only once both migrations
    // have finished.
    bool bothFlagsSet() const {
        return defaults.boolValue("Pimo.LLMLegacyLLMMigratedV1") == true &&
               defaults.boolValue("Pimo.LLMGroupedStorageMigratedV2") == true;
    }
    // Returns the given keys still present in defaults, in the order given. An empty result means
    // all of them were removed.
    std::vector<std::string> remainingKeys(std::initializer_list<const char*> keys) const {
        std::vector<std::string> remaining;
        for (const char* key : keys) {
            if (defaults.value(key)) remaining.emplace_back(key);
        }
        return remaining;
    }
};

// With no older data, a read still writes exactly two profiles, each with empty key, model and
// base URL and its default thinking settings.
TEST_F(VendorMigrationTest, AFreshInstallWritesExactlyTheDeepSeekAndQwenProfiles) {
    (void)store.currentDraft();
    EXPECT_TRUE(bothFlagsSet());
    EXPECT_EQ(accounts(),
              (std::vector<std::string>{"com.quorvel.llm/profile.deepseek", "com.quorvel.llm/profile.qwen"}));
    EXPECT_EQ(item("profile.deepseek"),
              R"({"apiKey":"","model":"","baseURL":"","deepSeekThinking":{"isEnabled":true,"effort":"high"}})");
    EXPECT_EQ(item("profile.qwen"), R"({"apiKey":"","model":"","baseURL":"","qwenThinking":{"isEnabled":false}})");
}

// Flat keys go to the profile of the vendor named by llm_provider, trimmed of surrounding spaces
// and newlines: " sk-ark \n" becomes "sk-ark". The flat and per-vendor keys are removed, but
// llm_provider stays because it still chooses the vendor.
TEST_F(VendorMigrationTest, TheOldestLayoutMovesIntoTheCurrentVendorsProfile) {
    defaults.set("llm_provider", std::string("ark"));
    defaults.set("llm_api_key", std::string(" sk-ark \n"));
    defaults.set("llm_model", std::string(" doubao-x "));
    const auto draft = store.currentDraft();
    EXPECT_EQ(draft.apiKey, "sk-ark");
    EXPECT_EQ(item("profile.ark"), R"({"apiKey":"sk-ark","model":"doubao-x","baseURL":""})");
    EXPECT_EQ(remainingKeys({"llm_api_key", "llm_model", "llm_base_url", "llm_model.ark", "llm_base_url.ark"}),
              std::vector<std::string>{});
    EXPECT_EQ(defaults.stringValue("llm_provider"), "ark");
    EXPECT_TRUE(bothFlagsSet());
}

// Without llm_provider, the flat key and base URL go to the same default profile a fresh install
// writes first, alongside its default thinking settings.
TEST_F(VendorMigrationTest, WithoutAChosenVendorTheOldestLayoutGoesToDeepSeek) {
    defaults.set("llm_api_key", std::string("sk-flat"));
    defaults.set("llm_base_url", std::string("https://relay.example/v1"));
    (void)store.currentDraft();
    EXPECT_EQ(
        item("profile.deepseek"),
        R"({"apiKey":"sk-flat","model":"","baseURL":"https://relay.example/v1","deepSeekThinking":{"isEnabled":true,"effort":"high"}})");
}

// Key items named apiKey.<vendor> and the defaults keys llm_model.<vendor> and
// llm_base_url.<vendor> merge into profile.<vendor>. A vendor with only a base URL still gets a
// profile. A vendor whose only key item is unreadable gets none.
TEST_F(VendorMigrationTest, TheMiddleLayoutMovesKeyItemsAndPerVendorKeys) {
    putItem("apiKey.openai", " sk-openai ");
    defaults.set("llm_model.openai", std::string("gpt-4o-mini"));
    defaults.set("llm_base_url.custom", std::string(" https://local.example/v1 "));
    putItem("apiKey.anthropic", "\xff\xfe");  // not UTF-8: read as nothing, removed all the same
    (void)store.currentDraft();
    EXPECT_EQ(item("profile.openai"), R"({"apiKey":"sk-openai","model":"gpt-4o-mini","baseURL":""})");
    EXPECT_EQ(item("profile.custom"), R"({"apiKey":"","model":"","baseURL":"https://local.example/v1"})");
    EXPECT_EQ(item("profile.anthropic"), std::nullopt);
    EXPECT_EQ(item("apiKey.openai"), std::nullopt);
    EXPECT_EQ(item("apiKey.anthropic"), std::nullopt);
    EXPECT_EQ(remainingKeys({"llm_model.openai", "llm_base_url.custom"}), std::vector<std::string>{});
}

// Fields already stored and non-empty win (apiKey, model). Older values only fill empty fields, as
// baseURL does here. A stored thinking setting beats the older switch, and every older key is
// removed either way.
TEST_F(VendorMigrationTest, StoredValuesWinOverOlderOnes) {
    putItem("profile.ark", R"({"apiKey":"sk-stored","model":"mine","baseURL":""})");
    putItem("apiKey.ark", "sk-older");
    defaults.set("llm_model.ark", std::string("theirs"));
    defaults.set("llm_base_url.ark", std::string("https://ark.example"));
    putItem("profile.deepseek",
            R"({"apiKey":"","model":"","baseURL":"","deepSeekThinking":{"isEnabled":false,"effort":"max"}})");
    defaults.set("llm_deepseek_thinking_enabled", true);
    (void)store.currentDraft();
    EXPECT_EQ(item("profile.ark"), R"({"apiKey":"sk-stored","model":"mine","baseURL":"https://ark.example"})");
    EXPECT_EQ(item("profile.deepseek"),
              R"({"apiKey":"","model":"","baseURL":"","deepSeekThinking":{"isEnabled":false,"effort":"max"}})");
    EXPECT_EQ(remainingKeys({"llm_model.ark", "llm_base_url.ark", "llm_deepseek_thinking_enabled"}),
              std::vector<std::string>{});
}

// Absent switches give thinking on with high effort, and Qwen off. Effort becomes max only for the
// exact text "max", so "MAX" and " max" fall back to high. A switch stored as a non-Boolean reads
// as off, which differs from an absent one.
TEST_F(VendorMigrationTest, OlderThinkingSwitches) {
    struct Case {
        std::optional<platform::DefaultsValue> deepSeekEnabled;
        std::optional<std::string> effort;
        std::optional<platform::DefaultsValue> qwenEnabled;
        DeepSeekThinkingSettings deepSeek;
        bool qwen;
    };
    using E = DeepSeekThinkingEffort;
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, {true, E::high}, false},
        {false, std::string("max"), true, {false, E::max}, true},
        {true, std::string("MAX"), false, {true, E::high}, false},
        {std::string("yes"), std::string(" max"), std::int64_t{1}, {false, E::high}, false},  // not Booleans
    };
    // Each case gets a fresh defaults store and keychain, so the older switches of one case cannot
    // leak into the next.
    for (const auto& c : cases) {
        platform::DefaultsStore older;
        if (c.deepSeekEnabled) older.set("llm_deepseek_thinking_enabled", *c.deepSeekEnabled);
        if (c.effort) older.set("llm_deepseek_thinking_effort", *c.effort);
        if (c.qwenEnabled) older.set("llm_qwen_thinking_enabled", *c.qwenEnabled);
        LLMProfileKeychain keychain(secrets);
        const VendorMigration migration(keychain, older);
        EXPECT_EQ(migration.legacyDeepSeekThinking(), c.deepSeek);
        EXPECT_EQ(migration.legacyQwenThinkingEnabled(), c.qwen);
    }
}

// The vendor's key item wins even when blank: "  " trims to an empty key, and the flat llm_api_key
// is still removed.
TEST_F(VendorMigrationTest, AKeyItemOfTheVendorWinsOverTheFlatKeyEvenWhenBlank) {
    putItem("apiKey.deepseek", "  ");
    defaults.set("llm_api_key", std::string("sk-flat"));
    (void)store.currentDraft();
    const auto deepSeek = store.loadProfile(LLMVendor::deepseek);
    ASSERT_TRUE(deepSeek);
    EXPECT_EQ(deepSeek->apiKey, "");
    EXPECT_FALSE(defaults.value("llm_api_key"));
}

// The first read sets both flags. Keys written afterwards are left as they are, and no profile is
// created from them.
TEST_F(VendorMigrationTest, EachMigrationRunsOnce) {
    (void)store.currentDraft();
    defaults.set("llm_api_key", std::string("sk-late"));
    defaults.set("llm_model.ark", std::string("late"));
    putItem("apiKey.ark", "sk-late");
    (void)store.currentDraft();
    EXPECT_EQ(defaults.stringValue("llm_api_key"), "sk-late");
    EXPECT_EQ(defaults.stringValue("llm_model.ark"), "late");
    EXPECT_EQ(item("profile.ark"), std::nullopt);
}

// An older key is never dropped while the keyring cannot take it: the migration stops, leaves its
// flag unset and finishes at a later read.
TEST_F(VendorMigrationTest, AnAbsentKeyringLeavesTheOlderKeysForALaterRead) {
    // With every keyring call failing, nothing moves: the draft key is empty, the flat key stays
    // and neither flag is set.
    defaults.set("llm_api_key", std::string("sk-flat"));
    defaults.set("llm_model", std::string("deepseek-v4-pro"));
    putItem("apiKey.qwen", "sk-qwen");
    secrets.failEveryCall(platform::secret_store_error::makeUnavailable());
    EXPECT_EQ(store.currentDraft().apiKey, "");
    EXPECT_EQ(defaults.stringValue("llm_api_key"), "sk-flat");
    EXPECT_FALSE(defaults.value("Pimo.LLMLegacyLLMMigratedV1"));
    EXPECT_FALSE(defaults.value("Pimo.LLMGroupedStorageMigratedV2"));

    // The keyring reads but refuses writes: the first migration cannot store the flat key.
    secrets.failEveryCall(std::nullopt);
    {
        // Reads and removals pass through to secrets while every store call fails. A second
        // configuration store is built over it, so only that store sees the refusals.
        pimo::testing::WriteFailingSecretStore refusing(secrets);
        LLMConfigurationStore failing(refusing, defaults, center);
        (void)failing.currentDraft();
        EXPECT_EQ(defaults.stringValue("llm_api_key"), "sk-flat");
        EXPECT_EQ(defaults.stringValue("llm_model"), "deepseek-v4-pro") << "the second migration waits for the first";
        EXPECT_FALSE(defaults.value("Pimo.LLMGroupedStorageMigratedV2"));

        // The first one done, the second cannot store the deepseek profile and keeps what it did not move.
        LLMProfileKeychain keychain(secrets);
        // The first migration is run here on the working keychain, which leaves only the second
        // one to fail under the refusing store.
        VendorMigration(keychain, defaults).migrateLegacyKeysIfNeeded();
        (void)failing.currentDraft();
        // The first migration put the flat model into llm_model.deepseek. The second could not
        // write its profile, so that key and apiKey.qwen remain.
        EXPECT_EQ(defaults.stringValue("llm_model.deepseek"), "deepseek-v4-pro");
        EXPECT_EQ(item("apiKey.qwen"), "sk-qwen");
        EXPECT_FALSE(defaults.value("Pimo.LLMGroupedStorageMigratedV2"));
    }

    // Back on the working store, the pending second migration completes: every older key has moved
    // and both flags are set.
    const auto draft = store.currentDraft();
    EXPECT_EQ(draft.apiKey, "sk-flat");
    EXPECT_EQ(draft.model, "deepseek-v4-pro");
    const auto qwen = store.loadProfile(LLMVendor::qwen);
    ASSERT_TRUE(qwen);
    EXPECT_EQ(qwen->apiKey, "sk-qwen");
    EXPECT_EQ(item("apiKey.qwen"), std::nullopt);
    EXPECT_EQ(remainingKeys({"llm_api_key", "llm_model", "llm_model.deepseek"}), std::vector<std::string>{});
    EXPECT_TRUE(bothFlagsSet());
}

}  // namespace
