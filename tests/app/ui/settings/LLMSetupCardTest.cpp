/*
 * Tests LLMSetupCardViewModel against a recording store made of defaults, a keyring holding one
 * JSON profile per vendor, and a list of posted notifications. The tests check what the card loads
 * when built, and what a vendor switch or a thinking switch writes at once. They also check what
 * waits for a save, how canSave judges the draft, and that a keyring failure leaves both the card
 * and the storage as they were.
 */
#include "app/ui/settings/LLMSetupCardViewModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "platform/SecretStoreError.h"
#include "tests/app/ui/settings/SettingsHarness.h"

using namespace pimo;
using V = LLMVendor;

namespace {

// An installation whose older settings were moved into profiles long ago, so nothing but the card
// writes to the keyring.
class LLMSetupCardTest : public ::testing::Test, protected pimo::testing::RecordingVendorStore {
protected:
    // With both migration flags set, the constructor moves nothing into the keyring, so every item
    // seen later was written by the card.
    LLMSetupCardTest() {
        defaults.set("Pimo.LLMLegacyLLMMigratedV1", true);
        defaults.set("Pimo.LLMGroupedStorageMigratedV2", true);
    }
};

TEST_F(LLMSetupCardTest, NothingStoredShowsDeepSeekWithItsDefaults) {
    // An empty entry leaves llm_provider unset; a differently cased name and an unknown one are
    // both expected to give DeepSeek.
    for (const char* stored : {"", "Qwen", "gemini"}) {
        if (*stored) defaults.set("llm_provider", std::string(stored));
        LLMSetupCardViewModel card(store);
        EXPECT_EQ(card.vendor(), V::deepseek) << stored;
        EXPECT_EQ(card.modelId(), "deepseek-v4-flash");
        EXPECT_EQ(card.apiKey(), "");
        EXPECT_EQ(card.customBaseURL(), "");
        EXPECT_TRUE(card.deepSeekThinkingEnabled());
        EXPECT_EQ(card.deepSeekThinkingEffort(), DeepSeekThinkingEffort::high);
        EXPECT_FALSE(card.qwenThinkingEnabled());
        EXPECT_FALSE(card.isApiKeyVisible());
        // The default model is filled in, but without a key the card cannot save.
        EXPECT_FALSE(card.canSave());
        EXPECT_FALSE(card.storeError());
    }
    // Building the card three times wrote no keyring item and posted nothing.
    EXPECT_TRUE(secrets.items().empty()) << "loading stores nothing";
    EXPECT_TRUE(posted.empty());
}

TEST_F(LLMSetupCardTest, LoadingRunsTheOneTimeMigrations) {
    // With the flags gone and a flat llm_api_key left in the defaults, the constructor runs the
    // migrations. The key reaches the card, the V2 flag is set and the flat key is removed.
    defaults.remove("Pimo.LLMLegacyLLMMigratedV1");
    defaults.remove("Pimo.LLMGroupedStorageMigratedV2");
    defaults.set("llm_api_key", std::string("sk-flat"));
    LLMSetupCardViewModel card(store);
    EXPECT_EQ(card.apiKey(), "sk-flat");
    EXPECT_EQ(defaults.boolValue("Pimo.LLMGroupedStorageMigratedV2"), true);
    EXPECT_FALSE(defaults.value("llm_api_key"));
}

TEST_F(LLMSetupCardTest, TheStoredVendorsDraftIsLoaded) {
    defaults.set("llm_provider", std::string("qwen"));
    // The stored profile has an empty model, which loading fills with the vendor's default; with a
    // key present, canSave is true.
    putItem("profile.qwen", R"({"apiKey":"sk-q","model":"","baseURL":"","qwenThinking":{"isEnabled":true}})");
    LLMSetupCardViewModel card(store);
    EXPECT_EQ(card.vendor(), V::qwen);
    EXPECT_EQ(card.apiKey(), "sk-q");
    EXPECT_EQ(card.modelId(), "qwen3.7-max") << "the default model fills an empty one";
    EXPECT_TRUE(card.qwenThinkingEnabled());
    EXPECT_TRUE(card.canSave());
}

// What was typed for a vendor is stored when the user switches away, without a save, and comes
// back when the user switches back.
TEST_F(LLMSetupCardTest, AVendorSwitchKeepsWhatWasTypedForTheVendorLeft) {
    LLMSetupCardViewModel card(store);
    // Whitespace around the key is trimmed when the draft is stored, as profile.deepseek shows
    // "sk-deep".
    card.setApiKey("  sk-deep \n");
    card.setModelId("deepseek-v4-pro");
    QSignalSpy vendorChanges(&card, &LLMSetupCardViewModel::vendorChanged);

    // The switch stores DeepSeek's draft, records qwen as llm_provider and loads Qwen's empty
    // draft, with no default model, unlike loading at construction.
    card.setVendor(V::qwen);
    EXPECT_EQ(card.vendor(), V::qwen);
    EXPECT_EQ(card.apiKey(), "");
    EXPECT_EQ(card.modelId(), "") << "a switch loads no default model";
    EXPECT_EQ(card.customBaseURL(), "");
    EXPECT_FALSE(card.qwenThinkingEnabled());
    EXPECT_FALSE(card.canSave());
    EXPECT_EQ(defaults.stringValue("llm_provider"), "qwen");
    EXPECT_EQ(item("profile.deepseek"), R"({"apiKey":"sk-deep","model":"deepseek-v4-pro","baseURL":"",)"
                                        R"("deepSeekThinking":{"isEnabled":true,"effort":"high"}})");
    EXPECT_FALSE(item("profile.qwen")) << "nothing typed for qwen yet";
    EXPECT_TRUE(posted.empty()) << "a switch announces nothing";
    // Two signals: one for the choice itself and one after Qwen's draft is loaded.
    EXPECT_EQ(vendorChanges.count(), 2) << "the choice, then the loaded draft";

    card.setVendor(V::deepseek);
    EXPECT_EQ(card.apiKey(), "sk-deep");
    EXPECT_EQ(card.modelId(), "deepseek-v4-pro");
    // Leaving Qwen stored its draft, so profile.qwen now exists.
    EXPECT_TRUE(item("profile.qwen")) << "qwen keeps its thinking setting";
}

TEST_F(LLMSetupCardTest, ChoosingTheVendorAlreadyChosenStoresNothing) {
    LLMSetupCardViewModel card(store);
    card.setApiKey("sk-typed");
    QSignalSpy vendorChanges(&card, &LLMSetupCardViewModel::vendorChanged);
    // Choosing the current vendor still emits once, but writes neither the keyring nor
    // llm_provider and keeps the typed key.
    card.setVendor(V::deepseek);
    EXPECT_EQ(vendorChanges.count(), 1) << "announced, also unchanged";
    EXPECT_TRUE(secrets.items().empty());
    EXPECT_FALSE(defaults.stringValue("llm_provider"));
    EXPECT_EQ(card.apiKey(), "sk-typed");
}

TEST_F(LLMSetupCardTest, ThinkingSwitchesAreStoredAtOnceOnlyUnderTheirVendor) {
    LLMSetupCardViewModel card(store);
    card.setApiKey("sk-unsaved");
    // Each thinking setter writes the profile and posts llmConfigDidChange: two setters, two
    // posts. The profile keeps the stored key "", not the typed one.
    card.setDeepSeekThinkingEffort(DeepSeekThinkingEffort::max);
    card.setDeepSeekThinkingEnabled(false);
    EXPECT_EQ(item("profile.deepseek"), R"({"apiKey":"","model":"deepseek-v4-flash","baseURL":"",)"
                                        R"("deepSeekThinking":{"isEnabled":false,"effort":"max"}})")
        << "the thinking setting alone; the typed key waits for a save";
    EXPECT_EQ(posted, (std::vector<std::string>{"llmConfigDidChange", "llmConfigDidChange"}));

    posted.clear();
    // Qwen's thinking switch changes only the card while DeepSeek is the vendor.
    card.setQwenThinkingEnabled(true);
    EXPECT_FALSE(item("profile.qwen")) << "qwen is not the vendor";

    card.setVendor(V::qwen);
    const auto deepseekBefore = item("profile.deepseek");
    // DeepSeek's switch now writes nothing, since Qwen is the vendor.
    card.setDeepSeekThinkingEnabled(true);
    EXPECT_EQ(item("profile.deepseek"), deepseekBefore) << "deepseek is not the vendor";
    card.setQwenThinkingEnabled(true);
    // The written profile carries Qwen's default model, although the switch left the card's model
    // empty; the one post comes from this write alone.
    EXPECT_EQ(item("profile.qwen"),
              R"({"apiKey":"","model":"qwen3.7-max","baseURL":"","qwenThinking":{"isEnabled":true}})");
    EXPECT_EQ(posted, std::vector<std::string>{"llmConfigDidChange"});
}

TEST_F(LLMSetupCardTest, CanSaveNeedsAKeyAModelAndForCustomABaseURL) {
    struct Case {
        V vendor;
        const char* key;
        const char* model;
        const char* baseURL;
        bool canSave;
    };
    // A key or model of whitespace alone fails. The base URL counts only for custom, where
    // whitespace alone fails, so ark saves with a blank one and openai's padded key and model
    // pass.
    const Case cases[] = {
        {V::deepseek, "sk", "m", "", true},    {V::deepseek, "   ", "m", "", false},
        {V::deepseek, "sk", " \n", "", false}, {V::deepseek, "sk", "", "x", false},
        {V::custom, "sk", "m", " ", false},    {V::custom, "sk", "m", "https://llm.example/v1", true},
        {V::ark, "sk", "m", "  ", true},       {V::openai, "\tsk\n", " m ", "", true},
    };
    LLMSetupCardViewModel card(store);
    for (const Case& c : cases) {
        card.applyDraft({c.vendor, c.key, c.model, c.baseURL, {}, {}});
        EXPECT_EQ(card.canSave(), c.canSave)
            << rawValue(c.vendor) << " '" << c.key << "' '" << c.model << "' '" << c.baseURL << "'";
    }
    // None of the eight drafts, for any vendor, wrote the keyring or llm_provider.
    EXPECT_TRUE(secrets.items().empty()) << "applying a draft stores nothing, also for another vendor";
    EXPECT_FALSE(defaults.stringValue("llm_provider"));
}

TEST_F(LLMSetupCardTest, TheDraftTrimsOnlyTheKey) {
    LLMSetupCardViewModel card(store);
    // Only the key loses its whitespace: " sk \n" becomes "sk", while the model and base URL keep
    // their spaces.
    card.applyDraft({V::custom, " sk \n", " m ", " https://x.example ", {false, DeepSeekThinkingEffort::max}, {true}});
    const auto draft = card.makeDraft();
    EXPECT_EQ(draft.provider, V::custom);
    EXPECT_EQ(draft.apiKey, "sk");
    EXPECT_EQ(draft.model, " m ");
    EXPECT_EQ(draft.baseURL, " https://x.example ");
    EXPECT_EQ(draft.deepSeekThinking, (DeepSeekThinkingSettings{false, DeepSeekThinkingEffort::max}));
    EXPECT_TRUE(draft.qwenThinking.isEnabled);
}

TEST_F(LLMSetupCardTest, ARevealedKeyStaysRevealed) {
    LLMSetupCardViewModel card(store);
    // The revealed state survives both a vendor switch and a reload.
    card.setApiKeyVisible(true);
    card.setVendor(V::ark);
    card.reload();
    EXPECT_TRUE(card.isApiKeyVisible());
}

// A keyring that cannot be written leaves everything as stored: the vendor choice and the thinking
// switch go back, and the keyring's own words say why, until a later write succeeds.
TEST_F(LLMSetupCardTest, AKeyringFailureIsShownAndChangesNothing) {
    LLMSetupCardViewModel card(store);
    card.setApiKey("sk-typed");
    // From here every keyring call fails with the locked error, whose localizedDescription is what
    // storeError should show.
    secrets.failEveryCall(platform::secret_store_error::makeLocked());
    const std::string locked = platform::secret_store_error::makeLocked().localizedDescription;

    // Storing DeepSeek's draft fails, so the vendor stays, the typed key stays and llm_provider is
    // never written.
    card.setVendor(V::qwen);
    EXPECT_EQ(card.vendor(), V::deepseek);
    EXPECT_EQ(card.apiKey(), "sk-typed");
    EXPECT_EQ(card.storeError(), locked);
    EXPECT_FALSE(defaults.stringValue("llm_provider"));

    // Each failed thinking write puts the old value back and posts nothing.
    card.setDeepSeekThinkingEnabled(false);
    EXPECT_TRUE(card.deepSeekThinkingEnabled());
    card.setDeepSeekThinkingEffort(DeepSeekThinkingEffort::max);
    EXPECT_EQ(card.deepSeekThinkingEffort(), DeepSeekThinkingEffort::high);
    EXPECT_TRUE(posted.empty());

    // With failures off, the same switch succeeds, clears the error and stores the typed key under
    // DeepSeek.
    secrets.failEveryCall(std::nullopt);
    card.setVendor(V::qwen);
    EXPECT_EQ(card.vendor(), V::qwen);
    EXPECT_FALSE(card.storeError());
    EXPECT_EQ(item("profile.deepseek").value_or("").find("sk-typed") != std::string::npos, true);
}

}  // namespace
