/*
 * Tests TaskArchiveTool, which takes a list path, an archive folder and a title, appends the first
 * task of that title to the day's archive file and removes it from the list. The tool reads the
 * list, takes the date from its clock, writes the archive entry and reads the list again before
 * removing the task. ClockWithSideEffect uses that order to change the list in between. Each
 * fixture starts from kArchivedList with no archive folder. The helpers archive and archived call
 * the tool with absolute paths and read the file for the clock's fixed day.
 */
#include "app/automation/devtasks/TaskArchiveTool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/app/automation/devtasks/DevTaskWorkspace.h"

namespace pimo {
namespace {

namespace fs = std::filesystem;
using corvane::ToolResult;
using nlohmann::json;
using testing::failure;
using testing::readFile;
using testing::success;
using testing::writeFile;

// The archive's date is taken between the tool's two reads of the list: this clock lets a test change
// the list at that moment, as another writer would.
class ClockWithSideEffect final : public corvane::Clock {
public:
    // Runs the side effect first and then returns the fixed instant. In the zone the base fixture
    // sets, every archive file therefore gets the same name.
    corvane::Date now() const override {
        if (sideEffect) sideEffect();
        return testing::kDevTaskNow;
    }
    // An empty function means no effect; the race test resets it to nullptr after each call.
    std::function<void()> sideEffect;
};

// The login task is followed by three line feeds, which removal must shorten, and the last task
// has no final line feed.
const std::string kArchivedList =
    "# 开发任务\n\n## 登录页\n- **状态**：验收通过\n- **验收意见**：很好\n- **创建日期**：2026-05-01\n正文\n\n\n## "
    "设置页\n- **状态**：验收中\n\n## 关于页\n";
const std::string kArchiveHeading = "# 开发任务归档 · 2025-03-01\n";
// Each entry starts with "\n", so heading plus entry leaves one blank line between them. The login
// task's free text "正文" is not part of the entry.
const std::string kLoginEntry =
    "\n## 登录页\n\n- **状态**：验收通过\n- **验收意见**：很好\n- **创建日期**：2026-05-01\n- **归档日期**：2025-03-01\n";
// The settings task has no review line, so its entry carries an empty review value.
const std::string kSettingsEntry = "\n## 设置页\n\n- **状态**：验收中\n- **验收意见**：\n- **归档日期**：2025-03-01\n";

class TaskArchiveToolTest : public testing::DevTaskWorkspace {
protected:
    // This member hides the base fixture's ManualClock. It is declared before tool_, so it is
    // constructed before the tool that keeps it.
    ClockWithSideEffect clock_;
    TaskArchiveTool tool_{"task_archive", "任务归档", root_.string(), clock_};
    fs::path list_ = root_ / "开发任务" / "开发任务.md";
    fs::path archive_ = root_ / "开发任务" / "归档";

    // Only the list is written; the archive folder does not exist until a successful or partly
    // successful call.
    TaskArchiveToolTest() { writeFile(list_, kArchivedList); }

