/*
 * Tests TaskMdTool, whose list, update and remove operations work on a Markdown task list. It
 * reads and writes through CoordinatedFileIO, backed by a fake cloud-status provider and a
 * FileCoordinator. The fixture writes kTaskMdList before each test, and the helpers build the
 * argument objects. The tests cover argument checks made before any read, pretty-printed JSON
 * output, and byte-exact rewrites of the first task with a given title. They also cover refusing
 * to write back a list that is not UTF-8, waiting for a cloud download, staying inside the
 * workspace, very large lists, and writes that fail for lack of space.
 */
#include "app/automation/devtasks/TaskMdTool.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/workspace/CoordinatedFileIO.h"
#include "platform/FileCoordinator.h"
#include "tests/app/automation/devtasks/DevTaskWorkspace.h"
#include "tests/support/platform/FakeCloudStatusProvider.h"

namespace pimo {
namespace {

namespace fs = std::filesystem;
using corvane::ToolResult;
using nlohmann::json;
using testing::failure;
using testing::readFile;
using testing::success;
using testing::writeFile;

// The list hides a template inside a comment. One title contains "/" and one body contains quotes
// and a tab. Two tasks share the title 设置页, so update and remove must pick the first.
const std::string kTaskMdList =
    "# 开发任务\n\n<!--\n## 模板\n- **状态**：待开发\n-->\n\n## 登录页 / 注册\n- **状态**：开发中\n- **验收意见**：\n- "
    "**创建日期**：2026-05-01\n\n说明 \"引号\"\t制表\n\n## 设置页\n- **状态**：待开发\n- **验收意见**：旧意见\n\n## "
    "设置页\n- **状态**：验收中\n";

class TaskMdToolTest : public testing::DevTaskWorkspace {
protected:
    // Declaration order matters: io_ is built from cloud_ and coordinator_, and tool_ is built
    // from io_, so these must come first.
    platform::FakeCloudStatusProvider cloud_;
    platform::FileCoordinator coordinator_;
    CoordinatedFileIO io_{cloud_, coordinator_};
    TaskMdTool tool_{"task_md", "开发任务 Markdown", root_.string(), io_};
    fs::path list_ = root_ / "开发任务" / "开发任务.md";

    TaskMdToolTest() { writeFile(list_, kTaskMdList); }

