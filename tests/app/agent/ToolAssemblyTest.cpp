#include "app/agent/tools/PimoMacToolAssembly.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/agent/tools/ICloudFileTool.h"
#include "app/agent/tools/SearchTool.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "app/workspace/FileIndexer.h"
#include "corvane/base/Clock.h"
#include "tests/support/agent/LocalWorkspaceServices.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"
#include "tests/support/workspace/WorkspaceHarness.h"

using namespace pimo;

namespace {

const std::vector<std::string> kChatTools = {"icloud_file",  "search",    "task_md",
                                             "cursor_agent", "copy_file", "task_archive"};

std::vector<std::string> namesOf(const std::vector<std::shared_ptr<corvane::Tool>>& tools) {
    std::vector<std::string> names;
    for (const auto& tool : tools) names.push_back(tool->name());
    return names;
}

// The assembly's error lines of one test.
std::vector<std::string> assemblyErrors(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& record : log.records()) {
        if (record.subsystem == "com.kestrow.pimo" && record.category == "tool-assembly" &&
            record.level == corvane::LogLevel::Error) {
            lines.push_back(record.message);
        }
    }
    return lines;
}

PimoMacToolAssemblyContext contextFor(const std::string& root) { return {nullptr, root, 120}; }

// A tool of a later layer, with the name it was built with.
class Named final : public corvane::Tool {
public:
    explicit Named(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    std::string description() const override { return {}; }
    corvane::JSONSchemaObject parameters() const override { return {"object"}; }
    corvane::ToolResult execute(const nlohmann::json&, std::stop_token) override { return {}; }

private:
    std::string name_;
};

PimoToolRegistration registrationOf(std::string name, ToolRun runs, std::string builtName) {
    return {std::move(name), runs,
            [builtName](const PimoMacToolAssemblyContext&) { return std::make_shared<Named>(builtName); }};
}

// An assembly on local workspace services.
class ToolAssemblyTest : public ::testing::Test {
protected:
    pimo::testing::LocalWorkspaceServices services;
    platform::ManualMainThreadExecutor main;
    CloudSyncManager manager{services.defaults, services.io, main, corvane::SystemClock::shared()};
    CurrentDocumentTracker documents{services.center};
    pimo::testing::RecordingKnowledgeGraph graph;
    FileIndexer index{graph, corvane::SystemClock::shared()};
    PimoMacToolAssembly assembly{manager, services.io, documents, index, main, corvane::SystemClock::shared()};
};

TEST_F(ToolAssemblyTest, BuildsTheNamedToolsInOrderAndLogsUnknownNamesOnce) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> built;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        // The automation tools are not part of this build yet.
        {kChatTools,
         {"icloud_file", "search"},
         {"[PimoMacToolAssembly] context=mac_planner 未知工具名：task_md, cursor_agent, copy_file, task_archive"}},
        {{"search", "calendar", "icloud_file", "mail"},
         {"search", "icloud_file"},
         {"[PimoMacToolAssembly] context=mac_planner 未知工具名：calendar, mail"}},
        {{"Search", "ICLOUD_FILE", "icloud_file"},
         {"icloud_file"},
         {"[PimoMacToolAssembly] context=mac_planner 未知工具名：Search, ICLOUD_FILE"}},
        {{"search", "search"}, {"search", "search"}, {}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const auto tools = assembly.makeTools(c.names, contextFor("/w"), "context=mac_planner");
        EXPECT_EQ(namesOf(tools), c.built);
        EXPECT_EQ(assemblyErrors(log), c.logged);
    }
}

TEST_F(ToolAssemblyTest, BuildsNewToolsWithTheirTextsOnTheStandardisedRoot) {
    const auto first =
        assembly.makeTools({"icloud_file", "search", "icloud_file"}, contextFor("/Users/x/Docs/../Work/"), "label");
    ASSERT_EQ(first.size(), 3u);
    const auto* files = dynamic_cast<const ICloudFileTool*>(first[0].get());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->workspaceRoot(), "/Users/x/Work");
    EXPECT_EQ(files->displayName(), "iCloud 文件管理");
    EXPECT_NE(first[0], first[2]);

    ASSERT_NE(dynamic_cast<const SearchTool*>(first[1].get()), nullptr);
    EXPECT_EQ(first[1]->displayName(), "search");
    EXPECT_EQ(first[1]->description(),
              "Search for documents in the Pimo workspace. Results can be filtered by keyword, tag, status, or "
              "document type.");

    const auto second = assembly.makeTools({"search"}, contextFor("/w"), "label");
    EXPECT_NE(second[0], first[1]);
}

// A later layer makes its tools known by name; from then on they are built in list order with the
// caller's context.
TEST_F(ToolAssemblyTest, BuildsToolsOfInstalledFactoriesWithTheContext) {
    assembly.install({"assembly_test_tool", ToolRun::none, [](const PimoMacToolAssemblyContext& context) {
                          return std::make_shared<Named>("built for " + context.workspaceRoot.string() + " with " +
                                                         std::to_string(context.cursorTimeoutMinutes));
                      }});
    LogCapture log;
    const auto tools = assembly.makeTools({"search", "assembly_test_tool"}, contextFor("/Users/x/Docs/../Work/"), "l");
    EXPECT_EQ(namesOf(tools), (std::vector<std::string>{"search", "built for /Users/x/Docs/../Work/ with 120"}));
    EXPECT_TRUE(assemblyErrors(log).empty());
}

// The assembly is the list of what was installed: a run offers the installed tools that name it, in
// installation order after the assembly's own two; installing a name again keeps its place and
// takes the new factory.
TEST_F(ToolAssemblyTest, ARunOffersTheToolsInstalledForItInTheirOrder) {
    assembly.install(registrationOf("later_chat", ToolRun::chat, "later_chat"));
    assembly.install(registrationOf("both", ToolRun::chat | ToolRun::handoff, "both"));
    assembly.install(registrationOf("on_request", ToolRun::none, "on_request"));
    assembly.install(registrationOf("later_chat", ToolRun::chat, "later_chat again"));

    const struct {
        ToolRun run;
        std::vector<std::string> names;
        std::vector<std::string> built;
    } rows[] = {
        {ToolRun::chat,
         {"icloud_file", "search", "later_chat", "both"},
         {"icloud_file", "search", "later_chat again", "both"}},
        {ToolRun::handoff, {"icloud_file", "search", "both"}, {"icloud_file", "search", "both"}},
        {ToolRun::none, {}, {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(assembly.names(row.run), row.names);
        EXPECT_EQ(namesOf(assembly.makeTools(row.run, contextFor("/w"), "label")), row.built);
    }
    EXPECT_EQ(namesOf(assembly.makeTools({"on_request"}, contextFor("/w"), "label")),
              std::vector<std::string>{"on_request"});
}

}  // namespace
