/*
 * Checks the builder that assembles the planner's system prompt. It combines a base text with the
 * workspace root, the root's AGENTS.md or agents.md, the profile and memory files under
 * .planner/agent, a per-folder rule section, and the document held by CurrentDocumentTracker. A
 * date section comes from a manual clock in a fixed time zone. The fixture pins the zone and the
 * clock and writes files into a temporary directory. Tests then compare the whole prompt with a
 * golden file, or check substrings for length caps, front-matter handling, section order and path
 * normalisation. With a root, the date comes after the overview and memory sections and before the
 * Daily status, and the open document comes last.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/agent/PlannerWorkspaceSystemPromptBuilder.h"
#include "corvane/base/Text.h"
#include "platform/NotificationCenter.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/ManualClock.h"

using namespace pimo;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

// Monday 2026-05-11 14:05 in Shanghai.
const corvane::Date kNow = corvane::Date::fromUnixSeconds(1778479500);

// This is the date section as rendered for kNow in Asia/Shanghai, including the Daily path derived
// from that date. Prompts built with or without a root contain it.
const std::string kDateSection =
    "\n\n## 当前日期（权威值，优先于对话历史）\n"
    "今天：2026年5月11日 星期一 14:05\n"
    "ISO8601：2026-05-11T14:05:00+08:00\n"
    "时区：Asia/Shanghai\n"
    "> **重要**：无论对话历史中曾出现过哪些日期、操作过哪些文件，\"今天\"\"明天\"\"昨天\"均以此处注入值为准，"
    "对话历史中的日期仅作参考，不能覆盖此处。写入 Daily 文件时，路径必须基于此日期计算（如今日 daily "
    "路径应为 "
    "`Daily/2026/05/2026-05-11.md`）。";

// The search resumes after the inserted text, so a replacement that contains `from` cannot loop.
// The tests use it to swap the temporary root for {{ROOT}}, which keeps the golden file
// independent of where the directory was created.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Members are initialised in declaration order. zone_ is set before anything reads the time, and
// center_, documents_ and clock_ must come before the objects that take them by reference.
class WorkspaceSystemPromptTest : public ::testing::Test {
protected:
    std::string build(const std::string& base = "基础提示") const { return builder_.build(base, workspace_.path()); }
    // A nullopt body means the editor holds no body, and then no open-document section is
    // produced.
    void open(const std::filesystem::path& file, const std::string& title, std::optional<std::string> body) {
        PlannerDocument document;
        document.id = file;
        document.title = title;
        documents_.setCurrentDocument(document, std::move(body));
    }
    std::filesystem::path root() const { return workspace_.path(); }

    pimo::testing::ScopedTimeZone zone_{"Asia/Shanghai"};
    corvane::ManualClock clock_{kNow};
    TemporaryDirectory workspace_;
    platform::NotificationCenter center_;
    CurrentDocumentTracker documents_{center_};
    PlannerWorkspaceSystemPromptBuilder builder_{documents_, clock_};
};

TEST_F(WorkspaceSystemPromptTest, AFixtureWorkspaceGivesTheGoldenPrompt) {
    std::filesystem::copy(PIMO_FIXTURES_DIR "/agent/prompt-workspace", root(),
                          std::filesystem::copy_options::recursive);
    // The leading newlines and spaces of the base text are dropped once a root is given.
    const std::string prompt = replaceAll(build("\n\n  你是 Pimo 的规划助手。"), root().string(), "{{ROOT}}");
    const std::string golden = readFile(PIMO_FIXTURES_DIR "/agent/prompt-workspace.golden.md");
    // On a mismatch, the actual prompt is written next to the build so it can be diffed or copied
    // over the golden file.
    if (prompt != golden) writeFile(PIMO_BINARY_DIR "/prompt-workspace.actual.md", prompt);
    EXPECT_EQ(prompt, golden) << "the prompt built is in " PIMO_BINARY_DIR "/prompt-workspace.actual.md";
}

TEST_F(WorkspaceSystemPromptTest, BuildsOnSeveralThreadsAtOnceAgree) {
    std::filesystem::copy(PIMO_FIXTURES_DIR "/agent/prompt-workspace", root(),
                          std::filesystem::copy_options::recursive);
    const std::string expected = build();
    std::vector<std::string> prompts(4);
    std::vector<std::thread> threads;
    // Each lambda writes only its own slot. prompts is sized before any thread starts, so those
    // references stay valid.
    for (auto& prompt : prompts) threads.emplace_back([&] { prompt = build(); });
    for (auto& thread : threads) thread.join();
    for (const auto& prompt : prompts) EXPECT_EQ(prompt, expected);
}

// Without a root, the base is kept untrimmed and only the date section is appended. An open
// document is ignored.
TEST_F(WorkspaceSystemPromptTest, WithoutARootThePromptIsTheBaseAndTheDate) {
    const std::string expected = "\n基础提示  " + kDateSection;
    EXPECT_EQ(builder_.build("\n基础提示  ", std::nullopt), expected);
    open(root() / "a.md", "A", "正文");
    EXPECT_EQ(builder_.build("\n基础提示  ", std::nullopt), expected);
}

// With a root, the base loses its leading newlines. An empty workspace still gets the root
// section, the date and a note that the Daily file is missing.
TEST_F(WorkspaceSystemPromptTest, AnEmptyWorkspaceGivesTheRootTheDateAndAMissingDaily) {
    EXPECT_EQ(build("\n\n基础提示"),
              "基础提示\n\n## Workspace\n工作区根目录：`" + root().string() + "`\n所有文件操作路径必须以此为前缀。" +
                  kDateSection +
                  "\n\n## 今日 Daily 状态\n今日日志（`Daily/2026/05/2026-05-11.md`）**尚未创建**，App "
                  "将在下次展示首页时自动创建。");
    // The root is shown standardised.
    const std::string dotted = builder_.build("x", root() / "sub" / ".." / "");
    EXPECT_TRUE(corvane::text::contains(dotted, "工作区根目录：`" + root().string() + "`\n")) << dotted;
}

// The cap counts characters, not bytes, and applies after the front matter is removed. 47999 'a'
// plus "界" is 48000 characters and is kept whole. 48000 'a' plus "界" is cut to the 'a' run,
// followed by the truncation note.
TEST_F(WorkspaceSystemPromptTest, AgentsFileIsCutAfter48000Characters) {
    const std::string exact = "---\ntitle: 规则\n---\n\n" + std::string(47999, 'a') + "界\n\n";
    writeFile(root() / "AGENTS.md", exact);
    std::string prompt = build();
    EXPECT_TRUE(corvane::text::contains(prompt, "\n\n" + std::string(47999, 'a') + "界\n\n## 当前日期")) << "whole";

    writeFile(root() / "AGENTS.md", "---\ntitle: 规则\n---\n" + std::string(48000, 'a') + "界");
    prompt = build();
    EXPECT_TRUE(corvane::text::contains(
        prompt,
        "\n\n" + std::string(48000, 'a') + "\n\n> （上文已达长度上限已截断；完整原文见：`AGENTS.md`）\n\n## 当前日期"));
    EXPECT_FALSE(corvane::text::contains(prompt, "界"));
}

// An AGENTS.md whose body is empty after its front matter is skipped. The lowercase file is used
// instead, and its name appears in the heading.
TEST_F(WorkspaceSystemPromptTest, AnAgentsFileOfOnlyFrontMatterGivesWayToTheLowerCaseOne) {
    writeFile(root() / "AGENTS.md", "---\ntitle: 空\n---\n");
    writeFile(root() / "agents.md", "小写规则");
    EXPECT_TRUE(
        corvane::text::contains(build(),
                                "\n\n## 工作区总览（agents.md · 已注入，请勿重读）\n> 以下内容来自工作区根目录的 "
                                "**agents.md**（与 Cursor、GitHub Copilot、OpenAI Codex 等工具的 "
                                "`AGENTS.md` 约定一致；兼容同目录小写 **`agents.md`**）。已在上下文中，"
                                "**不要**再用 `icloud_file read` 读取该文件。\n\n小写规则\n\n## 当前日期"));
}

// The profile body is capped at 5000 characters, and the front matter is not counted but is kept
// in the output. 4999 'p' plus "画像" is cut after "画" and marked as truncated, while exactly 5000
// 'p' stays whole. A blank memory.md adds no section.
TEST_F(WorkspaceSystemPromptTest, MemoryFilesAreCappedInTheirBodyOnly) {
    const std::string frontMatter = "---\ntitle: 个人画像\n---";
    writeFile(root() / ".planner/agent/profile.md", frontMatter + "\n" + std::string(4999, 'p') + "画像");
    writeFile(root() / ".planner/agent/memory.md", " \n\n");
    const std::string prompt = build();
    EXPECT_TRUE(corvane::text::contains(
        prompt,
        "\n\n## 个人画像（profile.md · 已注入，请勿重读）\n> 以下内容就是 `.planner/agent/profile.md` "
        "的最新全文，已经在上下文里，**不要再用 `icloud_file read` "
        "读取它**。稳定层：姓名/长期目标/偏好。修改 "
        "profile.md 前必须经用户确认（icloud_file write 时会自动弹出确认对话框）。\n" +
            frontMatter + "\n" + std::string(4999, 'p') + "画\n\n> …(truncated)\n\n## 当前日期"));
    EXPECT_FALSE(corvane::text::contains(prompt, "近期记忆")) << "a blank memory.md adds nothing";

    writeFile(root() / ".planner/agent/profile.md", frontMatter + "\n" + std::string(5000, 'p'));
    EXPECT_TRUE(corvane::text::contains(build(), frontMatter + "\n" + std::string(5000, 'p') + "\n\n## 当前日期"));
}

// The front matter comes from the disk file, even with spaces around "---", and the body comes
// from the editor. The body is capped at 24000 characters, so "尾" is dropped and the note names
// the path relative to the root.
TEST_F(WorkspaceSystemPromptTest, TheOpenDocumentTakesItsFrontMatterFromDiskAndItsBodyFromTheEditor) {
    writeFile(root() / "Plans/论文.md", " --- \ntype: plan\n---\n磁盘上的旧正文");
    const std::string body = std::string(24000, 'b') + "尾";
    open(root() / "Plans/论文.md", "论文计划", body);
    const std::string prompt = build();
    const std::string expected =
        "\n\n## 当前打开的文档（已注入，请勿重读）\n> 用户此刻正在 Pimo "
        "内编辑此文档。若用户说「当前文档/这篇/这个文档/帮我改一下」等指代，\n"
        "> 直接用 `icloud_file write` 写入下方路径，**传入完整文件（含 frontmatter）**，无需先 `icloud_file "
        "read`。\n"
        "> frontmatter 字段（status / type / tags / priority / due "
        "等）除非用户明确要求修改，**必须原样保留**。\n"
        "> 若用户未明确要求改动，仅讨论内容时不要调用任何写工具。\n"
        "路径：`Plans/论文.md`\n标题：论文计划\n"
        "完整文件（frontmatter 取自磁盘，正文为最新 buffer，可能包含未保存改动）：\n```markdown\n"
        " --- \ntype: plan\n---\n" +
        std::string(24000, 'b') +
        "\n\n> （上文已达长度上限已截断；完整原文请用 `icloud_file read` 读取 `Plans/论文.md`）\n```";
    // On failure, only the last 600 characters of the prompt are printed.
    EXPECT_TRUE(corvane::text::endsWith(prompt, expected)) << prompt.substr(prompt.size() - 600);

    // Without a front matter on disk the section holds the body alone; a document outside the
    // workspace is named by its file name.
    open("/elsewhere/新文档.md", "新文档", "草稿");
    EXPECT_TRUE(corvane::text::endsWith(build(),
                                        "路径：`新文档.md`\n标题：新文档\n完整文件（frontmatter 取自磁盘，正文为最新 "
                                        "buffer，可能包含未保存改动）：\n```markdown\n草稿\n```"));

    // Without a body there is no section.
    open(root() / "Plans/论文.md", "论文计划", std::nullopt);
    EXPECT_FALSE(corvane::text::contains(build(), "当前打开的文档"));
    // The snapshot itself is empty when there is no body.
    EXPECT_FALSE(PlannerWorkspaceSystemPromptBuilder::makeOpenDocumentSnapshot(root(), documents_));
}

// Rule files are listed from each folder between the root and the task file, excluding the root's
// own file. Each is headed by its relative path and has its front matter removed. Either letter
// case is accepted. Paths are normalised, and a folder chain with no rule file gives an empty
// string.
TEST_F(WorkspaceSystemPromptTest, TaskPathSectionListsTheFoldersBelowTheRoot) {
    writeFile(root() / "AGENTS.md", "根目录规则");
    writeFile(root() / "handoff/AGENTS.md", "---\nscope: handoff\n---\n交接规则");
    EXPECT_EQ(builder_.taskPathAgentsSection(root(), root() / "handoff/x.md"), "### handoff/AGENTS.md\n交接规则");
    EXPECT_EQ(builder_.taskPathAgentsSection(root(), root() / "x.md"), "") << "the root's own file is in the overview";

    writeFile(root() / "handoff/app/sub/agents.md", "子目录规则");
    EXPECT_EQ(builder_.taskPathAgentsSection(root() / "", root() / "handoff/app/sub/../sub/y.md"),
              "### handoff/AGENTS.md\n交接规则\n\n### handoff/app/sub/agents.md\n子目录规则");
    EXPECT_EQ(builder_.taskPathAgentsSection(root(), root() / "Plans/z.md"), "");
}

}  // namespace
