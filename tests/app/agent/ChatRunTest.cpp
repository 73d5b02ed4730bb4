/*
 * Runs PlannerAgent end to end on the PlannerHarness: a fake LLM client serves queued answers one
 * per request, and drainPumping collects a run's steps while pumping the event loop. Each test
 * then checks the published steps against the streamed ones, the requests the client saw, the chat
 * session memory, the archive file and the log lines. Chat runs are expected to apply retention
 * afterwards, while failed and ephemeral runs leave memory as they found it. Some tests switch on
 * real tools or real vendor clients through harness flags before configuring.
 */
#include "app/agent/PlannerAgent.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/agent/AgentLLMUserFacingError.h"
#include "app/agent/PlannerTaskTexts.h"
#include "app/workspace/PlanMarkdown.h"
#include "corvane/base/Text.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/LLMClientError.h"
#include "corvane/runtime/TransportError.h"
#include "platform/DateFormatter.h"
#include "tests/app/agent/ChatMessages.h"
#include "tests/app/agent/PlannerHarness.h"
#include "tests/support/base/Signal.h"
#include "tests/support/clients/RawSocketServer.h"
#include "tests/support/runtime/FakeTool.h"

using namespace pimo;
using corvane::LLMMessage;
using corvane::text::contains;
using pimo::testing::drainPumping;
using pimo::testing::pumpUntil;

namespace {

// Makes the fake file tool the only workspace tool, so tool calls named icloud_file are counted
// through executions rather than touching files.
class ChatRunTest : public pimo::testing::PlannerHarness {
protected:
    ChatRunTest() { workspaceTools = {fileTool}; }

    // Non-system contents of the chat session memory in order, with an absent content read as "".
    std::vector<std::string> memoryContents() const {
        std::vector<std::string> contents;
        for (const auto& message : setup.chatSessionMemory()->messages()) {
            if (message.role() != LLMMessage::Role::system) contents.push_back(message.content().value_or(""));
        }
        return contents;
    }

    // Named icloud_file so the calls the fake client emits are routed to it.
    std::shared_ptr<FakeTool> fileTool = std::make_shared<FakeTool>("icloud_file");
};

TEST_F(ChatRunTest, AChatMessageIsAnsweredPublishedAndTheMemoryCutBack) {
    configureAgent();
    // Two days before now, despite the name, so the seeded round is outside today's window
    // whatever the time of the run.
    const auto yesterday = corvane::SystemClock::shared().now().addingSeconds(-86400 * 2);
    setup.chatSessionMemory()->replaceHistory(
        {LLMMessage::user("前天的旧话题", yesterday), LLMMessage::assistant("前天的回答", yesterday)});
    // One queued answer per request: first a tool call, then the final text, hence exactly two
    // requests.
    client->enqueue(FakeLLMClient::calls({FakeLLMClient::call("c1", "icloud_file", R"({"operation":"read"})")}));
    client->enqueue(FakeLLMClient::text("已经在今天的 Daily 里加好了待办。"));
    int stepSignals = 0;
    // More than one stepsChanged signal shows steps are published as they come, not only once the
    // run ends.
    QObject::connect(&agent, &PlannerAgent::stepsChanged, [&] { ++stepSignals; });

    const auto outcome = drainPumping(agent.run("今天 daily 加个待办", PlannerAgent::RunKind::chat));

    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(agent.isRunning());
    EXPECT_FALSE(agent.currentContext());
    ASSERT_FALSE(agent.steps().empty());
    EXPECT_EQ(step_drain::describe(agent.steps()), step_drain::describe(outcome.steps)) << "every step is published";
    EXPECT_GT(stepSignals, 1);
    EXPECT_EQ(step_drain::describe(agent.steps().back()), "completed:已经在今天的 Daily 里加好了待办。");

    const auto requests = client->requests();
    // The first request starts with the configured system prompt followed by a Workspace section.
    // It ends with the task text for a chat run, and uses temperature 0 and a 32768 token cap.
    ASSERT_EQ(requests.size(), 2u);
    const auto& sent = requests[0].messages;
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front().role(), LLMMessage::Role::system);
    EXPECT_TRUE(
        corvane::text::startsWith(sent.front().content().value_or(""), "你是测试用的规划助手。\n\n## Workspace\n"));
    EXPECT_EQ(sent.back().content(),
              PlannerTaskTexts::taskText("今天 daily 加个待办", true, corvane::SystemClock::shared().now()));
    EXPECT_EQ(requests[0].config.temperature, 0.0);
    EXPECT_EQ(requests[0].config.maxTokens, std::optional<std::int64_t>(32768));
    EXPECT_EQ(fileTool->executions.load(), 1);

