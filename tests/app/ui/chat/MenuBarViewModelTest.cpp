#include "app/ui/chat/MenuBarViewModel.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <any>
#include <type_traits>

#include "app/agent/memory/ChatRetention.h"
#include "app/ui/chat/PlannerChatAgent.h"
#include "corvane/runtime/AgentContext.h"
#include "tests/app/ui/chat/ChatPanelHarness.h"

using namespace pimo;
using corvane::AgentStep;
using pimo::testing::pumpUntil;
using Lines = std::vector<std::string>;

namespace {

class MenuBarViewModelTest : public pimo::testing::ChatPanelHarness {
protected:
    // Sends the text and runs the main thread until the agent has started on it.
    void sendAndStart(const std::string& text) {
        const std::size_t before = agent.tasks.size();
        viewModel.send(text);
        ASSERT_EQ(agent.tasks.size(), before + 1);
        ASSERT_TRUE(pumpUntil([&] { return viewModel.isProcessing(); }));
    }
    // Plays the steps of the current run, ends it and waits for the view model to read it all.
    void play(const std::vector<AgentStep>& steps, std::optional<corvane::Error> error = std::nullopt) {
        for (const auto& step : steps) agent.yield(step);
        agent.finish(std::move(error));
        ASSERT_TRUE(pumpUntil([&] { return !viewModel.isProcessing(); }));
        ASSERT_TRUE(corvane::waitForDetachedTasks(std::chrono::seconds(5)));
        settle();
    }
    static AgentStep completed(std::string answer) { return AgentStep::completed({std::move(answer)}); }
    // The steps as "content:text", "thinking:text" and "completed:answer"; any other kind as "other".
    static Lines described(const std::vector<AgentStep>& steps) {
        Lines lines;
        for (const AgentStep& step : steps) {
            if (const auto* content = step.as<AgentStep::Content>()) {
                lines.push_back("content:" + content->text);
            } else if (const auto* thinking = step.as<AgentStep::Thinking>()) {
                lines.push_back("thinking:" + thinking->text);
            } else if (const auto* done = step.as<AgentStep::Completed>()) {
                lines.push_back("completed:" + done->result.answer);
            } else {
                lines.push_back("other");
            }
        }
        return lines;
    }

