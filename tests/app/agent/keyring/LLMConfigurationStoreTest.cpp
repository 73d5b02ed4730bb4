/*
 * Checks, against the throw-away keyring and the standard defaults file, that an API key handled
 * by LLMConfigurationStore ends up in no file under HOME and in no log record. The test reads a
 * flat key from defaults through currentDraft, saves a new key, switches vendor twice and saves a
 * thinking setting. It then builds a workspace system prompt and scans both every file under HOME
 * and every captured log message for both keys. At the end it saves an empty profile for each
 * vendor, so no key from this run stays behind for later runs.
 */
#include "app/agent/vendor/LLMConfigurationStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/agent/PlannerWorkspaceSystemPromptBuilder.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "corvane/base/Clock.h"
#include "corvane/base/Logger.h"
#include "corvane/base/Uuid.h"
#include "platform/DefaultsStore.h"
#include "platform/LibSecretStore.h"
#include "platform/NotificationCenter.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/CaptureLogSink.h"
#include "tests/support/platform/ThrowAwayKeyring.h"

using namespace pimo;

namespace {

// Every regular file under `folder` whose bytes contain `needle`.
std::vector<std::string> filesContaining(const std::filesystem::path& folder, const std::string& needle) {
    std::vector<std::string> found;
    // The error_code overloads never throw; a failed step leaves ec set and the loop condition
    // ends the walk there, so a folder that cannot be walked yields what was found up to that
    // point.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_regular_file follows links, so the symlink check is needed to keep the scan to files
        // that are actually under the folder.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        if (pimo::testing::readFile(it->path()).find(needle) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

// A whole session with a configured key on the real keyring and the real defaults file: an older
// flat key migrates, the settings are saved and read back, and the system prompt of a workspace in
// HOME is built. Afterwards the key is in the keyring only: no file under HOME (the keyring's own
// files included) and no log line holds it.
TEST(LLMConfigurationStoreTest, AConfiguredKeyStaysInTheKeyringOnly) {
    PIMO_REQUIRE_THROW_AWAY_KEYRING();
    auto logs = std::make_shared<corvane::CaptureLogSink>();
    corvane::Logger::addSink(logs);
    // Debug level lets the most verbose lines reach the sink too; a key in any of them fails the
    // test below.
    corvane::Logger::setMinimumLevel(corvane::LogLevel::Debug);

    // A fresh UUID in each key means any match found in a file or log can only come from this run.
    const std::string olderKey = "sk-older-" + corvane::makeUuidString();
    const std::string key = "sk-pimo-" + corvane::makeUuidString();
    platform::LibSecretStore keyring;
    platform::DefaultsStore defaults(platform::DefaultsStore::standardFilePath());
    platform::NotificationCenter center;
    LLMConfigurationStore store(keyring, defaults, center);

    // The key goes straight into defaults under the flat name; currentDraft must still report it,
    // which is the older layout the store has to read.
    defaults.set("llm_api_key", olderKey);
    EXPECT_EQ(store.currentDraft().apiKey, olderKey);
    LLMConfigurationStore::Draft draft = store.currentDraft();
    draft.apiKey = key;
    ASSERT_TRUE(store.saveAndApply(draft));
    EXPECT_TRUE(store.isConfigured());
    EXPECT_EQ(store.currentDraft().apiKey, key);
    // The draft is carried through ark and back to deepseek, and a thinking setting is saved,
    // before the deepseek profile is loaded; the key must survive all of these steps.
    const auto switched = store.switchVendor(store.currentDraft(), LLMVendor::ark);
    ASSERT_TRUE(switched);
    ASSERT_TRUE(store.switchVendor(switched.value(), LLMVendor::deepseek));
    ASSERT_TRUE(store.saveDeepSeekThinking({false, DeepSeekThinkingEffort::max}));
    const auto deepSeek = store.loadProfile(LLMVendor::deepseek);
    ASSERT_TRUE(deepSeek);
    EXPECT_EQ(deepSeek->apiKey, key);

    const std::filesystem::path home = std::getenv("HOME");
    const std::filesystem::path workspace = home / "工作区";
    std::filesystem::copy(PIMO_FIXTURES_DIR "/agent/prompt-workspace", workspace,
                          std::filesystem::copy_options::recursive);
    const CurrentDocumentTracker documents(center);
    const PlannerWorkspaceSystemPromptBuilder prompts(documents, corvane::SystemClock::shared());
    // The prompt is built from a workspace inside HOME, so neither the prompt nor anything written
    // while building it may hold the key.
    EXPECT_EQ(prompts.build("基础提示", workspace).find(key), std::string::npos);

    // The defaults file must exist; otherwise the scans below could pass only because nothing was
    // written.
    ASSERT_TRUE(std::filesystem::exists(platform::DefaultsStore::standardFilePath()));
    EXPECT_EQ(filesContaining(home, key), std::vector<std::string>{});
    EXPECT_EQ(filesContaining(home, olderKey), std::vector<std::string>{});
    for (const auto& record : logs->records()) {
        EXPECT_EQ(record.message.find(key), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find(olderKey), std::string::npos) << record.message;
    }
    corvane::Logger::removeSink(logs);
    // Cleanup saves an empty profile for every vendor and ignores the results, so the key is not
    // left in the keyring.
    for (const LLMVendor vendor : allLLMVendors) (void)store.saveProfile({}, vendor);
    std::filesystem::remove_all(workspace);
}

}  // namespace