    // Retention kept today's round, sanitised, and archived the old one.
    const auto kept = memoryContents();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), "已经在今天的 Daily 里加好了待办。");
    EXPECT_TRUE(std::none_of(kept.begin(), kept.end(), [](const auto& c) { return contains(c, "前天"); }));
    // Archiving finishes on its own, so the test waits for it before reading today's archive file
    // under .planner/agent/archive/chat.
    ASSERT_TRUE(archive.waitUntilIdle(std::chrono::seconds(5)));
    const platform::DateFormatter day("yyyy-MM-dd");
    const auto archived = pimo::testing::readFile(root / ".planner" / "agent" / "archive" / "chat" /
                                                  (day.format(corvane::SystemClock::shared().now()) + ".md"));
    EXPECT_TRUE(contains(archived, "**user**: 前天的旧话题")) << archived;
    EXPECT_EQ(logCount("[PlannerAgent] run completed session=chat"), 1u);
}

// A run that fails after the answer began: the failed step, the published steps and the stream's end
// show what the user can act on, when a cause is recognised, and the memory keeps what the run added.
TEST_F(ChatRunTest, AFailureMidStreamShowsTheUserFacingErrorInPlaceOfTheFailedStep) {
    configureAgent();
    const corvane::Error refused =
        corvane::TransportError{corvane::TransportError::Kind::cannotConnectToHost, 7, "Failed to connect"};
    const corvane::Error rejected = corvane::LLMClientError::httpError(401, "Incorrect API key provided");
    const corvane::Error broken = corvane::LLMClientError::httpError(500, "boom");
    struct Case {
        const char* label;
        FakeLLMClient::Answer answer;
        std::string shown;
    };
    const Case cases[] = {
        {"the connection is refused: an error chunk carries the transport's failure",
         {{corvane::LLMStreamChunk::content("我先看看"), corvane::LLMStreamChunk::error(refused)}, refused},
         AgentLLMUserFacingError::networkUnreachable().errorDescription()},
        {"the key is rejected: the stream ends with the client's error",
         {{corvane::LLMStreamChunk::content("我先看看")}, rejected},
         AgentLLMUserFacingError::invalidAPIKey().errorDescription()},
        {"a failure no case explains stays as it is",
         {{corvane::LLMStreamChunk::content("我先看看"), corvane::LLMStreamChunk::error(broken)}, broken},
         "LLM 错误：请求失败 (500)：boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        client->enqueue(c.answer);
        // The label makes each task unique, so the last memory entry belongs to this case and
        // shows the user message was stored without retention.
        const std::string task = std::string("看看今天的安排 ") + c.label;

        const auto outcome = drainPumping(agent.run(task, PlannerAgent::RunKind::chat));

        ASSERT_TRUE(outcome.ended);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->description(), c.shown);
        ASSERT_EQ(outcome.steps.size(), 2u);
        EXPECT_EQ(step_drain::describe(outcome.steps[0]), "content:我先看看");
        const auto* failed = outcome.steps[1].as<corvane::AgentStep::Failed>();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->error.description(), c.shown);
        EXPECT_EQ(step_drain::describe(agent.steps()), step_drain::describe(outcome.steps)) << "published as shown";
        EXPECT_FALSE(agent.isRunning());
        EXPECT_FALSE(agent.currentContext());
        EXPECT_EQ(logCount("[PlannerAgent] run error: " + c.shown), 1u);
        EXPECT_TRUE(corvane::text::startsWith(memoryContents().back(), task + "\n")) << "no retention after a failure";
    }
    // Failed runs never log completion.
    EXPECT_EQ(logCount("[PlannerAgent] run completed session=chat"), 0u);
}

// A loopback port that nothing listens on: connecting to it is refused.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    return bound ? ntohs(address.sin_port) : 1;
}

// A vendor the computer cannot reach, through the real vendor client: the chat shows the network
// explanation (with its advice on VPNs and relays) in place of the transport's own short text.
TEST_F(ChatRunTest, AnUnreachableVendorIsExplainedAsANetworkFailure) {
    vendorClients = true;
    corvane::testing::RawSocketServer dropping([](corvane::testing::RawConnection& c) { c.readRequest(); });
    const struct {
        const char* label;
        std::string baseURL;
        int attempts;  // what reached the server
    } cases[] = {
        {"the connection is refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1/chat/completions", 0},
        {"the host name does not resolve", "http://api.pimo-test.invalid/v1/chat/completions", 0},
        {"the connection is lost before any answer, on every attempt", dropping.url("/v1/chat/completions"), 4},
    };
    storeAPIKey();
    selectWorkspace();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case saves a draft with its base URL and reconfigures, so the run uses a client
        // built for that URL.
        auto draft = store.currentDraft();
        draft.baseURL = c.baseURL;
        ASSERT_TRUE(store.saveDraft(draft));
        setup.configure(storedProvider(), manager.rootURL());
        const auto connections = dropping.connectionCount();

        const auto outcome = drainPumping(agent.run("看看今天的安排", PlannerAgent::RunKind::chat));

        ASSERT_TRUE(outcome.ended);
        ASSERT_TRUE(outcome.error);
        const auto explained = AgentLLMUserFacingError::networkUnreachable().errorDescription();
        EXPECT_EQ(outcome.error->description(), explained);
        ASSERT_FALSE(agent.steps().empty());
        const auto* failed = agent.steps().back().as<corvane::AgentStep::Failed>();
        ASSERT_TRUE(failed) << "the panel shows the failure";
        EXPECT_EQ(failed->error.description(), explained);
        EXPECT_EQ(dropping.connectionCount() - connections, c.attempts);
    }
    // The last client made carries the last case's URL, showing reconfiguring built a fresh
    // client.
    EXPECT_EQ(clientsMade.back().baseURL(), cases[2].baseURL);
}

