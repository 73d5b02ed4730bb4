#include "app/agent/memory/PersonalMemoryCoordinator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/agent/memory/PersonalMemoryFiles.h"
#include "corvane/base/Text.h"
#include "corvane/runtime/AgentError.h"
#include "tests/app/agent/ChatMessages.h"
#include "tests/support/NestedJson.h"
#include "tests/support/agent/LocalWorkspaceServices.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/base/ManualClock.h"
#include "tests/support/base/Signal.h"
#include "tests/support/runtime/FakeLLMClient.h"

using namespace pimo;
using corvane::text::contains;
using pimo::testing::at;
using pimo::testing::readFile;
using pimo::testing::writeFile;

namespace {

constexpr const char* kAnswer =
    "## memory\n- [2026-03-14] 用户在准备周报\n- [2026-03-14] 用户习惯早上写 Daily\n"
    "## profile_candidates\n- name:小明 | reason:对话中自称\n";

class MemoryConsolidationTest : public ::testing::Test {
protected:
    pimo::testing::LocalWorkspaceServices services_;
    const pimo::testing::TemporaryDirectory& workspace_ = services_.dir;
    platform::DefaultsStore& defaults_ = services_.defaults;
    corvane::ManualClock clock_{at("2026-03-15 10:00")};
    PersonalMemoryCoordinator coordinator{services_.io, services_.defaults, services_.store, nullptr, clock_};
    LogCapture logs_;

    std::filesystem::path day(const std::string& name) const {
        return PersonalMemoryCoordinator::archiveFolder(workspace_.path()) / (name + ".md");
    }
    void writeDay(const std::string& name, const std::string& text = "### 10:00\n**user**: 帮我写周报\n") {
        writeFile(day(name), text);
    }
    std::vector<std::string> consolidated() const {
        return PersonalMemoryCoordinator::loadConsolidationState(workspace_.path()).consolidatedDays;
    }
    std::vector<std::string> consolidatorLog() const { return logs_.messages("memory-consolidator"); }
    bool recorded() const { return defaults_.dateValue(PersonalMemoryCoordinator::kLastConsolidationKey).has_value(); }
};

TEST_F(MemoryConsolidationTest, AnAnswerIsWrittenTheSentDaysMarkedAndOldConsolidatedDaysPruned) {
    writeFile(PersonalMemoryFiles::memoryFile(workspace_.path()), "# 近期记忆\n- [2026-03-01] 旧要点\n");
    writeDay("2026-03-03", "### 很早\n**user**: 没整理过的旧对话\n");  // 12 days old, never sent
    writeDay("2026-03-04");                                            // 11 days old, sent before
    writeDay("2026-03-14", "### 21:00\n**user**: 明天要交周报\n");
    writeDay("2026-03-15", "### 09:00\n**user**: 今天还在继续的对话\n");  // today: still growing
    ASSERT_TRUE(PersonalMemoryCoordinator::saveConsolidationState({{"2026-03-04"}}, workspace_.path()));
    auto client = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{FakeLLMClient::text(kAnswer)});

    coordinator.runConsolidation(workspace_.path(), client);

    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    ASSERT_EQ(request.messages.size(), 1u);
    const std::string prompt = request.messages[0].content().value_or("");
    EXPECT_TRUE(contains(prompt, "## 当前 memory\n# 近期记忆\n- [2026-03-01] 旧要点\n"));
    EXPECT_TRUE(contains(prompt, "\n## 对话归档 · 2026-03-03\n### 很早\n"));
    EXPECT_TRUE(contains(prompt, "\n## 对话归档 · 2026-03-14\n### 21:00\n**user**: 明天要交周报\n"));
    EXPECT_FALSE(contains(prompt, "2026-03-15")) << "today's file is sent once the day is over";
    EXPECT_FALSE(contains(prompt, "## 对话归档 · 2026-03-04")) << "days sent before are not sent again";
    EXPECT_TRUE(request.tools.empty());
    EXPECT_EQ(request.config.temperature, 0.2);
    EXPECT_EQ(request.config.maxTokens, std::optional<std::int64_t>(8192));
    EXPECT_EQ(request.config.thinkingEnabled, std::optional<bool>(false));

    const std::string memory = readFile(PersonalMemoryFiles::memoryFile(workspace_.path()));
    EXPECT_TRUE(
        contains(memory, "- [2026-03-01] 旧要点\n- [2026-03-14] 用户在准备周报\n- [2026-03-14] 用户习惯早上写 Daily"));
    EXPECT_TRUE(contains(readFile(PersonalMemoryFiles::profilePendingFile(workspace_.path())),
                         R"({"field":"name","proposedValue":"小明","reason":"对话中自称"})"));