    void activate(const std::filesystem::path& root) { viewModel.activateWorkspace(root); }
};

TEST_F(MenuBarViewModelTest, ASentMessageAndItsAnswerJoinTheConversation) {
    sendAndStart("  今天做什么？\n");
    EXPECT_EQ(agent.tasks.back(), "今天做什么？") << "the agent gets the trimmed text";
    play({AgentStep::thinking("想想"), AgentStep::content("先写"), AgentStep::content("周报。\n"), completed("")});

    EXPECT_EQ(shown(), (Lines{"user:今天做什么？", "assistant:先写周报。"}));
    EXPECT_NE(viewModel.messages()[0].id, viewModel.messages()[1].id);
}

// What a run's steps leave in the conversation.
TEST_F(MenuBarViewModelTest, TheAnswerIsTheCompletedTextElseTheCollectedContent) {
    struct Case {
        const char* name;
        std::vector<AgentStep> steps;
        std::optional<corvane::Error> error;
        Lines answers;
    };
    const std::vector<Case> cases{
        {"the answer wins over the content", {AgentStep::content("草稿"), completed(" 定稿 ")}, {}, {"assistant:定稿"}},
        {"a blank answer takes the content",
         {AgentStep::content("第一段"), AgentStep::content("第二段"), completed("\n")},
         {},
         {"assistant:第一段第二段"}},
        {"nothing at all adds nothing", {completed("")}, {}, {}},
        {"two completions add two", {completed("一"), completed("二")}, {}, {"assistant:一", "assistant:二"}},
        {"a failed step is ignored", {AgentStep::failed(corvane::AgentError::llmError("x"))}, {}, {}},
        {"a failed run says so",
         {AgentStep::content("半句")},
         corvane::AgentError::llmError("网络不可用"),
         {"assistant:出错了：" + corvane::Error(corvane::AgentError::llmError("网络不可用")).description()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewModel.clearConversation();
        sendAndStart("问");
        play(c.steps, c.error);
        Lines expected{"user:问"};
        expected.insert(expected.end(), c.answers.begin(), c.answers.end());
        EXPECT_EQ(shown(), expected);
    }
}

TEST_F(MenuBarViewModelTest, BlankTextsAndTextsSentDuringARunAreDropped) {
    viewModel.send("  \n\t");
    EXPECT_TRUE(agent.tasks.empty());
    EXPECT_TRUE(viewModel.messages().empty());

    sendAndStart("第一条");
    viewModel.send("第二条");
    EXPECT_EQ(agent.tasks.size(), 1u);
    EXPECT_EQ(shown(), Lines{"user:第一条"});
    play({completed("好")});

    agent.setRunning(true);  // a scheduled task's run
    ASSERT_TRUE(pumpUntil([&] { return viewModel.isProcessing(); }));
    viewModel.send("第三条");
    EXPECT_EQ(agent.tasks.size(), 1u);
    agent.setRunning(false);
}

// The running flag and the steps change together, a turn after the agent's: until then the panel
// shows the steps of the chat before.
TEST_F(MenuBarViewModelTest, TheAgentsStateArrivesOneTurnLater) {
    sendAndStart("问");
    play({AgentStep::content("答"), completed("好")});
    ASSERT_EQ(viewModel.currentSteps().size(), 2u);
    QSignalSpy stepsShown(&viewModel, &MenuBarViewModel::currentStepsChanged);
    agent.startTimedRun();
    EXPECT_FALSE(viewModel.isProcessing());
    EXPECT_EQ(viewModel.currentSteps().size(), 2u);
    EXPECT_EQ(stepsShown.count(), 0);
    settle();
    EXPECT_TRUE(viewModel.isProcessing());
    EXPECT_TRUE(viewModel.currentSteps().empty());
    EXPECT_EQ(stepsShown.count(), 1);
    agent.setRunning(false);
}

// The steps are the ones the agent announces, each once: appended in order, a new message starts
// from none, and a cleared conversation shows none.
TEST_F(MenuBarViewModelTest, TheNewestRunsStepsAreAppendedOnceEach) {
    sendAndStart("第一条");
    agent.yield(AgentStep::thinking("想"));
    agent.yield(AgentStep::content("答"));
    ASSERT_TRUE(pumpUntil([&] { return viewModel.currentSteps().size() == 2; }));
    EXPECT_EQ(viewModel.currentSteps(), (std::vector<AgentStep>{AgentStep::thinking("想"), AgentStep::content("答")}));
    play({completed("好")});
    EXPECT_EQ(viewModel.currentSteps().size(), 3u);

    viewModel.send("第二条");
    settle();
    EXPECT_TRUE(viewModel.currentSteps().empty()) << "a new message starts from no steps";
    agent.yield(AgentStep::content("再答"));
    ASSERT_TRUE(pumpUntil([&] { return viewModel.currentSteps().size() == 1; }));
    viewModel.clearConversation();
    settle();
    EXPECT_TRUE(viewModel.currentSteps().empty());
    play({completed("")});
}

// A long answer's steps all reach the panel in order, whether a turn brings one of them or many,
// and a turn costs only the steps it brings: a step shown in an earlier turn is not copied again,
// so its text stays where the panel's copy first stored it.
TEST_F(MenuBarViewModelTest, EveryStepOfALongAnswerIsShownInOrder) {
    static_assert(std::is_nothrow_move_constructible_v<AgentStep>, "the shown steps are moved as they grow");
    sendAndStart("写一篇长文");
    std::vector<AgentStep> published;
    std::vector<const char*> storage;  // of each step's text, where the panel first stored it
    for (std::size_t turn = 1; turn <= 40; ++turn) {
        for (std::size_t i = 0; i < turn % 5; ++i) {
            // Longer than a string keeps in place, so that its text has storage of its own.
            published.push_back(AgentStep::content(std::to_string(published.size()) + std::string(40, '.')));
            agent.yield(published.back());
        }
        settle();
        const std::vector<AgentStep>& shown = viewModel.currentSteps();
        ASSERT_EQ(described(shown), described(published)) << "after turn " << turn;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const char* text = shown[i].as<AgentStep::Content>()->text.data();
            if (i == storage.size()) storage.push_back(text);
            ASSERT_EQ(text, storage[i]) << "step " << i << " was copied again in turn " << turn;
        }
    }
    play({completed("")});
}

// A new run that empties the steps and appends its own in the same turn shows only its own,
// whether it has fewer, as many or more than the run before it left shown.
TEST_F(MenuBarViewModelTest, ARunThatStartsAndAppendsInOneTurnShowsOnlyItsOwnSteps) {
    const std::vector<std::vector<AgentStep>> nextRuns{
        {AgentStep::content("新")},
        {AgentStep::thinking("新想"), AgentStep::content("新答")},
        {AgentStep::thinking("新想"), AgentStep::content("新"), AgentStep::content("答")},
    };
    for (const auto& next : nextRuns) {
        SCOPED_TRACE(next.size());
        sendAndStart("第一条");
        play({AgentStep::thinking("想"), completed("好")});
        ASSERT_EQ(viewModel.currentSteps().size(), 2u);

        viewModel.send("第二条");
        for (const auto& step : next) agent.yield(step);
        settle();
        EXPECT_EQ(described(viewModel.currentSteps()), described(next));
        play({completed("")});
    }
}

// A timed task's run starts from no steps whatever the last chat left behind, so its status line
// reads "处理中...", not the chat's last tool call.
TEST_F(MenuBarViewModelTest, ATimedRunShowsNoStepsOfTheChatBeforeIt) {
    sendAndStart("查一下");
    agent.yield(AgentStep::toolCalling("search", nlohmann::json::object()));
    ASSERT_TRUE(pumpUntil([&] { return MenuBarViewModel::statusText(viewModel.currentSteps()) == "调用 search..."; }));
    viewModel.stop();
    play({}, corvane::AgentError::cancelled());

    agent.startTimedRun();
    settle();
    ASSERT_TRUE(viewModel.isProcessing());
    EXPECT_TRUE(viewModel.currentSteps().empty());
    EXPECT_EQ(MenuBarViewModel::statusText(viewModel.currentSteps()), "处理中...");
    agent.setRunning(false);
}

// Over the application's planner, the panel follows a run as it goes: the running flag and the
// steps the planner publishes reach it, and with them the status line.
TEST_F(MenuBarViewModelTest, ThePlannersRunReachesThePanelThroughItsAdapter) {
    storeAPIKey();
    session.settingsShown();
    ASSERT_TRUE(services.plannerSetup.llmClient());
    PlannerChatAgent planner(services.planner);
    MenuBarViewModel panel{{planner, session, archive, main, clock}};
    FakeLLMClient::Answer held;
    held.chunks.push_back(corvane::LLMStreamChunk::content("先写"));
    held.holdUntilCancelled = true;
    services.client->enqueue(held);

    panel.send("今天做什么？");
    EXPECT_TRUE(pumpUntil([&] { return panel.isProcessing(); }));
    EXPECT_TRUE(pumpUntil([&] { return MenuBarViewModel::statusText(panel.currentSteps()) == "回复中..."; }));
    EXPECT_EQ(panel.currentSteps(), services.planner.steps());

    panel.stop();
    EXPECT_TRUE(pumpUntil([&] { return !panel.isProcessing(); }));
    EXPECT_TRUE(corvane::waitForDetachedTasks(std::chrono::seconds(5)));
    settle();
}

// The first activation after the launch leaves a running run alone (a timed task the launch
// started); a switch from one shown workspace to another stops it.
TEST_F(MenuBarViewModelTest, OnlyASwitchBetweenShownWorkspacesStopsARun) {
    agent.startTimedRun();
    activate(workspace);
    EXPECT_EQ(agent.cancels, 0);
    EXPECT_TRUE(agent.isRunning());
    activate(otherWorkspace);
    EXPECT_EQ(agent.cancels, 1);
}

TEST_F(MenuBarViewModelTest, TheStatusTextFollowsTheLastStep) {
    const std::vector<std::pair<std::vector<AgentStep>, QString>> cases{
        {{}, "处理中..."},
        {{AgentStep::thinking("…"), AgentStep::content("答")}, "回复中..."},
        {{AgentStep::content("答"), AgentStep::thinking("想")}, "思考中…"},
        {{AgentStep::toolCalling("search", nlohmann::json::object())}, "调用 search..."},
        {{AgentStep::observation("search", corvane::ToolResult::success("ok"))}, "处理中..."},
        {{AgentStep::toolCallName(0, "search")}, "处理中..."},
        {{completed("好")}, "处理中..."},
    };
    for (const auto& [steps, text] : cases) EXPECT_EQ(MenuBarViewModel::statusText(steps), text);
}

TEST_F(MenuBarViewModelTest, EachWorkspaceKeepsItsOwnConversation) {
    activate(workspace);
    sendAndStart("甲的问题");
    play({completed("甲的回答")});

    activate(otherWorkspace);
    EXPECT_TRUE(viewModel.messages().empty());
    EXPECT_TRUE(agent.memory->messages().empty()) << "an empty conversation seeds an empty memory";
    sendAndStart("乙的问题");
    play({completed("乙的回答")});

    activate(workspace);
    EXPECT_EQ(shown(), (Lines{"user:甲的问题", "assistant:甲的回答"}));
    const auto seeded = agent.memory->messages();
    ASSERT_EQ(seeded.size(), 2u) << "the chat memory is seeded with the shown conversation";
    EXPECT_EQ(seeded[1].content().value_or(""), "甲的回答");
    EXPECT_EQ(agent.cancels, 0) << "nothing ran, nothing to stop";
    EXPECT_EQ(*viewModel.activeWorkspaceKey(), ChatRetention::workspaceKey(workspace));
}

TEST_F(MenuBarViewModelTest, ActivatingTheShownWorkspaceAgainChangesNothing) {
    activate(workspace);
    sendAndStart("进行中");
    agent.memory->replaceHistory({corvane::LLMMessage::user("记忆", clock.now())});

    activate(workspace / ".");  // the same folder, spelt otherwise
    EXPECT_EQ(agent.cancels, 0);
    EXPECT_EQ(agent.memory->messages().back().content().value_or(""), "记忆") << "not reseeded";
    EXPECT_EQ(shown(), Lines{"user:进行中"});
}

TEST_F(MenuBarViewModelTest, SeedingSkipsBlankMessagesWhichStayShown) {
    const std::vector<MacChatMessage> messages{MacChatMessage::make(MacChatMessage::Role::user, "问"),
                                               {"id-blank", MacChatMessage::Role::assistant, " \n"},
                                               MacChatMessage::make(MacChatMessage::Role::assistant, "答")};
    const auto converted = MenuBarViewModel::makeLLMMessages(messages, clock);
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(converted[0].role(), corvane::LLMMessage::Role::user);
    EXPECT_EQ(converted[1].content().value_or(""), "答");
    EXPECT_GE(converted[1].createdAt(), converted[0].createdAt());
}

// A switch stops the running run, whose answer or error comes later: it belongs to the workspace it
// was asked in, never to the one shown by then.
TEST_F(MenuBarViewModelTest, ALateAnswerOfAStoppedRunStaysWithItsOwnWorkspace) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "an error" : "an answer");
        activate(workspace);
        viewModel.clearConversation();
        sendAndStart("旧工作区的问题");
        activate(otherWorkspace);
        EXPECT_EQ(agent.cancels, fails ? 2 : 1) << "the switch stops the run";
        viewModel.clearConversation();