// The first two answers read as narrated tool actions with no tool call, so the agent asks again
// with a numbered correction as the last message. After two corrections the third answer is
// accepted as it stands, which makes three requests.
TEST_F(ChatRunTest, ANarratedAnswerIsCorrectedTwiceAndTheThirdAccepted) {
    configureAgent();
    for (const char* narration : {"已写入: Daily/2026/03/2026-03-05.md", "[Tool] icloud_file write", "已写入: c.md"}) {
        client->enqueue(FakeLLMClient::text(narration));
    }

    const auto outcome = drainPumping(agent.run("把周报写进去", PlannerAgent::RunKind::chat));

    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(step_drain::describe(outcome.steps.back()), "completed:已写入: c.md");
    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(corvane::text::startsWith(requests[1].messages.back().content().value_or(""), "[系统纠正 · 第 1 次]"));
    EXPECT_TRUE(corvane::text::startsWith(requests[2].messages.back().content().value_or(""), "[系统纠正 · 第 2 次]"));
}

TEST_F(ChatRunTest, TodayDailyGetsATodoThroughTheWorkspaceFile) {
    realTools = true;
    configureAgent();
    const auto now = corvane::SystemClock::shared().now();
    const std::string daily = PlanMarkdown::dailyNoteRelativePath(now);
    const std::string before = "---\ntype: daily\n---\n# 今天\n\n## 任务\n- [ ] 写周报\n";
    pimo::testing::writeFile(root / daily, before);
    client->enqueue(FakeLLMClient::calls(
        {FakeLLMClient::call("r1", "icloud_file", nlohmann::json{{"operation", "read"}, {"path", daily}}.dump())}));
    client->enqueue(FakeLLMClient::calls({FakeLLMClient::call(
        "w1", "icloud_file",
        nlohmann::json{{"operation", "write"}, {"path", daily}, {"content", before + "- [ ] 买牛奶\n"}}.dump())}));
    client->enqueue(FakeLLMClient::text("好的，今天的 Daily 里加上了「买牛奶」。"));

    const auto outcome = drainPumping(agent.run("今天 daily 加个待办：买牛奶", PlannerAgent::RunKind::chat));

    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(pimo::testing::readFile(root / daily), before + "- [ ] 买牛奶\n");
    const auto described = step_drain::describe(agent.steps());
    EXPECT_EQ(
        std::count_if(described.begin(), described.end(),
                      [](const auto& line) { return corvane::text::startsWith(line, "observation:icloud_file:ok:"); }),
        2);
    EXPECT_EQ(described.back(), "completed:好的，今天的 Daily 里加上了「买牛奶」。");
    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(contains(requests[1].messages.back().content().value_or(""), "- [ ] 写周报")) << "the read came back";
    EXPECT_TRUE(contains(requests[0].messages.back().content().value_or(""), "读写今日 Daily：`" + daily + "`"));

    // The kept round ends with the answer; the Daily read is condensed to its path.
    const auto kept = memoryContents();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), "好的，今天的 Daily 里加上了「买牛奶」。");
    EXPECT_TRUE(std::none_of(kept.begin(), kept.end(), [](const auto& c) { return contains(c, "type: daily"); }));
}

