#include "app/agent/PlannerAgentSetup.h"

#include <gtest/gtest.h>

#include "corvane/runtime/AgentRunner.h"
#include "corvane/runtime/ConversationBuffer.h"
#include "tests/app/agent/PlannerHarness.h"

using namespace pimo;

namespace {

class PlannerAgentSetupTest : public pimo::testing::PlannerHarness {
protected:
    PlannerAgentSetupTest() { useSixChatTools(); }
};

TEST_F(PlannerAgentSetupTest, ASecondConfigureWithUnchangedSettingsOnlyLogsTheSkip) {
    configureAgent();
    const auto firstClient = setup.llmClient();
    const auto firstMemory = setup.chatSessionMemory();
    const auto firstRunner = setup.runner();
    EXPECT_EQ(clientsMade.size(), 1u);
    EXPECT_EQ(setup.allTools().size(), 6u);
    EXPECT_EQ(setup.bundleBasePrompt(), "你是测试用的规划助手。");
    ASSERT_TRUE(firstMemory);
    EXPECT_EQ(firstMemory->maxMessages(), 300);
    EXPECT_TRUE(graph.rootChanges().empty()) << "the session, not the set-up, tells the graph of roots";
    EXPECT_EQ(logCount("[PlannerAgent] configure done: tools=6 client=FakeLLMClient"), 1u);

    setup.configure(storedProvider(), manager.rootURL());

    EXPECT_EQ(logCount("[PlannerAgent] configure: skip rebuild (unchanged)"), 1u);
    EXPECT_EQ(logCount("[PlannerAgent] configure done: tools=6 client=FakeLLMClient"), 1u);
    EXPECT_EQ(clientsMade.size(), 1u);
    EXPECT_EQ(setup.llmClient(), firstClient);
    EXPECT_EQ(setup.chatSessionMemory(), firstMemory);
    EXPECT_EQ(setup.runner(), firstRunner);
}

TEST_F(PlannerAgentSetupTest, AThinkingChangeRebuildsOnlyTheRunnerAndANewKeyEverything) {
    configureAgent();
    const auto firstMemory = setup.chatSessionMemory();
    const auto firstRunner = setup.runner();

    // The session configures the agent with each announced change.
    ASSERT_TRUE(store.saveDeepSeekThinking({false, DeepSeekThinkingEffort::high}));
    setup.configure(storedProvider(), manager.rootURL());
    ASSERT_NE(setup.runner(), firstRunner);
    EXPECT_EQ(logCount("[PlannerAgent] configure: rebuild runner (LLM inference settings changed)"), 1u);
    ASSERT_NE(setup.runner(), nullptr);
    EXPECT_EQ(setup.runner()->config().llmConfig.thinkingEnabled, std::optional<bool>(false));
    EXPECT_EQ(setup.chatSessionMemory(), firstMemory);
    EXPECT_EQ(clientsMade.size(), 1u);
    // The runner built for the new thinking setting is the configured one from now on.
    const auto thinkingRunner = setup.runner();
    setup.configure(storedProvider(), manager.rootURL());
    EXPECT_EQ(logCount("[PlannerAgent] configure: skip rebuild (unchanged)"), 1u);
    EXPECT_EQ(setup.runner(), thinkingRunner);

    auto draft = store.currentDraft();
    draft.apiKey = "sk-another-0123456789abcdef";
    ASSERT_TRUE(store.saveAndApply(draft));
    setup.configure(storedProvider(), manager.rootURL());
    ASSERT_EQ(clientsMade.size(), 2u);
    EXPECT_NE(setup.chatSessionMemory(), firstMemory) << "a new connection starts a new conversation memory";
}

TEST_F(PlannerAgentSetupTest, AWorkspaceChosenAfterConfigurationGetsTheChatTools) {
    storeAPIKey();
    setup.configure(storedProvider(), manager.rootURL());
    EXPECT_TRUE(setup.allTools().empty()) << "no workspace, no tools";

    selectWorkspace();
    EXPECT_TRUE(setup.followRoot(manager.rootURL())) << "the session tells the agent of the new root";
    EXPECT_EQ(logCount("[PlannerAgent] rebuilt: tools=6"), 1u);
    EXPECT_EQ(setup.allTools().size(), 6u);
    EXPECT_FALSE(setup.followRoot(manager.rootURL())) << "the same workspace again";
    EXPECT_EQ(logCount("[PlannerAgent] rootURL changed → rebuild: old= new=" + root.string()), 1u);
    EXPECT_EQ(clientsMade.size(), 1u) << "the client and the memory stay";
}

}  // namespace
