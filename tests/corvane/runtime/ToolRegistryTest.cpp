/*
 * Tests ToolRegistry, which keeps tools by exact name, lets later registrations replace earlier
 * ones, and turns the tools into function specs. It also covers the ToolResult factories and the
 * default confirmation behaviour of tools. executeWithConfirmation is driven through a
 * ConfirmationGate whose observers receive the pending request. An observer either answers it with
 * resolve or cancels the wait through a stop token. A declined or stopped wait returns
 * declinedByUser and never runs the tool.
 */
#include "corvane/runtime/ToolRegistry.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/runtime/FakeTool.h"

using namespace corvane;

TEST(ToolRegistryTest, AnEmptyRegistryHasNothing) {
    ToolRegistry registry;
    EXPECT_TRUE(registry.allTools().empty());
    EXPECT_TRUE(registry.toolSpecs().empty());
    // The empty name is looked up like any other and finds nothing.
    EXPECT_EQ(registry.lookup("icloud_file"), nullptr);
    EXPECT_EQ(registry.lookup(""), nullptr);
}

TEST(ToolRegistryTest, LaterToolsReplaceEarlierOnesOfTheSameName) {
    ToolRegistry registry;
    auto first = std::make_shared<FakeTool>("search", "first");
    auto second = std::make_shared<FakeTool>("search", "second");
    auto other = std::make_shared<FakeTool>("icloud_file");
    // The null entry adds nothing and the second "search" replaces the first, which leaves two
    // tools; the spec for "search" carries the replacement's description.
    registry.registerTools({first, other, nullptr, second});
    EXPECT_EQ(registry.lookup("search"), second);
    EXPECT_EQ(registry.lookup("Search"), nullptr);  // names match exactly
    EXPECT_EQ(registry.allTools().size(), 2u);

    auto specs = registry.toolSpecs();
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[1].type(), "function");
    EXPECT_EQ(specs[1].function().name, "search");
    EXPECT_EQ(specs[1].function().description, "second");
    // The spec's parameters are the tool's own schema, compared as encoded JSON.
    EXPECT_EQ(specs[1].function().parameters.toJson(), second->parameters().toJson());
}