// A real delete asks for confirmation instead of running. The request names the file, is marked
// destructive and belongs to the current run's context.
TEST_F(ChatRunTest, ADeleteWaitsForConfirmationAndCancelDeclinesIt) {
    realTools = true;
    configureAgent();
    pimo::testing::writeFile(root / "旧计划.md", "# 旧计划\n");
    client->enqueue(FakeLLMClient::calls(
        {FakeLLMClient::call("d1", "icloud_file", R"({"operation":"delete","path":"旧计划.md"})")}));

    auto steps = agent.run("删掉旧计划", PlannerAgent::RunKind::chat);
    ASSERT_TRUE(pumpUntil([&] { return agent.pendingConfirmation().has_value(); }));
    EXPECT_EQ(agent.pendingConfirmation()->toolName, "icloud_file");
    EXPECT_TRUE(contains(agent.pendingConfirmation()->message, "旧计划.md"));
    EXPECT_TRUE(agent.pendingConfirmation()->isDestructive);
    const auto context = agent.currentContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(agent.pendingConfirmationRun(), context) << "the request names the run that asked";

    // Cancelling ends the run at once, clears the pending request and marks the context cancelled,
    // before the stream has been drained.
    agent.cancel();
    EXPECT_FALSE(agent.isRunning()) << "the stop button answers at once";
    EXPECT_FALSE(agent.pendingConfirmation());
    EXPECT_FALSE(agent.pendingConfirmationRun());
    EXPECT_TRUE(context->isCancelled());

    // The moved steps are drained only after cancelling; the file is still there, so the declined
    // delete never executed.
    const auto outcome = drainPumping(std::move(steps));
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(std::filesystem::exists(root / "旧计划.md")) << "the declined delete never ran";
    EXPECT_FALSE(agent.pendingConfirmation());
}

// The first answer holds until cancelled. The second request blocks in onSend until releaseSecond,
// so the second run is still waiting while the first run's end is processed.
TEST_F(ChatRunTest, CancelThenANewMessageNeverCorruptsTheNewRun) {
    configureAgent();
    FakeLLMClient::Answer held;
    held.holdUntilCancelled = true;
    client->enqueue(held);
    client->enqueue(FakeLLMClient::text("第二条的回答"));
    Signal secondAsked, releaseSecond;
    client->onSend = [&](std::size_t index) {
        if (index != 1) return;
        secondAsked.notify();
        releaseSecond.wait();
    };

    auto first = agent.run("第一条", PlannerAgent::RunKind::chat);
    ASSERT_TRUE(pumpUntil([&] { return client->requests().size() == 1; }));
    agent.cancel();
    auto second = agent.run("第二条", PlannerAgent::RunKind::chat);
    const auto secondContext = agent.currentContext();

    // The old run ends while the new one waits for its answer: the new run's state stays.
    const auto firstOutcome = drainPumping(std::move(first));
    ASSERT_TRUE(firstOutcome.ended);
    ASSERT_TRUE(firstOutcome.error);
    ASSERT_TRUE(pumpUntil([&] { return secondAsked.isSet(); }));
    // Delivers anything still queued from the first run's end before checking that the new run's
    // state survived.
    QCoreApplication::processEvents();
    EXPECT_TRUE(agent.isRunning());
    EXPECT_EQ(agent.currentContext(), secondContext);
    EXPECT_TRUE(agent.steps().empty()) << "the old run's steps never reach the new run's list";
    releaseSecond.notify();

    const auto secondOutcome = drainPumping(std::move(second));
    ASSERT_TRUE(secondOutcome.ended);
    EXPECT_FALSE(secondOutcome.error);
    EXPECT_FALSE(agent.isRunning());
    EXPECT_EQ(step_drain::describe(agent.steps()), step_drain::describe(secondOutcome.steps));
    // The second run completed normally, so memory holds its user message, starting with the task
    // and a line break, and its answer.
    const auto kept = memoryContents();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), "第二条的回答");
    EXPECT_TRUE(
        std::any_of(kept.begin(), kept.end(), [](const auto& c) { return corvane::text::startsWith(c, "第二条\n"); }));
}

// A timed task's run empties the steps the chat left and publishes none of its own, so the panel's
// status line reads "处理中..." throughout.
TEST_F(ChatRunTest, AnEphemeralRunLeavesTheChatMemoryAlone) {
    configureAgent();
    client->enqueue(FakeLLMClient::text("聊天的回答"));
    ASSERT_TRUE(drainPumping(agent.run("聊天里的话", PlannerAgent::RunKind::chat)).ended);
    ASSERT_FALSE(agent.steps().empty());
    const auto today = corvane::SystemClock::shared().now();
    setup.chatSessionMemory()->replaceHistory({LLMMessage::user("聊天里的话", today)});
    client->enqueue(FakeLLMClient::text("日报已生成"));

    auto steps = agent.run("生成今天的 daily", PlannerAgent::RunKind::ephemeral);
    EXPECT_TRUE(agent.isRunning());
    EXPECT_TRUE(agent.steps().empty()) << "emptied as the run starts";
    const auto outcome = drainPumping(std::move(steps));

    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.steps.empty());
    EXPECT_EQ(memoryContents(), std::vector<std::string>{"聊天里的话"});
    EXPECT_TRUE(agent.steps().empty()) << "none of its own steps";
    EXPECT_EQ(client->requests()[1].messages.back().content(),
              "生成今天的 daily" + std::string(PlannerTaskTexts::kExecutionReminder));
}

}  // namespace