        if (fails) {
            play({}, corvane::AgentError::cancelled());
        } else {
            play({completed("迟到的回答")});
        }
        EXPECT_TRUE(viewModel.messages().empty()) << "nothing lands in the new workspace";

        activate(workspace);
        ASSERT_EQ(viewModel.messages().size(), 2u);
        EXPECT_EQ(viewModel.messages()[1].content,
                  fails ? "出错了：" + corvane::Error(corvane::AgentError::cancelled()).description() : "迟到的回答");
    }
}

TEST_F(MenuBarViewModelTest, ClearingEmptiesTheMemoryAndTheConversationOfTheWorkspace) {
    activate(workspace);
    sendAndStart("要清掉的");
    play({completed("也清掉")});
    viewModel.clearConversation();
    EXPECT_EQ(agent.resets, 1);
    EXPECT_TRUE(viewModel.messages().empty());
    activate(otherWorkspace);
    activate(workspace);
    EXPECT_TRUE(viewModel.messages().empty()) << "the stored conversation is empty too";
}

// The answer to a question goes to the gate of the run that asked, also when the agent's current
// run is another one by then; a stale answer reaches nobody.
TEST_F(MenuBarViewModelTest, AnswersAndStopReachTheRunThatAsked) {
    auto asking = std::make_shared<corvane::AgentContext>();
    auto approved = agent.ask(asking, "删除文件", "删除“旧计划.md”？", "删除", true);
    ASSERT_TRUE(pumpUntil([&] { return viewModel.pendingConfirmation().has_value(); }));
    EXPECT_EQ(viewModel.pendingConfirmation()->run, asking);
    const std::string id = viewModel.pendingConfirmation()->request.id;

    viewModel.answerConfirmation("some-other-question", true);
    EXPECT_EQ(approved.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    viewModel.answerConfirmation(id, true);
    EXPECT_TRUE(approved.get());
    ASSERT_TRUE(pumpUntil([&] { return !viewModel.pendingConfirmation(); }));

    auto declined = agent.ask(asking, "删除文件", "再删一个？", "删除", true);
    ASSERT_TRUE(pumpUntil([&] { return viewModel.pendingConfirmation().has_value(); }));
    viewModel.stop();
    EXPECT_FALSE(declined.get()) << "stopping declines the question";
    EXPECT_TRUE(asking->isCancelled());
    EXPECT_EQ(agent.cancels, 1);
}

}  // namespace
