#include "app/agent/PimoToolRegistry.h"

#include <gtest/gtest.h>

#include <set>

using namespace pimo;

namespace {

using Names = std::vector<std::string>;

// The runs' tool lists are derived from the one table; each must come out exactly as the model is
// meant to see it, in order, and every tool of the table must be named once.
TEST(PimoToolRegistryTest, EachRunOffersItsToolsInTheirOrder) {
    const struct {
        ToolRun run;
        Names names;
    } rows[] = {
        {ToolRun::chat, {"icloud_file", "search", "task_md", "cursor_agent", "copy_file", "task_archive"}},
        {ToolRun::handoff, {"icloud_file", "search", "task_md", "cursor_agent"}},
        {ToolRun::none, {}},
    };
    for (const auto& row : rows) EXPECT_EQ(PimoToolRegistry::names(row.run), row.names);

    std::set<std::string_view> names;
    for (const auto& tool : PimoToolRegistry::tools) {
        EXPECT_FALSE(tool.name.empty());
        EXPECT_TRUE(names.insert(tool.name).second) << tool.name << " is registered twice";
    }
    // Built on request, offered by no run.
    EXPECT_TRUE(names.contains("knowledge_graph"));
    EXPECT_EQ(names.size(), 7u);
}

}  // namespace
