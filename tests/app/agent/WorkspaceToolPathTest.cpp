#include "app/agent/tools/WorkspaceToolPath.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

using pimo::WorkspaceToolPath;

namespace {

// A path a call names, and how the tool shows it.
struct Case {
    const char* path;
    const char* shown;
};

// The path a call names, as the tool shows it: the item, or why the text was refused.
std::string shown(std::string_view path, WorkspaceToolPath::ParentRule rule = WorkspaceToolPath::ParentRule::anywhere) {
    const auto resolved = WorkspaceToolPath::resolve(path, "/home/u/Workspace", rule);
    if (const auto* item = std::get_if<std::filesystem::path>(&resolved)) return item->string();
    const auto& refused = std::get<WorkspaceToolPath::Refused>(resolved);
    if (refused.refusal == WorkspaceToolPath::Refusal::parentReference) return "refused: ..";
    return "refused: " + refused.standardized;
}

}  // namespace

// The text of a path must name the root or something below it, compared component by component: a
// folder beside the root whose name begins with the root's is outside, even when it is a link back
// into the workspace, as the workspace-relative path taken from its name would lead out of the root.
TEST(WorkspaceToolPathTest, NamesTheRootOrItemsBelowItOnComponentBoundaries) {
    const Case cases[] = {
        {"a.md", "/home/u/Workspace/a.md"},
        {"./notes//a.md/", "/home/u/Workspace/notes/a.md"},
        {".", "/home/u/Workspace"},
        {"/home/u/Workspace/", "/home/u/Workspace"},
        {"/home/u/Workspace/Daily/2026-05-11.md", "/home/u/Workspace/Daily/2026-05-11.md"},
        {"/home/u/Workspace2/x.md", "refused: /home/u/Workspace2/x.md"},
        {"/home/u/WorkspaceBack", "refused: /home/u/WorkspaceBack"},
        {"/home/u/Workspace.old/a.md", "refused: /home/u/Workspace.old/a.md"},
        {"/home/u", "refused: /home/u"},
        {"/etc/hosts", "refused: /etc/hosts"},
        {"/home/u/Workspace/../Workspace2/x.md", "refused: .."},
        {"a..b.md", "refused: .."},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.path), c.shown) << c.path;
}

// Under the component rule ".." refuses a path only where it stands as a whole component: at the
// start, at the end, or between slashes. Dots inside a name, or more than two, are a name.
TEST(WorkspaceToolPathTest, TheComponentRuleRefusesOnlyAWholeParentComponent) {
    const Case cases[] = {
        {"..draft.md", "/home/u/Workspace/..draft.md"},
        {"a/...", "/home/u/Workspace/a/..."},
        {"a/..b", "/home/u/Workspace/a/..b"},
        {"a../b", "/home/u/Workspace/a../b"},
        {"..", "refused: .."},
        {"a/..", "refused: .."},
        {"../a", "refused: .."},
        {"a/../b", "refused: .."},
        {"/home/u/Workspace/a/../../Workspace2", "refused: .."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(c.path, WorkspaceToolPath::ParentRule::asComponent), c.shown) << c.path;
    }
}