    EXPECT_EQ(consolidated(), (std::vector<std::string>{"2026-03-03", "2026-03-04", "2026-03-14"}));
    EXPECT_FALSE(std::filesystem::exists(day("2026-03-04"))) << "consolidated and older than ten days";
    EXPECT_FALSE(std::filesystem::exists(day("2026-03-03"))) << "sent in this run, so consolidated now";
    EXPECT_TRUE(std::filesystem::exists(day("2026-03-14")));
    EXPECT_TRUE(std::filesystem::exists(day("2026-03-15")));
    EXPECT_EQ(defaults_.dateValue(PersonalMemoryCoordinator::kLastConsolidationKey), std::optional(clock_.now()));
    EXPECT_EQ(consolidatorLog(), std::vector<std::string>{"consolidation done bullets=2"});
}

// A state file that is no state reads as no day consolidated, also one nested beyond the JSON
// bound; a member the state does not know is ignored.
TEST_F(MemoryConsolidationTest, AStateFileThatIsNoStateReadsAsNoDayConsolidated) {
    const auto file = PersonalMemoryCoordinator::archiveFolder(workspace_.path()) / "consolidation-state.json";
    const std::string days = R"({"consolidatedDays":["2026-03-04"])";
    const std::vector<std::string> one{"2026-03-04"}, none;
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {days + "}", one},
        {days + R"(,"x":)" + pimo::testing::nestedArrays(500) + "}", one},
        {days + R"(,"x":)" + pimo::testing::nestedArrays(100'000) + "}", none},
        {R"({"consolidatedDays":["2026-03-04",3]})", none},
        {R"({"consolidatedDays":"2026-03-04"})", none},
        {R"(["2026-03-04"])", none},
        {"{\"consolidatedDays\":[\"2026-03-04\"", none},
    };
    for (const auto& [text, expected] : cases) {
        writeFile(file, text);
        EXPECT_EQ(consolidated(), expected) << text.substr(0, 80);
    }
}

TEST_F(MemoryConsolidationTest, OldDaysThatWereNeverSentStayAndAreLogged) {
    writeDay("2026-03-02");
    writeDay("2026-03-04");
    writeDay("notes", "### 备忘\n**user**: 不是日期的文件\n");
    // Eight days: the five oldest go out, in name order (non-date names sort after the dates).
    for (const char* name : {"2026-03-08", "2026-03-09", "2026-03-10", "2026-03-11", "2026-03-12"}) writeDay(name);
    auto client = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{FakeLLMClient::text("没有要点")});

    coordinator.runConsolidation(workspace_.path(), client);

    EXPECT_EQ(consolidated(),
              (std::vector<std::string>{"2026-03-02", "2026-03-04", "2026-03-08", "2026-03-09", "2026-03-10"}));
    EXPECT_FALSE(std::filesystem::exists(day("2026-03-02")));
    EXPECT_FALSE(std::filesystem::exists(day("2026-03-04")));
    EXPECT_TRUE(std::filesystem::exists(day("notes")));
    EXPECT_FALSE(std::filesystem::exists(PersonalMemoryFiles::memoryFile(workspace_.path())))
        << "an answer without bullets writes nothing";
    EXPECT_EQ(consolidatorLog(), std::vector<std::string>{"consolidation done bullets=0"});

    // The next run, a day later, sends the rest; an old day that is not consolidated is kept.
    writeDay("2026-03-01");
    ASSERT_TRUE(PersonalMemoryCoordinator::saveConsolidationState({{"2026-03-08"}}, workspace_.path()));
    clock_.advance(86400);
    client->enqueue(FakeLLMClient::text("## memory\n- [2026-03-12] x\n"));
    std::filesystem::create_directories(PersonalMemoryFiles::memoryFile(workspace_.path()));  // cannot be written
    coordinator.runConsolidation(workspace_.path(), client);
    EXPECT_EQ(consolidated(), std::vector<std::string>{"2026-03-08"}) << "nothing is marked when a write failed";
    EXPECT_TRUE(contains(readFile(day("2026-03-01")), "帮我写周报"));
}

TEST_F(MemoryConsolidationTest, AFailedWriteMarksNoDayAndRecordsNoRun) {
    writeDay("2026-03-14");
    std::filesystem::create_directories(PersonalMemoryFiles::profilePendingFile(workspace_.path()) / "blocked");
    auto client = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{FakeLLMClient::text(kAnswer)});

    coordinator.runConsolidation(workspace_.path(), client);

    EXPECT_TRUE(consolidated().empty());
    EXPECT_FALSE(recorded()) << "the next launch tries again";
    EXPECT_TRUE(std::filesystem::exists(day("2026-03-14")));
    EXPECT_TRUE(contains(readFile(PersonalMemoryFiles::memoryFile(workspace_.path())), "用户在准备周报"));

    // Once the proposals can be written, the same day goes out again and is marked.
    std::filesystem::remove_all(PersonalMemoryFiles::profilePendingFile(workspace_.path()));
    client->enqueue(FakeLLMClient::text(kAnswer));
    coordinator.runConsolidation(workspace_.path(), client);
    EXPECT_EQ(consolidated(), std::vector<std::string>{"2026-03-14"});
    EXPECT_TRUE(recorded());
}

