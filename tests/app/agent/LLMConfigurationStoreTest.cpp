/*
 * Tests LLMConfigurationStore against the stores VendorStoreFixture supplies. The fixture holds a
 * secret store (secrets), a defaults store, a notification center, and the names and objects
 * posted to it; item and putItem read and write a stored profile text directly. The cases check
 * what an empty store reads as, the compact JSON a profile is saved as, and which stored texts
 * load back. They also cover per-vendor model, base URL and thinking resolution, picker lists, and
 * saving, switching and applying drafts with their notifications. The rest covers refused or
 * unavailable keyring writes, how often the keyring is looked up, and a single-turn completion
 * over a scripted client.
 */
#include "app/agent/vendor/LLMConfigurationStore.h"

#include <gtest/gtest.h>

#include "corvane/runtime/LLMClient.h"
#include "corvane/runtime/OtherError.h"
#include "tests/app/agent/VendorStoreFixture.h"
#include "tests/support/NestedJson.h"
#include "tests/support/base/ManualClock.h"

using namespace pimo;
using Draft = LLMConfigurationStore::Draft;
using pimo::testing::VendorStoreFixture;

namespace {

// Adds nothing to the fixture, so every TEST_F below shares its store, secrets, defaults and
// recorded notifications.
class LLMConfigurationStoreTest : public VendorStoreFixture {};

// The thinking fields keep Draft's own defaults, and model and baseURL default to empty, so a test
// can see what the store fills in for them.
Draft draftOf(LLMVendor vendor, std::string apiKey, std::string model = "", std::string baseURL = "") {
    Draft draft;
    draft.provider = vendor;
    draft.apiKey = std::move(apiKey);
    draft.model = std::move(model);
    draft.baseURL = std::move(baseURL);
    return draft;
}

// With nothing stored, the store falls back to deepseek with its preset model and thinking on at
// high effort. It is still unconfigured because the key is empty.
TEST_F(LLMConfigurationStoreTest, NothingStoredReadsAsAnUnconfiguredDeepSeek) {
    EXPECT_EQ(store.currentVendor(), LLMVendor::deepseek);
    const Draft draft = store.currentDraft();
    EXPECT_EQ(draft.provider, LLMVendor::deepseek);
    EXPECT_EQ(draft.apiKey, "");
    EXPECT_EQ(draft.model, "deepseek-v4-flash");
    EXPECT_EQ(draft.baseURL, "");
    EXPECT_EQ(draft.deepSeekThinking, (DeepSeekThinkingSettings{true, DeepSeekThinkingEffort::high}));
    EXPECT_FALSE(store.isConfigured());

    // llmConfig is static and works from the draft alone. The fixed request settings are a zero
    // temperature, 32768 max tokens and no topP.
    const corvane::LLMConfig config = LLMConfigurationStore::llmConfig(draft);
    EXPECT_EQ(config.temperature, 0.0);
    EXPECT_EQ(config.maxTokens, 32768);
    EXPECT_EQ(config.topP, std::nullopt);
    EXPECT_EQ(config.model, "deepseek-v4-flash");
    EXPECT_EQ(config.thinkingEnabled, true);
    EXPECT_EQ(config.thinkingEffort, "high");
}

TEST_F(LLMConfigurationStoreTest, ProfilesAreCompactJSONInFieldOrder) {
    // The key's surrounding spaces and newline are trimmed before storing. Fields are written in
    // the order apiKey, model, baseURL, then only the thinking object the profile carries.
    LLMProviderProfile profile{" sk-1 \n", "deepseek-v4-pro", "",
                               DeepSeekThinkingSettings{false, DeepSeekThinkingEffort::max}, std::nullopt};
    ASSERT_TRUE(store.saveProfile(profile, LLMVendor::deepseek));
    EXPECT_EQ(
        item("profile.deepseek"),
        R"({"apiKey":"sk-1","model":"deepseek-v4-pro","baseURL":"","deepSeekThinking":{"isEnabled":false,"effort":"max"}})");

    // A profile with no DeepSeek thinking leaves that key out rather than writing null. The
    // keyring item also gets a label built from its account name.
    ASSERT_TRUE(store.saveProfile({"k", "", "", std::nullopt, QwenThinkingSettings{true}}, LLMVendor::qwen));
    EXPECT_EQ(item("profile.qwen"), R"({"apiKey":"k","model":"","baseURL":"","qwenThinking":{"isEnabled":true}})");
    EXPECT_EQ(secrets.items().at({"com.quorvel.llm", "profile.qwen"}).label, "Pimo profile.qwen");
}

// Each case is written straight into the secret store and read by a freshly made store, so nothing
// cached can hide it.
TEST_F(LLMConfigurationStoreTest, StoredDataThatIsNoProfileReadsAsAbsent) {
    struct Case {
        std::string json;
        bool readable;
    };
    // Shared prefix for the nesting cases, which close the object after the nested arrays: 500
    // levels still parse, 100000 are rejected, so the reader has a depth bound between the two.
    const std::string withExtra = R"({"apiKey":"sk","model":"m","baseURL":"u","extra":)";
    // Readable: unknown keys, null thinking fields and a valid effort. Absent: a missing baseURL,
    // non-text fields, effort text in the wrong case, thinking objects missing a field or holding
    // the wrong type, non-object JSON and bare text.
    const Case cases[] = {
        {R"({"apiKey":" sk \t","model":"m","baseURL":"u","extra":[1]})", true},
        {R"({"apiKey":"sk","model":"m","baseURL":"u","deepSeekThinking":null,"qwenThinking":null})", true},
        {R"({"apiKey":"sk","model":"m","baseURL":"u","deepSeekThinking":{"isEnabled":true,"effort":"max"}})", true},
        {R"({"apiKey":"sk","model":"m"})", false},                // baseURL is required
        {R"({"apiKey":null,"model":"m","baseURL":"u"})", false},  // null is not a text
        {R"({"apiKey":1,"model":"m","baseURL":"u"})", false},
        {R"({"apiKey":"sk","model":"m","baseURL":"u","deepSeekThinking":{"isEnabled":true,"effort":"MAX"}})", false},
        {R"({"apiKey":"sk","model":"m","baseURL":"u","deepSeekThinking":{"isEnabled":true}})", false},
        {R"({"apiKey":"sk","model":"m","baseURL":"u","qwenThinking":{"isEnabled":"yes"}})", false},
        {R"({"apiKey":"sk","model":"m","baseURL":"u","qwenThinking":true})", false},
        {R"(["sk"])", false},
        {"sk-bare-key", false},
        {"{\"apiKey\":\"\xff\",\"model\":\"\",\"baseURL\":\"\"}", false},
        {withExtra + pimo::testing::nestedArrays(500) + "}", true},       // deep, within the bound
        {withExtra + pimo::testing::nestedArrays(100'000) + "}", false},  // beyond it
    };
    for (const auto& c : cases) {
        putItem("profile.openai", c.json);  // behind the store's back: a later launch reads it
        // The launched store shares secrets, defaults and center with the fixture's store but
        // starts with nothing read.
        LLMConfigurationStore launched(secrets, defaults, center);
        const auto profile = launched.loadProfile(LLMVendor::openai);
        // Only the first 80 characters are printed, which keeps the deeply nested cases readable
        // in a failure.
        EXPECT_EQ(profile.has_value(), c.readable) << c.json.substr(0, 80);
        if (profile) {
            // Every readable case stores "sk" padded or bare, so a trimmed key of "sk" shows that
            // loading trims too.
            EXPECT_EQ(profile->apiKey, "sk") << "loading trims";
        }
    }
    // An unreadable profile shows as empty fields with the default thinking options.
    putItem("profile.deepseek",
            R"({"apiKey":"sk","model":"m","baseURL":"u","deepSeekThinking":{"isEnabled":false,"effort":"low"}})");
    // The effort text "low" makes the profile unreadable. With false as the second argument, the
    // model stays empty instead of taking the preset that currentDraft fills in.
    const Draft draft = store.loadDraft(LLMVendor::deepseek, false);
    EXPECT_EQ(draft, draftOf(LLMVendor::deepseek, ""));
}

TEST_F(LLMConfigurationStoreTest, RequestAndConnectionSettingsPerVendor) {
    // The model has surrounding spaces and the base URL is blank, to show both are normalized.
    Draft qwen = draftOf(LLMVendor::qwen, "k", " qwen3.6-plus ", "  ");
    qwen.qwenThinking.isEnabled = true;
    qwen.deepSeekThinking.isEnabled = false;
    // For qwen only qwenThinking counts and no effort is sent; the disabled deepSeekThinking on
    // the same draft is ignored.
    const auto qwenConfig = LLMConfigurationStore::llmConfig(qwen);
    EXPECT_EQ(qwenConfig.model, "qwen3.6-plus");
    EXPECT_EQ(qwenConfig.thinkingEnabled, true);
    EXPECT_EQ(qwenConfig.thinkingEffort, std::nullopt);
    // A blank base URL resolves to qwen's fixed endpoint.
    EXPECT_EQ(LLMConfigurationStore::resolvedBaseURL(qwen.baseURL, LLMVendor::qwen),
              "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions");

    Draft deepseek = draftOf(LLMVendor::deepseek, "k", "deepseek-v4-pro");
    deepseek.deepSeekThinking = {false, DeepSeekThinkingEffort::max};
    // Thinking off still sends the chosen effort, so "max" goes out with thinkingEnabled false.
    const auto deepseekConfig = LLMConfigurationStore::llmConfig(deepseek);
    EXPECT_EQ(deepseekConfig.thinkingEnabled, false);
    EXPECT_EQ(deepseekConfig.thinkingEffort, "max");

    // Qwen is reached as a custom provider at the resolved endpoint. The trimmed model becomes its
    // default model, with default retries and no platform id or gateway token.
    const auto qwenConnection = LLMConfigurationStore::providerConfig(qwen);
    EXPECT_EQ(qwenConnection.provider(), corvane::LLMProvider::custom);
    EXPECT_EQ(qwenConnection.apiKey(), "k");
    EXPECT_EQ(qwenConnection.baseURL(), "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions");
    EXPECT_EQ(qwenConnection.defaultModel(), "qwen3.6-plus");
    EXPECT_EQ(qwenConnection.retryConfig(), corvane::LLMRetryConfig::defaultConfig());
    EXPECT_EQ(qwenConnection.platformProviderId(), std::nullopt);
    EXPECT_EQ(qwenConnection.gatewayBearerToken(), std::nullopt);

    // Without a model or base URL from the store the provider's own defaults apply.
    const auto customConnection = LLMConfigurationStore::providerConfig(draftOf(LLMVendor::custom, " k\n", " \n"));
    // A blank model gives no default model, and an absent base URL falls back to the custom
    // provider's own default.
    EXPECT_EQ(customConnection.apiKey(), "k");
    EXPECT_EQ(customConnection.defaultModel(), std::nullopt);
    EXPECT_EQ(customConnection.baseURL(), corvane::LLMProviderConfig::defaultBaseURL(corvane::LLMProvider::custom));
    // A given base URL is trimmed and used as is. A blank model stays absent even for ark, whose
    // normalizedModel would fill in a preset below.
    const auto arkConnection = LLMConfigurationStore::providerConfig(
        draftOf(LLMVendor::ark, "k", "", " https://ark.example/api/v3/responses "));
    EXPECT_EQ(arkConnection.provider(), corvane::LLMProvider::ark);
    EXPECT_EQ(arkConnection.baseURL(), "https://ark.example/api/v3/responses");
    EXPECT_EQ(arkConnection.defaultModel(), std::nullopt);

    // Custom has neither thinking setting, so both thinking fields stay unset, and a blank model
    // is sent as no model.
    const auto custom = LLMConfigurationStore::llmConfig(draftOf(LLMVendor::custom, "k", " \n"));
    EXPECT_EQ(custom.model, std::nullopt);
    EXPECT_EQ(custom.thinkingEnabled, std::nullopt);
    EXPECT_EQ(custom.thinkingEffort, std::nullopt);
    // normalizedModel trims and fills a blank model with the vendor's preset when it has one;
    // custom has none.
    EXPECT_EQ(LLMConfigurationStore::normalizedModel("  ", LLMVendor::custom), "");
    EXPECT_EQ(LLMConfigurationStore::normalizedModel("  ", LLMVendor::ark), "doubao-seed-2-0-pro-260215");
    EXPECT_EQ(LLMConfigurationStore::normalizedModel(" m ", LLMVendor::ark), "m");

    // Any non-blank base URL is trimmed and used for every vendor. A blank one gives nullopt for
    // all but qwen.
    for (const LLMVendor vendor : allLLMVendors) {
        EXPECT_EQ(LLMConfigurationStore::resolvedBaseURL(" https://proxy.example/v1 \n", vendor),
                  "https://proxy.example/v1");
        if (vendor != LLMVendor::qwen) {
            EXPECT_EQ(LLMConfigurationStore::resolvedBaseURL("", vendor), std::nullopt);
        }
    }
    // With false no preset is filled in; custom stays blank even with true because it has no
    // preset.
    EXPECT_EQ(LLMConfigurationStore::defaultModel("", LLMVendor::ark, false), "");
    EXPECT_EQ(LLMConfigurationStore::defaultModel("", LLMVendor::custom, true), "");
}

TEST_F(LLMConfigurationStoreTest, PickerOptions) {
    // A current model text that is not a preset is listed first as typed. " gpt-4o" differs from
    // "gpt-4o" by its space, so both appear; empty text adds nothing, and a preset is not
    // repeated.
    EXPECT_EQ(LLMConfigurationStore::modelOptions(" gpt-4o", LLMVendor::openai),
              (std::vector<std::string>{" gpt-4o", "gpt-4o", "gpt-4o-mini", "gpt-4-turbo", "gpt-3.5-turbo"}));
    EXPECT_EQ(LLMConfigurationStore::modelOptions("", LLMVendor::ark), vendorPresetModels(LLMVendor::ark));
    EXPECT_EQ(LLMConfigurationStore::modelOptions("deepseek-v4-pro", LLMVendor::deepseek),
              (std::vector<std::string>{"deepseek-v4-flash", "deepseek-v4-pro"}));
    using V = LLMVendor;
    // The standard list is deepseek, ark, qwen, custom. A current vendor outside it, like
    // anthropic, is put in front; custom is already in it, so nothing is added.
    EXPECT_EQ(LLMConfigurationStore::vendorOptions(V::anthropic),
              (std::vector<V>{V::anthropic, V::deepseek, V::ark, V::qwen, V::custom}));
    EXPECT_EQ(LLMConfigurationStore::vendorOptions(V::custom),
              (std::vector<V>{V::deepseek, V::ark, V::qwen, V::custom}));
}

// Saving writes only the thinking object of the draft's own vendor. Ark has none, so both options
// set on the draft are dropped.
TEST_F(LLMConfigurationStoreTest, SavedDraftsKeepOnlyTheirOwnThinkingOptions) {
    Draft ark = draftOf(LLMVendor::ark, "k");
    ark.deepSeekThinking = {false, DeepSeekThinkingEffort::max};
    ark.qwenThinking = {true};
    ASSERT_TRUE(store.saveDraft(ark));
    // saveDraft does not fill in a preset model, unlike saveAndApply below.
    EXPECT_EQ(item("profile.ark"), R"({"apiKey":"k","model":"","baseURL":""})");

    // deepseek and qwen drafts always leave an item, even when blank.
    ASSERT_TRUE(store.saveDraft(draftOf(LLMVendor::deepseek, "")));
    // The blank deepseek draft keeps its default thinking, on at high effort; qwen's default is
    // off.
    EXPECT_EQ(item("profile.deepseek"),
              R"({"apiKey":"","model":"","baseURL":"","deepSeekThinking":{"isEnabled":true,"effort":"high"}})");
    ASSERT_TRUE(store.saveDraft(draftOf(LLMVendor::qwen, "")));
    EXPECT_EQ(item("profile.qwen"), R"({"apiKey":"","model":"","baseURL":"","qwenThinking":{"isEnabled":false}})");

    // A blank draft of another vendor removes its item.
    putItem("profile.openai", R"({"apiKey":"old","model":"","baseURL":""})");
    // Whitespace-only fields count as blank, so the earlier item is deleted rather than
    // overwritten.
    ASSERT_TRUE(store.saveDraft(draftOf(LLMVendor::openai, "  ", " ", "\n")));
    EXPECT_EQ(item("profile.openai"), std::nullopt);
    // saveDraft posts no notification.
    EXPECT_TRUE(posted.empty());
}

TEST_F(LLMConfigurationStoreTest, SaveAndApplyStoresSwitchesAndAnnouncesWithoutMigrating) {
    // Blank model and padded key show that saveAndApply trims the key and fills in ark's preset
    // model.
    ASSERT_TRUE(store.saveAndApply(draftOf(LLMVendor::ark, " sk-ark ", "")));
    EXPECT_EQ(item("profile.ark"), R"({"apiKey":"sk-ark","model":"doubao-seed-2-0-pro-260215","baseURL":""})");
    EXPECT_EQ(defaults.stringValue("llm_provider"), "ark");
    // llmConfigDidChange carries the resulting provider config as its object;
    // pimoHomeFeedShouldRebuild follows it with no object.
    EXPECT_EQ(posted, (std::vector<std::string>{"llmConfigDidChange", "pimoHomeFeedShouldRebuild"}));
    const auto* announced = std::any_cast<corvane::LLMProviderConfig>(&postedObjects[0]);
    ASSERT_NE(announced, nullptr);
    // The announced config has no base URL because the draft's is blank, and carries the filled-in
    // preset as its model.
    EXPECT_TRUE(announced->isEquivalent(corvane::LLMProviderConfig(corvane::LLMProvider::ark, "sk-ark", std::nullopt,
                                                                   std::string("doubao-seed-2-0-pro-260215"))));
    EXPECT_FALSE(postedObjects[1].has_value());
    // Applying a draft leaves both migration flags unset.
    EXPECT_FALSE(defaults.value("Pimo.LLMLegacyLLMMigratedV1"));
    EXPECT_FALSE(defaults.value("Pimo.LLMGroupedStorageMigratedV2"));

    // Reading after the save posts nothing more.
    posted.clear();
    EXPECT_TRUE(store.isConfigured());
    EXPECT_EQ(store.currentDraft().apiKey, "sk-ark");
    EXPECT_TRUE(posted.empty());
}

TEST_F(LLMConfigurationStoreTest, SwitchingVendorSavesTheEditAndLoadsTheOtherWithoutDefaultModel) {
    putItem("profile.qwen", R"({"apiKey":"sk-q","model":"","baseURL":"","qwenThinking":{"isEnabled":true}})");
    // The edited deepseek draft is saved before the stored vendor is switched to qwen.
    const auto switched = store.switchVendor(draftOf(LLMVendor::deepseek, "sk-d", "deepseek-v4-pro"), LLMVendor::qwen);
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched.value().provider, LLMVendor::qwen);
    EXPECT_EQ(switched.value().apiKey, "sk-q");
    // The loaded qwen draft keeps its blank model; switching does not fill in a preset.
    EXPECT_EQ(switched.value().model, "");
    EXPECT_EQ(switched.value().qwenThinking.isEnabled, true);
    EXPECT_EQ(defaults.stringValue("llm_provider"), "qwen");
    const auto deepSeek = store.loadProfile(LLMVendor::deepseek);
    ASSERT_TRUE(deepSeek);
    // The edit made before switching is on record under its own vendor.
    EXPECT_EQ(deepSeek->model, "deepseek-v4-pro");
    EXPECT_TRUE(posted.empty());
}

TEST_F(LLMConfigurationStoreTest, ThinkingSwitchesFollowTheStoredVendorText) {
    // The vendor text is matched by case, so "Qwen" falls back to deepseek.
    defaults.set("llm_provider", std::string("Qwen"));  // wrong case: reads as deepseek
    EXPECT_EQ(store.currentVendor(), LLMVendor::deepseek);
    const auto before = secrets.items();
    // Saving thinking for a vendor that is not current writes its profile but posts nothing.
    ASSERT_TRUE(store.saveQwenThinking(true));
    EXPECT_TRUE(posted.empty()) << "qwen is not the stored vendor";

    ASSERT_TRUE(store.saveDeepSeekThinking({false, DeepSeekThinkingEffort::max}));
    // The current vendor's profile is written in full with its preset model filled in. The change
    // is announced once, with that vendor's config.
    EXPECT_EQ(
        item("profile.deepseek"),
        R"({"apiKey":"","model":"deepseek-v4-flash","baseURL":"","deepSeekThinking":{"isEnabled":false,"effort":"max"}})");
    EXPECT_EQ(posted, std::vector<std::string>{"llmConfigDidChange"});
    EXPECT_EQ(std::any_cast<corvane::LLMProviderConfig>(postedObjects.at(0)).provider(),
              corvane::LLMProvider::deepseek);

    posted.clear();
    postedObjects.clear();
    // Stored as "qwen", the text now matches, so saving qwen thinking fills in qwen's preset model
    // and announces.
    defaults.set("llm_provider", std::string("qwen"));
    ASSERT_TRUE(store.saveQwenThinking(true));
    EXPECT_EQ(item("profile.qwen"),
              R"({"apiKey":"","model":"qwen3.7-max","baseURL":"","qwenThinking":{"isEnabled":true}})");
    ASSERT_TRUE(store.saveDeepSeekThinking({true, DeepSeekThinkingEffort::high}));
    // The only name is the one from the qwen save; the deepseek save, for a vendor no longer
    // current, adds none.
    EXPECT_EQ(posted, std::vector<std::string>{"llmConfigDidChange"}) << "deepseek is not the current vendor";
    // The announced qwen config carries the filled-in preset as its default model.
    EXPECT_EQ(std::any_cast<corvane::LLMProviderConfig>(postedObjects.at(0)).defaultModel(), "qwen3.7-max");
}

// A save replaces the stored profile in one step: when the keyring refuses the write, the key saved
// before is still there, nothing is announced and the vendor choice stays.
TEST_F(LLMConfigurationStoreTest, AFailedSaveKeepsTheStoredKeyAndChangesNothingElse) {
    putItem("profile.deepseek", R"({"apiKey":"sk-kept","model":"","baseURL":""})");
    defaults.set("llm_provider", std::string("deepseek"));
    // Writes through this wrapper are refused, while reads reach the same secrets, so the kept key
    // stays visible.
    pimo::testing::WriteFailingSecretStore refusing(secrets);
    LLMConfigurationStore failing(refusing, defaults, center);

    const auto saved = failing.saveAndApply(draftOf(LLMVendor::deepseek, "sk-new"));
    ASSERT_FALSE(saved);
    // The refusal text from the secret store is put after a localized prefix.
    EXPECT_EQ(saved.error().localizedDescription, "系统密钥环操作失败：write refused");
    EXPECT_EQ(item("profile.deepseek"), R"({"apiKey":"sk-kept","model":"","baseURL":""})");

    // Switching fails because saving the edit fails first, and the stored vendor is left as it
    // was.
    EXPECT_FALSE(failing.switchVendor(draftOf(LLMVendor::deepseek, "sk-new"), LLMVendor::ark));
    EXPECT_EQ(defaults.stringValue("llm_provider"), "deepseek");
    EXPECT_FALSE(failing.saveDeepSeekThinking({false, DeepSeekThinkingEffort::max}));
    EXPECT_EQ(item("profile.deepseek"), R"({"apiKey":"sk-kept","model":"","baseURL":""})");
    EXPECT_TRUE(posted.empty());

    // With no keyring at all the user is told so, and reads show nothing stored.
    secrets.failEveryCall(platform::secret_store_error::makeUnavailable());
    // This uses the fixture's store, whose secrets now fail every call. The unavailable error
    // reaches the caller unchanged.
    const auto unavailable = store.saveAndApply(draftOf(LLMVendor::ark, "sk-ark"));
    ASSERT_FALSE(unavailable);
    EXPECT_TRUE(platform::secret_store_error::is(unavailable.error(), platform::secret_store_error::unavailable));
    EXPECT_EQ(defaults.stringValue("llm_provider"), "deepseek");
    // Lookups fail too, so nothing reads as configured.
    EXPECT_FALSE(store.isConfigured());
    EXPECT_TRUE(posted.empty());
}

// The keyring is asked once per change: reads after the first come from the keychain's cache, each
// save or removal made through the store makes the next read ask again, and a lookup the keyring
// could not answer is asked again the next time.
TEST_F(LLMConfigurationStoreTest, TheKeyringIsAskedOncePerChange) {
    putItem("profile.deepseek", R"({"apiKey":"sk-1","model":"","baseURL":""})");
    EXPECT_TRUE(store.isConfigured());
    // The count is taken after isConfigured has read the item once, so later reads can be measured
    // against it.
    const std::size_t first = secrets.lookupCount();
    for (int read = 0; read < 3; ++read) EXPECT_EQ(store.currentDraft().apiKey, "sk-1");
    EXPECT_EQ(secrets.lookupCount(), first) << "unchanged settings are read from the cache";

    ASSERT_TRUE(store.saveAndApply(draftOf(LLMVendor::deepseek, "sk-2")));
    EXPECT_EQ(store.currentDraft().apiKey, "sk-2");
    EXPECT_EQ(store.currentDraft().apiKey, "sk-2");
    // The save clears the cached item; two reads cost one lookup.
    EXPECT_EQ(secrets.lookupCount(), first + 1) << "a save is read back once";

    // A blank deepseek draft rewrites its item with an empty key. The changed item is read again,
    // so isConfigured turns false.
    ASSERT_TRUE(store.saveDraft(draftOf(LLMVendor::deepseek, "")));
    EXPECT_FALSE(store.isConfigured()) << "a removal is seen";
    // A vendor without thinking settings: its emptied draft removes the stored profile itself.
    ASSERT_TRUE(store.saveDraft(draftOf(LLMVendor::custom, "sk-c", "m", "https://llm.example/v1")));
    EXPECT_EQ(store.loadDraft(LLMVendor::custom, false).apiKey, "sk-c");
    ASSERT_TRUE(store.saveDraft(draftOf(LLMVendor::custom, "")));
    // Removing the custom item clears its cache entry too, so the old key is not returned.
    EXPECT_EQ(store.loadDraft(LLMVendor::custom, false).apiKey, "") << "the removed profile is not read from the cache";

    ASSERT_TRUE(store.saveDraft(draftOf(LLMVendor::deepseek, "sk-3")));
    // Every lookup now fails, so the store reads as unconfigured.
    secrets.failEveryCall(platform::secret_store_error::makeUnavailable());
    EXPECT_FALSE(store.isConfigured());
    // Passing nullopt ends the forced failures.
    secrets.failEveryCall(std::nullopt);
    const std::size_t beforeRetry = secrets.lookupCount();
    EXPECT_EQ(store.currentDraft().apiKey, "sk-3") << "a failed lookup is not kept";
    // The failed lookup was not cached, so exactly one new lookup returns the saved key.
    EXPECT_EQ(secrets.lookupCount(), beforeRetry + 1);
}

// Stands in for a model client: it records what send received and replays a fixed list of chunks,
// then ends with the given error or finishes normally.
class ScriptedClient final : public corvane::LLMClient {
public:
    explicit ScriptedClient(std::vector<corvane::LLMStreamChunk> chunks, std::optional<corvane::Error> end = {})
        : chunks_(std::move(chunks)), end_(std::move(end)) {}

    corvane::Stream<corvane::LLMStreamChunk> send(std::vector<corvane::LLMMessage> messages,
                                                  std::vector<corvane::LLMToolSpec> tools, corvane::LLMConfig config,
                                                  std::shared_ptr<corvane::AgentContext> context) override {
        sentMessages = std::move(messages);
        sentToolCount = tools.size();
        sentConfig = config;
        sentContext = context != nullptr;
        auto [producer, stream] = corvane::makeStream<corvane::LLMStreamChunk>();
        for (const auto& chunk : chunks_) producer.yield(chunk);
        // All chunks are yielded, then the stream ends, before it is returned to the caller.
        end_ ? producer.finish(*end_) : producer.finish();
        return stream;
    }

    std::vector<corvane::LLMMessage> sentMessages;
    // The starting values 99 and true differ from what completeSingleTurn passes, so a test can
    // tell the fields were overwritten.
    std::size_t sentToolCount = 99;
    corvane::LLMConfig sentConfig;
    bool sentContext = true;

private:
    std::vector<corvane::LLMStreamChunk> chunks_;
    std::optional<corvane::Error> end_;
};

// completeSingleTurn sends one user message dated by the clock, with no tools, the given config
// and no context. It joins only content chunks and trims the result: "  记忆" plus "要点 \n" gives
// "记忆要点".
TEST_F(LLMConfigurationStoreTest, SingleTurnCompletionCollectsTheAnswerOrReportsTheFailure) {
    using corvane::LLMStreamChunk;
    const corvane::ManualClock clock(corvane::Date{800000000});
    corvane::LLMConfig config;
    config.temperature = 0.2;

    ScriptedClient answering({LLMStreamChunk::thinking("hmm"), LLMStreamChunk::content("  记忆"),
                              LLMStreamChunk::content("要点 \n"), LLMStreamChunk::usage({}), LLMStreamChunk::done()});
    int failures = 0;
    EXPECT_EQ(LLMConfigurationStore::completeSingleTurn(answering, "总结", config, clock,
                                                        [&](const corvane::Error&) { ++failures; }),
              "记忆要点");
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(answering.sentMessages.size(), 1u);
    EXPECT_EQ(answering.sentMessages[0], corvane::LLMMessage::user("总结", corvane::Date{800000000}));
    EXPECT_EQ(answering.sentToolCount, 0u);
    EXPECT_EQ(answering.sentConfig, config);
    EXPECT_FALSE(answering.sentContext);

    const corvane::Error failure(corvane::OtherError{"网络中断", "test"});
    // The stream yields partial content, then fails.
    ScriptedClient failing({LLMStreamChunk::content("partial")}, failure);
    std::optional<corvane::Error> reported;
    // On failure the partial text is dropped, the result is empty and the handler gets the error.
    EXPECT_EQ(LLMConfigurationStore::completeSingleTurn(failing, "总结", config, clock,
                                                        [&](const corvane::Error& e) { reported = e; }),
              "");
    EXPECT_EQ(reported, failure);
    // The handler may be left out.
    EXPECT_EQ(LLMConfigurationStore::completeSingleTurn(failing, "总结", config, clock), "") << "no handler is fine";
}

}  // namespace