    ToolResult archive(const std::string& title) {
        return tool_.execute({{"task_list_path", list_.string()}, {"archive_dir", archive_.string()}, {"title", title}},
                             {});
    }
    std::string archived() { return readFile(archive_ / "2025-03-01.md"); }
};

// The confirmation text shows the title untrimmed. It uses the placeholder when the title is
// missing or is not a string. No title or action label is given, and the action is not marked
// destructive.
TEST_F(TaskArchiveToolTest, DescribesItselfAndAlwaysAsks) {
    EXPECT_EQ(tool_.name(), "task_archive");
    EXPECT_EQ(tool_.displayName(), "任务归档");
    EXPECT_EQ(tool_.description(),
              "将 `开发任务.md` 中指定 title 的任务搬到 `归档/<日期>.md` 并从原文件移除。\n"
              "参数：\n"
              "  - task_list_path: 开发任务.md 绝对路径\n"
              "  - archive_dir: 归档目录绝对路径\n"
              "  - title: 要归档的任务标题");
    EXPECT_EQ(tool_.parameters().toJson(), json::parse(R"({
        "type": "object",
        "required": ["task_list_path", "archive_dir", "title"],
        "properties": {
            "task_list_path": {"type": "string", "description": "开发任务.md 绝对路径"},
            "archive_dir": {"type": "string", "description": "归档目录绝对路径"},
            "title": {"type": "string", "description": "任务标题"}
        }
    })"));
    EXPECT_EQ(tool_.confirmationMessage({{"title", " 登录页 "}}), "确认归档任务「 登录页 」？将从开发任务.md 中移除。");
    EXPECT_EQ(tool_.confirmationMessage(json::object()), "确认归档任务「(未指定)」？将从开发任务.md 中移除。");
    EXPECT_EQ(tool_.confirmationMessage({{"title", 1}}), "确认归档任务「(未指定)」？将从开发任务.md 中移除。");
    EXPECT_EQ(tool_.confirmationTitle({}), std::nullopt);
    EXPECT_EQ(tool_.confirmationActionLabel({}), std::nullopt);
    EXPECT_FALSE(tool_.confirmationIsDestructive({}));
}

// Arguments are checked in a fixed order, and each case keeps the earlier arguments valid. Blank
// text, including the ideographic space and a line feed, counts as missing, and so does a
// non-string value. The list path is trimmed before the existence check. A placeholder file named
// ".开发任务.md.icloud" does not make the real name exist for this tool.
TEST_F(TaskArchiveToolTest, RefusesMissingArgumentsAndListsInOrder) {
    const std::string list = list_.string();
    const std::string folder = archive_.string();
    const fs::path placeholderOnly = root_ / "云端" / "开发任务.md";
    writeFile(placeholderOnly.parent_path() / ".开发任务.md.icloud", "");
    const struct {
        json arguments;
        std::string error;
    } cases[] = {
        {json::object(), "缺少参数: task_list_path"},
        {{{"task_list_path", " "}, {"archive_dir", folder}, {"title", "A"}}, "缺少参数: task_list_path"},
        {{{"task_list_path", list}, {"title", "A"}}, "缺少参数: archive_dir"},
        {{{"task_list_path", list}, {"archive_dir", 2}, {"title", "A"}}, "缺少参数: archive_dir"},
        {{{"task_list_path", list}, {"archive_dir", folder}, {"title", "\u3000\n"}}, "缺少参数: title"},
        {{{"task_list_path", " " + (root_ / "缺失.md").string()}, {"archive_dir", folder}, {"title", "A"}},
         "task_list_path 不存在：" + (root_ / "缺失.md").string()},
        {{{"task_list_path", placeholderOnly.string()}, {"archive_dir", folder}, {"title", "A"}},
         "task_list_path 不存在：" + placeholderOnly.string()},
        {{{"task_list_path", list}, {"archive_dir", folder}, {"title", "不存在"}}, "未找到 title=不存在 的任务"},
    };
    for (const auto& c : cases) EXPECT_EQ(tool_.execute(c.arguments, {}), failure(c.error)) << c.arguments.dump();
    // No refusal touches the list or creates the archive folder.
    EXPECT_EQ(readFile(list_), kArchivedList);
    EXPECT_FALSE(fs::exists(archive_));
}

// All three arguments are trimmed. The archive path also loses its trailing "/", so the message
// shows archive_ exactly. Removing the login task shortens the three line feeds after it to two.
TEST_F(TaskArchiveToolTest, MovesTasksIntoOneArchiveFileADay) {
    EXPECT_EQ(tool_.execute({{"task_list_path", " " + list_.string()},
                             {"archive_dir", archive_.string() + "/\n"},
                             {"title", " 登录页 "}},
                            {}),
              success("已归档「登录页」到 " + archive_.string()));
    EXPECT_EQ(readFile(list_), "# 开发任务\n\n## 设置页\n- **状态**：验收中\n\n## 关于页\n");
    EXPECT_EQ(archived(), kArchiveHeading + kLoginEntry);

    // The task has already left the list, so a second call finds nothing.
    EXPECT_EQ(archive("登录页"), failure("未找到 title=登录页 的任务")) << "already archived";
    // Relative paths are resolved against the workspace root given to the tool.
    EXPECT_EQ(
        tool_.execute(
            {{"task_list_path", "开发任务/开发任务.md"}, {"archive_dir", "开发任务/归档"}, {"title", "设置页"}}, {}),
        success("已归档「设置页」到 " + archive_.string()))
        << "paths relative to the root";
    EXPECT_EQ(readFile(list_), "# 开发任务\n\n## 关于页\n");
    // The second entry goes into the same day's file after the "\n---\n" separator.
    EXPECT_EQ(archived(), kArchiveHeading + kLoginEntry + "\n---\n" + kSettingsEntry);
    expectOutsideUntouched();
}

// The list is changed between the two reads. The task is removed only when the second read finds
// its block unchanged, even at a new offset. In every case the archive entry is already written,
// and the failure message says so.
TEST_F(TaskArchiveToolTest, AListChangedBetweenTheReadsIsNeverCorrupted) {
    const std::string inserted =
        "# 开发任务\n\n## 新任务\n插在前面\n\n" + kArchivedList.substr(std::string("# 开发任务\n\n").size());
    const std::string edited = [] {
        std::string text = kArchivedList;
        return text.replace(text.find("正文"), std::string("正文").size(), "改过的正文");
    }();
    const std::string withoutLogin = "# 开发任务\n\n## 设置页\n- **状态**：验收中\n\n## 关于页\n";
    const struct {
        const char* name;
        std::function<void()> change;
        std::optional<std::string> listAfter;  // nothing: the list is gone
        bool archived;
    } cases[] = {
        {"a task inserted above: the task is removed where it stands now", [&] { writeFile(list_, inserted); },
         "# 开发任务\n\n## 新任务\n插在前面\n\n## 设置页\n- **状态**：验收中\n\n## 关于页\n", true},
        {"the task removed meanwhile", [&] { writeFile(list_, withoutLogin); }, withoutLogin, false},
        {"the task's body edited meanwhile", [&] { writeFile(list_, edited); }, edited, false},
        {"the list no longer UTF-8", [&] { writeFile(list_, "\xff" + kArchivedList); }, "\xff" + kArchivedList, false},
        {"the list removed", [&] { fs::remove(list_); }, std::nullopt, false},
    };
    // Each case restores the list and deletes the archive, so no entry or separator carries over
    // from an earlier case.
    for (const auto& c : cases) {
        writeFile(list_, kArchivedList);
        fs::remove_all(archive_);
        // The change runs inside the tool's call to now(), after the first read.
        clock_.sideEffect = c.change;
        const ToolResult result = archive("登录页");
        clock_.sideEffect = nullptr;
        if (c.archived) {
            EXPECT_EQ(result, success("已归档「登录页」到 " + archive_.string())) << c.name;
        } else {
            EXPECT_EQ(
                result,
                failure(
                    "归档失败：开发任务.md 在归档期间被修改，找不到原来的任务「登录页」，未从列表移除（归档条目已写入 " +
                    archive_.string() + "）"))
                << c.name;
        }
        if (c.listAfter) {
            EXPECT_EQ(readFile(list_), *c.listAfter) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(list_)) << c.name << ": nothing is written in its place";
        }
        // The archive holds exactly one entry in every case, including the ones that fail.
        EXPECT_EQ(archived(), kArchiveHeading + kLoginEntry) << c.name;
    }
}

// The archive path runs through a plain file, so the folder cannot be made. The list stays as it
// was and the error carries the archive-failure prefix.
TEST_F(TaskArchiveToolTest, AnArchiveThatCannotBeWrittenLeavesTheList) {
    writeFile(root_ / "文件", "不是文件夹");
    EXPECT_EQ(tool_.execute({{"task_list_path", list_.string()},
                             {"archive_dir", (root_ / "文件" / "归档").string()},
                             {"title", "登录页"}},
                            {}),
              failure("归档失败：“归档”的路径中有一项不是文件夹。"));
    // A day's archive that is not valid UTF-8 makes the call fail before the list is changed.
    writeFile(archive_ / "2025-03-01.md", "\xb9\xe9\xb5\xb5");
    EXPECT_EQ(archive("登录页"), failure("归档失败：归档文件“2025-03-01.md”不是有效的 UTF-8 文本，未改动它。"));
    EXPECT_EQ(readFile(archive_ / "2025-03-01.md"), "\xb9\xe9\xb5\xb5");
    EXPECT_EQ(readFile(list_), kArchivedList);
}

// ".." is refused as text before any resolution. Absolute paths outside the root are refused, and
// so are paths through the links "leak.md" and "escape", for either argument. This holds even for
// a folder that does not exist yet below a link.
TEST_F(TaskArchiveToolTest, NeverReachesOutsideTheWorkspace) {
    const std::string list = list_.string();
    const std::string folder = archive_.string();
    const std::string secret = (outside_ / "secret.md").string();
    const struct {
        std::string listPath;
        std::string archiveDir;
        std::string error;
    } cases[] = {
        {"../Outside/secret.md", folder, "Error: 非法路径（不允许 ..）：../Outside/secret.md"},
        {secret, folder, outOfBounds(secret)},
        {"leak.md", folder, outOfBounds((root_ / "leak.md").string())},
        {"escape/secret.md", folder, outOfBounds((root_ / "escape/secret.md").string())},
        {list, outside_.string(), outOfBounds(outside_.string())},
        {list, "escape", outOfBounds((root_ / "escape").string())},
        {list, "escape/新归档", outOfBounds((root_ / "escape/新归档").string())},
        {list, "开发任务/../../Outside", "Error: 非法路径（不允许 ..）：开发任务/../../Outside"},
    };
    // Only the content text is compared, since every case expects a refusal message.
    for (const auto& c : cases) {
        EXPECT_EQ(
            tool_.execute({{"task_list_path", c.listPath}, {"archive_dir", c.archiveDir}, {"title", "登录页"}}, {})
                .content,
            c.error)
            << c.listPath << " " << c.archiveDir;
    }
    EXPECT_EQ(readFile(list_), kArchivedList);
    expectOutsideUntouched();
}

// A FIFO as the list yields no task instead of blocking the call, and a list that is not valid
// UTF-8 reads as empty. Neither call creates the archive folder.
TEST_F(TaskArchiveToolTest, BrokenListsFindNoTask) {
    ASSERT_EQ(::mkfifo((root_ / "pipe.md").c_str(), 0600), 0);
    EXPECT_EQ(tool_.execute({{"task_list_path", "pipe.md"}, {"archive_dir", "归档"}, {"title", "A"}}, {}),
              failure("未找到 title=A 的任务"));
    writeFile(list_, "## A\n\xff\n");
    EXPECT_EQ(archive("A"), failure("未找到 title=A 的任务")) << "a list that is not UTF-8 reads as empty";
    EXPECT_FALSE(fs::exists(root_ / "归档"));
}

}  // namespace
}  // namespace pimo