TEST_F(MemoryConsolidationTest, RunsAtMostOnceADayAndOnlyWithAClient) {
    writeDay("2026-03-14");
    auto client = std::make_shared<FakeLLMClient>();

    coordinator.runConsolidation(workspace_.path(), nullptr);
    EXPECT_FALSE(recorded()) << "without a client nothing is recorded";

    for (double offset : {-3600.0, 7200.0}) {  // an hour ago; two hours in the future
        defaults_.set(PersonalMemoryCoordinator::kLastConsolidationKey, clock_.now().addingSeconds(offset));
        coordinator.runConsolidation(workspace_.path(), client);
        EXPECT_TRUE(client->requests().empty()) << offset;
    }

    // Nothing new to send: no request, but pruning runs and the run is recorded.
    defaults_.set(PersonalMemoryCoordinator::kLastConsolidationKey, clock_.now().addingSeconds(-86400));
    ASSERT_TRUE(PersonalMemoryCoordinator::saveConsolidationState({{"2026-03-14"}}, workspace_.path()));
    writeDay("2026-03-01", " \n\n");  // blank: nothing to send, but old and not consolidated
    coordinator.runConsolidation(workspace_.path(), client);
    EXPECT_TRUE(client->requests().empty());
    EXPECT_EQ(defaults_.dateValue(PersonalMemoryCoordinator::kLastConsolidationKey), std::optional(clock_.now()));
    EXPECT_EQ(consolidatorLog(), std::vector<std::string>{"defer prune 2026-03-01: not consolidated"});
}

TEST_F(MemoryConsolidationTest, AFailedRequestIsLoggedAndNotRecorded) {
    writeDay("2026-03-14");
    FakeLLMClient::Answer failure;
    failure.endError = corvane::AgentError::llmError("请求失败 (500)：服务器错误");
    auto client = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{failure});

    coordinator.runConsolidation(workspace_.path(), client);

    const auto lines = consolidatorLog();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(corvane::text::startsWith(lines[0], "consolidation LLM error: "));
    EXPECT_EQ(lines[1], "consolidation empty response (maxTokens=8192)");
    EXPECT_EQ(lines[2], "consolidation LLM returned empty");
    EXPECT_FALSE(recorded());
    EXPECT_TRUE(consolidated().empty());
}

// The quit stops a request that waits for the model: what had come of the answer is dropped, no
// day is marked, the run is not recorded, and only the stop is logged, not as a failure. A request
// asked for after the quit carries the stopped context, so it never leaves.
TEST_F(MemoryConsolidationTest, TheQuitStopsAWaitingRequestAndLeavesItsDaysPending) {
    writeDay("2026-03-14");
    FakeLLMClient::Answer held;
    held.chunks.push_back(corvane::LLMStreamChunk::content("## memory\n- [2026-03-14] 用户在准备周报\n"));
    held.holdUntilCancelled = true;
    auto client = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{held});
    Signal sent, ended;
    client->onSend = [&](std::size_t) { sent.notify(); };

    std::thread run([&] {
        coordinator.runConsolidation(workspace_.path(), client);
        ended.notify();
    });
    const bool asked = sent.wait();
    coordinator.prepareForQuit();
    const bool stopped = ended.wait();
    run.join();  // a hold that nothing stops ends by itself within the fake's bound

    ASSERT_TRUE(asked);
    ASSERT_TRUE(stopped);
    const std::string stopLine = "consolidation request stopped by the quit; the archive days stay pending";
    EXPECT_FALSE(std::filesystem::exists(PersonalMemoryFiles::memoryFile(workspace_.path())));
    EXPECT_TRUE(consolidated().empty());
    EXPECT_FALSE(recorded()) << "the next launch asks again";
    EXPECT_EQ(consolidatorLog(), std::vector<std::string>{stopLine});

    client->enqueue(held);
    coordinator.runConsolidation(workspace_.path(), client);
    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_TRUE(requests[1].context);
    EXPECT_TRUE(requests[1].context->isCancelled());
    EXPECT_TRUE(consolidated().empty());
    EXPECT_FALSE(recorded());
    EXPECT_EQ(consolidatorLog(), (std::vector<std::string>{stopLine, stopLine}));
}

}  // namespace