    ToolResult call(json arguments) { return tool_.execute(arguments, {}); }
    // The comment key is set only when one is given, so tests can check the result when it is
    // absent.
    ToolResult update(const std::string& title, const std::string& status, std::optional<std::string> comment = {}) {
        json arguments{{"op", "update"}, {"path", list_.string()}, {"title", title}, {"status", status}};
        if (comment) arguments["comment"] = *comment;
        return call(arguments);
    }
    ToolResult remove(const std::string& title) {
        return call({{"op", "remove"}, {"path", list_.string()}, {"title", title}});
    }
};

// Only the op value "remove", exactly as written, asks for confirmation. " remove" with a space,
// other ops and a non-object argument get nullopt. The title is shown untrimmed, or as the
// placeholder when it is missing or not a string.
TEST_F(TaskMdToolTest, DescribesItselfAndAsksOnlyBeforeRemoving) {
    EXPECT_EQ(tool_.name(), "task_md");
    EXPECT_EQ(tool_.displayName(), "开发任务 Markdown");
    EXPECT_EQ(
        tool_.description(),
        "操作 `开发任务.md` 中的任务条目（按 ## 标题切分）。\n"
        "op:\n"
        "  - list: 列出所有任务，返回每条的 title / status / reviewComment / createdDate / body。\n"
        "          body 是任务标题块的完整 markdown 原文。工具选用以 **`开发任务/` 目录下 AGENTS.md**（及同目录说明）"
        "为准；\n"
        "          通常：打包/导出走 Xcode 类工具；改代码再走 cursor_agent（若工具集中有）。需要把任务交给 "
        "cursor_agent 时用 body，优于再读 `开发任务.md`。\n"
        "  - update: 修改指定 title 任务的 status 和（可选）reviewComment\n"
        "  - remove: 从文件中删除指定 title 的任务\n"
        "path: 开发任务.md 的绝对路径\n"
        "title: update/remove 时必填\n"
        "status: update 时必填，可选值：待开发 / 开发中 / 验收中 / 验收通过 / 验收不通过\n"
        "comment: update 时可选，覆盖验收意见");
    EXPECT_EQ(tool_.parameters().toJson(), json::parse(R"({
        "type": "object",
        "required": ["op", "path"],
        "properties": {
            "op": {"type": "string", "description": "操作类型", "enum": ["list", "update", "remove"]},
            "path": {"type": "string", "description": "开发任务.md 绝对路径"},
            "title": {"type": "string", "description": "任务标题（## 后的文本）"},
            "status": {"type": "string", "description": "新状态",
                       "enum": ["待开发", "开发中", "验收中", "验收通过", "验收不通过"]},
            "comment": {"type": "string", "description": "验收意见"}
        }
    })"));

    const struct {
        json arguments;
        std::optional<std::string> message;
    } cases[] = {
        {{{"op", "remove"}, {"title", " 登录页 "}}, "确认从开发任务.md 删除任务「 登录页 」？"},
        {{{"op", "remove"}}, "确认从开发任务.md 删除任务「(未指定)」？"},
        {{{"op", "remove"}, {"title", 7}}, "确认从开发任务.md 删除任务「(未指定)」？"},
        {{{"op", "update"}, {"title", "A"}}, std::nullopt},
        {{{"op", "list"}}, std::nullopt},
        {{{"op", " remove"}}, std::nullopt},
        {json::array(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tool_.confirmationMessage(c.arguments), c.message) << c.arguments.dump();
        EXPECT_EQ(tool_.confirmationTitle(c.arguments), std::nullopt);
        EXPECT_EQ(tool_.confirmationActionLabel(c.arguments), std::nullopt);
        EXPECT_FALSE(tool_.confirmationIsDestructive(c.arguments));
    }
}

TEST_F(TaskMdToolTest, RefusesBadArgumentsBeforeReadingAnything) {
    // A list that cannot be read: every failure below comes before any read.
    const fs::path pipe = root_ / "pipe.md";
    // A FIFO stands in for the list: any case that reached a read would not fail with the expected
    // message.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string path = pipe.string();
    const struct {
        json arguments;
        std::string error;
    } cases[] = {
        {json::object(), "缺少参数: op"},
        {{{"op", 5}, {"path", path}}, "缺少参数: op"},
        {{{"op", "list"}}, "缺少参数: path"},
        {{{"op", "list"}, {"path", " \n\u3000"}}, "缺少参数: path"},
        {{{"op", "list"}, {"path", 3}}, "缺少参数: path"},
        {{{"op", "list"}, {"path", " " + (root_ / "缺失.md").string() + "\n"}},
         "文件不存在：" + (root_ / "缺失.md").string()},
        {{{"op", "LIST"}, {"path", path}}, "不支持的 op：LIST"},
        {{{"op", "update"}, {"path", path}, {"status", "开发中"}}, "update 需要参数: title"},
        {{{"op", "update"}, {"path", path}, {"title", " \t"}, {"status", "开发中"}}, "update 需要参数: title"},
        {{{"op", "update"}, {"path", path}, {"title", "A"}}, "update 需要参数: status（合法值见 description）"},
        {{{"op", "update"}, {"path", path}, {"title", "A"}, {"status", "完成"}},
         "update 需要参数: status（合法值见 description）"},
        {{{"op", "update"}, {"path", path}, {"title", "A"}, {"status", 1}},
         "update 需要参数: status（合法值见 description）"},
        {{{"op", "remove"}, {"path", path}}, "remove 需要参数: title"},
        {{{"op", "remove"}, {"path", path}, {"title", "\n"}}, "remove 需要参数: title"},
    };
    // The cases follow the order of the checks: op present, path present, path exists, op known,
    // then title and status for the op. The path is trimmed before the existence check.
    for (const auto& c : cases) EXPECT_EQ(call(c.arguments), failure(c.error)) << c.arguments.dump();
    // rfind with position 0 tests only for the prefix, because the rest of the read error is not
    // fixed here.
    EXPECT_EQ(call({{"op", "list"}, {"path", path}}).content.rfind("Error: 读取失败: ", 0), 0u)
        << "a list that is a pipe fails at once instead of blocking";
}

// The output uses " : " separators and two-space indents, and it escapes "/" as "\/". Each body is
// its block with trailing line feeds cut, and the path is trimmed first.
TEST_F(TaskMdToolTest, ListsEveryTaskAsPrettyPrintedJson) {
    EXPECT_EQ(call({{"op", "list"}, {"path", " " + list_.string() + " "}}),
              success("[\n"
                      "  {\n"
                      "    \"title\" : \"登录页 \\/ 注册\",\n"
                      "    \"status\" : \"开发中\",\n"
                      "    \"reviewComment\" : \"\",\n"
                      "    \"createdDate\" : \"2026-05-01\",\n"
                      "    \"body\" : \"## 登录页 \\/ 注册\\n- **状态**：开发中\\n- **验收意见**：\\n- "
                      "**创建日期**：2026-05-01\\n\\n说明 \\\"引号\\\"\\t制表\"\n"
                      "  },\n"
                      "  {\n"
                      "    \"title\" : \"设置页\",\n"
                      "    \"status\" : \"待开发\",\n"
                      "    \"reviewComment\" : \"旧意见\",\n"
                      "    \"createdDate\" : \"\",\n"
                      "    \"body\" : \"## 设置页\\n- **状态**：待开发\\n- **验收意见**：旧意见\"\n"
                      "  },\n"
                      "  {\n"
                      "    \"title\" : \"设置页\",\n"
                      "    \"status\" : \"验收中\",\n"
                      "    \"reviewComment\" : \"\",\n"
                      "    \"createdDate\" : \"\",\n"
                      "    \"body\" : \"## 设置页\\n- **状态**：验收中\"\n"
                      "  }\n"
                      "]"));
    writeFile(list_, "# 空\n<!--\n## 模板\n-->\n");
    // A list whose only heading lies inside a comment gives an empty array; the path is relative
    // to the root.
    EXPECT_EQ(call({{"op", "list"}, {"path", "开发任务/开发任务.md"}}), success("[]"))
        << "tasks in comments only, the path relative to the root";
}

// The status is trimmed. The comment's "\r\n" becomes one space. Only the lines of the first 设置页
// change.
TEST_F(TaskMdToolTest, UpdatesTheFirstTaskOfTheTitleByteForByte) {
    EXPECT_EQ(update("设置页", " 验收不通过\n", "重做\r\n第二行"),
              success("已更新「设置页」状态 → 验收不通过，验收意见 → 重做 第二行"));
    std::string expected = kTaskMdList;
    expected.replace(expected.find("- **状态**：待开发\n- **验收意见**：旧意见"),
                     std::string("- **状态**：待开发\n- **验收意见**：旧意见").size(),
                     "- **状态**：验收不通过\n- **验收意见**：重做 第二行");
    EXPECT_EQ(readFile(list_), expected) << "only the first 设置页 changes";

    // The message shows only the first 80 characters of the comment, while the file gets all 100.
    const std::string comment(100, 'x');
    EXPECT_EQ(update(" 登录页 / 注册 ", "验收中", comment),
              success("已更新「登录页 / 注册」状态 → 验收中，验收意见 → " + std::string(80, 'x')));
    EXPECT_NE(readFile(list_).find("- **状态**：验收中\n- **验收意见**：" + comment + "\n- **创建日期**：2026-05-01"),
              std::string::npos)
        << "the whole comment is written";

    // Without a comment, the message leaves out the review part and the file keeps the review
    // line.
    EXPECT_EQ(update("设置页", "开发中"), success("已更新「设置页」状态 → 开发中"));
    EXPECT_NE(readFile(list_).find("- **状态**：开发中\n- **验收意见**：重做 第二行"), std::string::npos)
        << "without a comment the review line stays";
    EXPECT_EQ(update("不存在", "开发中"), failure("未找到 title=不存在 的任务"));
}

// Neither task has a status line below its heading, so both updates fail. The modification time,
// compared to the nanosecond, shows the file was not written at all.
TEST_F(TaskMdToolTest, AnUpdateThatCannotTakeEffectWritesNothing) {
    const std::string list = "## 无状态\n- **验收意见**：旧\n\n## 标题带 **状态**：开发中\n正文\n";
    writeFile(list_, list);
    const struct timespec before = [&] {
        struct stat info {};
        ::stat(list_.c_str(), &info);
        return info.st_mtim;
    }();
    EXPECT_EQ(update("无状态", "验收中", "新"), failure("任务「无状态」下没有状态行（- **状态**：…），未修改文件"));
    EXPECT_EQ(update("标题带 **状态**：开发中", "验收中"),
              failure("任务「标题带 **状态**：开发中」下没有状态行（- **状态**：…），未修改文件"))
        << "the heading is never rewritten";
    EXPECT_EQ(readFile(list_), list);
    struct stat after {};
    ::stat(list_.c_str(), &after);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.tv_sec);
}

// Listing decodes the bytes so the title reads "Café". Update and remove read the file as UTF-8
// and refuse it, and the bytes stay as they were.
TEST_F(TaskMdToolTest, AListInAnotherEncodingIsListedButNeverWrittenBack) {
    const std::string latin1 = "## Caf\xe9\n- **\xd7\xb4\xcc\xac**\n";  // "Café" and GB18030 bytes
    writeFile(list_, latin1);
    const ToolResult listed = call({{"op", "list"}, {"path", list_.string()}});
    ASSERT_TRUE(listed.isSuccess) << listed.content;
    EXPECT_NE(listed.content.find("\"title\" : \"Café\""), std::string::npos);
    const std::string refused = "Error: 读取失败: 文件“开发任务.md”不是有效的 UTF-8 文本。";
    EXPECT_EQ(update("Café", "开发中").content, refused);
    EXPECT_EQ(remove("Café").content, refused);
    EXPECT_EQ(readFile(list_), latin1);
}

// Only the first B is removed, and runs of blank lines are shortened throughout the file; the
// later B stays.
TEST_F(TaskMdToolTest, RemovesTheFirstTaskOfTheTitleAndShortensBlankRuns) {
    writeFile(list_, "前言\n\n\n\n## A\n- **状态**：开发中\n\n## B\nb\n\n\n## C\n尾\n\n\n## B\n第二个\n");
    EXPECT_EQ(remove(" B "), success("已从开发任务.md 删除「B」"));
    EXPECT_EQ(readFile(list_), "前言\n\n## A\n- **状态**：开发中\n\n## C\n尾\n\n## B\n第二个\n");
    EXPECT_EQ(remove("X"), failure("未找到 title=X 的任务"));
}

// Only the placeholder exists on disk, and the path passed to the tool is the placeholder's own
// name. The tool maps it to the real file and waits for the download before reading.
TEST_F(TaskMdToolTest, APlaceholderPathPassesAndTheReadWaitsForTheDownload) {
    cloud_.addNotDownloaded(list_, "## 云端\n- **状态**：验收中\n");
    ASSERT_FALSE(fs::exists(list_));
    // Polls up to 1000 times at 10 ms for the tool's download request, then completes the
    // download, which unblocks the read.
    std::thread downloader([&] {
        for (int i = 0; i < 1000 && cloud_.downloadRequests().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cloud_.completeDownload(list_);
    });
    const ToolResult listed = call({{"op", "list"}, {"path", (list_.parent_path() / ".开发任务.md.icloud").string()}});
    // Joined before any assertion, so the thread never outlives the fixture it uses.
    downloader.join();
    ASSERT_TRUE(listed.isSuccess) << listed.content;
    EXPECT_NE(listed.content.find("\"title\" : \"云端\""), std::string::npos);
}

// Each path is checked with all three operations. A sibling folder whose name only starts with the
// root's name counts as outside. ".leak.md.icloud" is first mapped to leak.md, which the error
// shows, and then refused as a link that leads out.
TEST_F(TaskMdToolTest, NeverReachesOutsideTheWorkspace) {
    const std::string outsideFile = (outside_ / "secret.md").string();
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"../Outside/secret.md", "Error: 非法路径（不允许 ..）：../Outside/secret.md"},
        {(root_ / "开发任务" / ".." / ".." / "Outside" / "secret.md").string(),
         "Error: 非法路径（不允许 ..）：" + (root_ / "开发任务/../../Outside/secret.md").string()},
        {outsideFile, outOfBounds(outsideFile)},
        {root_.string() + "2/secret.md", outOfBounds(root_.string() + "2/secret.md")},
        {"escape/secret.md", outOfBounds((root_ / "escape/secret.md").string())},
        {"leak.md", outOfBounds((root_ / "leak.md").string())},
        {"escape/.secret.md.icloud", outOfBounds((root_ / "escape/.secret.md.icloud").string())},
        {".leak.md.icloud", outOfBounds((root_ / "leak.md").string())},
    };
    for (const auto& c : cases) {
        for (const json& arguments :
             {json{{"op", "list"}}, json{{"op", "update"}, {"title", "A"}, {"status", "开发中"}},
              json{{"op", "remove"}, {"title", "A"}}}) {
            json call = arguments;
            call["path"] = c.path;
            EXPECT_EQ(tool_.execute(call, {}).content, c.error) << call.dump();
        }
    }
    // An empty root refuses every path before any resolution.
    TaskMdTool withoutWorkspace{"task_md", "开发任务 Markdown", "", io_};
    EXPECT_EQ(withoutWorkspace.execute({{"op", "list"}, {"path", list_.string()}}, {}),
              failure("没有打开工作区目录，无法访问文件"));
    expectOutsideUntouched();
}

// The list grows past 20 MiB of tasks. Replacing 待开发 with 验收中 keeps the file size, since both
// values are three CJK characters of three bytes each.
TEST_F(TaskMdToolTest, LargeAndBrokenListsNeverCrash) {
    std::string large;
    while (large.size() < 20 * 1024 * 1024) {
        large += "## 任务 " + std::to_string(large.size()) + "\n- **状态**：开发中\n" + std::string(300, 'x') + "\n\n";
    }
    large += "## 最后\n- **状态**：待开发\n";
    writeFile(list_, large);
    EXPECT_EQ(update("最后", "验收中"), success("已更新「最后」状态 → 验收中"));
    EXPECT_EQ(readFile(list_).size(), large.size());
    const ToolResult listed = call({{"op", "list"}, {"path", list_.string()}});
    ASSERT_TRUE(listed.isSuccess);
    EXPECT_TRUE(
        listed.content.ends_with("    \"title\" : \"最后\",\n    \"status\" : \"验收中\",\n    "
                                 "\"reviewComment\" : \"\",\n    \"createdDate\" : \"\",\n    \"body\" : "
                                 "\"## 最后\\n- **状态**：验收中\"\n  }\n]"));

    std::string many;
    for (int i = 0; i < 10000; ++i) many += "## T" + std::to_string(i) + "\n- **状态**：待开发\n\n";
    writeFile(list_, many);
    const ToolResult tenThousand = call({{"op", "list"}, {"path", list_.string()}});
    ASSERT_TRUE(tenThousand.isSuccess);
    // The output parses as JSON and keeps every one of the 10000 tasks in order.
    const json tasks = json::parse(tenThousand.content);
    ASSERT_EQ(tasks.size(), 10000u);
    EXPECT_EQ(tasks[9999]["title"], "T9999");

    // Bytes that are not valid UTF-8 in a title and at the end still give a successful list.
    writeFile(list_, "## \xff\xfe\n- **状态**：开发中\n\x80");
    EXPECT_TRUE(call({{"op", "list"}, {"path", list_.string()}}).isSuccess) << "read as ISO Latin-1";
}

// A file system too small for a second copy of the list: the atomic write cannot complete. Needs the
// right to mount, which a test machine may not give.
TEST_F(TaskMdToolTest, AWriteThatFailsIsReportedAndLeavesTheList) {
    const fs::path small = root_ / "small";
    fs::create_directories(small);
    // Mounting needs rights the test may lack; the test is then skipped rather than failed.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a file system here";
    const fs::path list = small / "开发任务.md";
    // The text takes more than half of the 64 KiB file system, so a full second copy for the
    // atomic write cannot fit.
    const std::string text = "## A\n- **状态**：待开发\n" + std::string(40 * 1024, 'x') + "\n## B\n";
    writeFile(list, text);
    const json arguments{{"op", "update"}, {"path", list.string()}, {"title", "A"}, {"status", "开发中"}};
    EXPECT_EQ(call(arguments), failure("写入失败：磁盘空间不足，无法写入“开发任务.md”。"));
    EXPECT_EQ(call({{"op", "remove"}, {"path", list.string()}, {"title", "B"}}),
              failure("写入失败：磁盘空间不足，无法写入“开发任务.md”。"));
    // EXPECT_TRUE does not print its operands, so a failure does not dump the 40 KiB text.
    EXPECT_TRUE(readFile(list) == text) << "the list is as it was";
    ::umount(small.c_str());
}

}  // namespace
}  // namespace pimo