TEST(ToolRegistryTest, RegistrationAndLookupsMayComeFromManyThreads) {
    auto registry = std::make_shared<ToolRegistry>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([registry, t] {
            for (int i = 0; i < 50; ++i) {
                // (t * 50 + i) % 60 spreads 200 registrations over tool0 to tool59, so threads
                // keep replacing each other's entries; t = 1, i = 15 gives 65 % 60 = 5, that is
                // tool5.
                registry->registerTools({std::make_shared<FakeTool>("tool" + std::to_string((t * 50 + i) % 60))});
                registry->lookup("tool1");
                registry->toolSpecs();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Every one of the 60 names was registered at least once and repeats replaced earlier entries,
    // so exactly 60 remain.
    EXPECT_EQ(registry->allTools().size(), 60u);
}

TEST(ToolTest, ResultFactories) {
    // failure puts "Error: " in front of its message, even an empty one.
    EXPECT_EQ(ToolResult::failure("找不到文件"), (ToolResult{false, "Error: 找不到文件"}));
    EXPECT_EQ(ToolResult::failure("").content, "Error: ");
    auto ok = ToolResult::success("ok", ToolResultData::json({{"n", 1}}));
    EXPECT_TRUE(ok.isSuccess);
    ASSERT_TRUE(ok.data && ok.data->as<ToolResultData::Json>());
    EXPECT_EQ(ok.data->as<ToolResultData::Json>()->object["n"], 1);
    // success without data leaves data empty.
    EXPECT_FALSE(ToolResult::success("ok").data);
    EXPECT_NE(ToolResultData::text("x"), ToolResultData::kestrowUpdate("x"));
    EXPECT_EQ(ToolResult::declinedByUser(), (ToolResult{false, "操作已被用户取消"}));
}

TEST(ToolTest, DefaultsNeverAskForConfirmation) {
    PlainTool tool;
    EXPECT_EQ(tool.displayName(), "plain");
    // With no confirmation message the gate is never consulted, as the observer count below shows.
    EXPECT_FALSE(tool.confirmationMessage({}));
    EXPECT_FALSE(tool.confirmationTitle({}));
    EXPECT_FALSE(tool.confirmationActionLabel({}));
    EXPECT_FALSE(tool.confirmationIsDestructive({}));
    EXPECT_FALSE(tool.readPath(R"({"operation":"read","path":"a.md"})"_json));  // reads no file
    EXPECT_FALSE(tool.failureHint());

    ConfirmationGate gate;
    int announcements = 0;
    gate.addObserver([&](const auto&) { ++announcements; });
    EXPECT_EQ(tool.executeWithConfirmation(nlohmann::json::object(), gate),
              ToolResult::success("done", ToolResultData::text("t")));
    EXPECT_EQ(announcements, 0);  // the gate was not touched
}

TEST(ToolTest, ConfirmationUsesTheToolsTextsOrTheDefaults) {
    FakeTool tool("icloud_file");
    tool.message = "删除 a.md？";
    ConfirmationGate gate;
    std::vector<ConfirmationGate::Request> asked;
    bool answer = false;
    // The observer may be handed an empty request, which is skipped. Calling resolve from inside
    // the observer answers the waiting call at once with the current value of answer.
    gate.addObserver([&](const auto& r) {
        if (!r) return;
        asked.push_back(*r);
        gate.resolve(answer);
    });

    // answer is false, so the request is declined and execute never runs.
    auto declined = tool.executeWithConfirmation({{"path", "a.md"}}, gate);
    EXPECT_EQ(declined, ToolResult::declinedByUser());
    EXPECT_EQ(tool.executions, 0);

    tool.title = "删除文件";
    tool.label = "删除";
    tool.destructive = true;
    answer = true;
    // The second request is approved, so the tool runs once with the given arguments.
    auto approved = tool.executeWithConfirmation({{"path", "a.md"}}, gate);
    EXPECT_EQ(approved.content, R"(ran {"path":"a.md"})");
    EXPECT_EQ(tool.executions, 1);

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].toolName, "icloud_file");
    EXPECT_EQ(asked[0].message, "删除 a.md？");
    // No title or label were set for the first call, so the default texts appear here.
    EXPECT_EQ(asked[0].title, "操作确认");
    EXPECT_EQ(asked[0].confirmActionLabel, "确认");
    EXPECT_FALSE(asked[0].isDestructive);
    EXPECT_EQ(asked[1].title, "删除文件");
    EXPECT_EQ(asked[1].confirmActionLabel, "删除");
    EXPECT_TRUE(asked[1].isDestructive);
}

TEST(ToolTest, AStoppedWaitIsDeclinedAndErrorsOfExecutePassThrough) {
    FakeTool tool("icloud_file");
    tool.message = "确定？";
    ConfirmationGate gate;
    std::stop_source stop;
    gate.addObserver([&](const auto& r) {
        // Here the wait is stopped instead of resolved. The call comes back declined, execute
        // never runs, and the gate is left with nothing pending.
        if (r) stop.request_stop();  // the task running the call is cancelled while it waits
    });
    EXPECT_EQ(tool.executeWithConfirmation({}, gate, stop.get_token()), ToolResult::declinedByUser());
    EXPECT_EQ(tool.executions, 0);
    EXPECT_FALSE(gate.pending());

    FakeTool failing("search");
    failing.onExecute = [](const nlohmann::json&, std::stop_token) -> ToolResult {
        throw std::runtime_error("index missing");
    };
    // Exceptions thrown by execute are not turned into failure results; they reach the caller.
    EXPECT_THROW(failing.executeWithConfirmation({}, gate), std::runtime_error);
}
