/*
 * Tests FileTool, which runs create, read, modify and find on paths allowed by its access rules,
 * each a folder with two flags, the second allowing writes. Arguments are checked in a fixed
 * order: operation present, path present and not blank, no "..", a rule match on the resolved
 * path, then the operation name. Every failure comes back as a ToolResult failure. Rules compare
 * resolved paths on whole components, so links that lead out are refused, even when swapped in
 * during a call. Where the kernel cannot confine access, every call is refused.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "corvane/runtime/AgentRunner.h"
#include "corvane/runtime/MessageEncoder.h"
#include "corvane/skills/FileTool.h"
#include "tests/corvane/skills/SkillsTesting.h"
#include "tests/support/AccessProbe.h"
#include "tests/support/SwapRace.h"
#include "tests/support/WithoutOpenat2.h"
#include "tests/support/runtime/FakeLLMClient.h"
#include "tests/support/runtime/StepDrain.h"

using corvane::FileTool;
using corvane::ToolResult;
using nlohmann::json;
using pimo::testing::AccessProbe;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

namespace fs = std::filesystem;

// `tool` allows everything below the temporary folder `root`.
class FileToolTest : public ::testing::Test {
protected:
    // The second argument is a default stop token, so no call is ever cancelled.
    ToolResult call(json arguments) { return tool.execute(arguments, {}); }
    // content is added only when given, so create and modify can also be tried without it.
    ToolResult call(const std::string& operation, const fs::path& path, std::optional<std::string> content = {}) {
        json arguments{{"operation", operation}, {"path", path.string()}};
        if (content) arguments["content"] = *content;
        return call(arguments);
    }

    TemporaryDirectory root;
    // A single rule covering the whole temporary folder, with both flags set, so every operation
    // is allowed there.
    FileTool tool{{{root.path().string(), true, true}}};
};

TEST_F(FileToolTest, NameDescriptionAndSchema) {
    EXPECT_EQ(tool.name(), "file");
    EXPECT_EQ(tool.displayName(), "加载工具");
    // size() counts the bytes of the UTF-8 text, not its characters.
    EXPECT_EQ(tool.description().size(), 354u);
    EXPECT_TRUE(tool.description().starts_with("对指定路径的文件进行创建、读取、修改或查找。operation: 'create' "));
    EXPECT_TRUE(tool.description().ends_with("path 应为完整路径，由调用方负责拼接。"));
    EXPECT_EQ(tool.parameters().toJson(), json::parse(R"({
        "type": "object",
        "properties": {
            "operation": {"type": "string", "description": "操作类型", "enum": ["create", "read", "modify", "find"]},
            "path": {"type": "string", "description": "完整文件或目录路径（由调用方拼好）"},
            "content": {"type": "string", "description": "文件内容，create 与 modify 时必填"},
            "pattern": {"type": "string", "description": "仅 find 时有效：按名称包含该字符串过滤"}
        },
        "required": ["operation", "path"]
    })"));
    EXPECT_FALSE(tool.confirmationMessage(json::object()));
}

// What a call reads, for the runtime's shortening of repeated reads.
TEST_F(FileToolTest, AReadCallSaysWhichFileItReads) {
    // Only an operation of exactly "read" with a non-empty string path gives that path, unchanged;
    // anything else, including arguments that are not an object, gives nothing.
    const struct {
        const char* arguments;
        std::optional<std::string> readPath;
    } cases[] = {
        {R"({"operation":"read","path":"/w/a.md"})", "/w/a.md"},
        {R"({"operation":"read","path":"/w/./a.md/"})", "/w/./a.md/"},  // as given; the runtime compares
        {R"({"operation":"write","path":"/w/a.md"})", std::nullopt},
        {R"({"operation":"Read","path":"/w/a.md"})", std::nullopt},
        {R"({"operation":"read","path":""})", std::nullopt},
        {R"({"operation":"read","path":7})", std::nullopt},
        {R"({"operation":"read"})", std::nullopt},
        {R"({"path":"/w/a.md"})", std::nullopt},
        {R"(["read","/w/a.md"])", std::nullopt},
    };
    // readPath looks only at the arguments and opens no file.
    for (const auto& c : cases) EXPECT_EQ(tool.readPath(json::parse(c.arguments)), c.readPath) << c.arguments;
}

// Through a run: the second read of an unchanged file reaches the model shortened.
TEST_F(FileToolTest, AnUnchangedFileReadTwiceIsSentInFullOnce) {
    const auto file = root / "plan.md";
    writeFile(file, "# 计划\n- 写周报\n");
    // The same argument text is sent twice, so both calls read the same unchanged file.
    const auto read = json{{"operation", "read"}, {"path", file.string()}}.dump();
    auto client = std::make_shared<FakeLLMClient>();
    // Queued replies: two turns that each call the file tool, then a final text answer.
    client->enqueue(FakeLLMClient::calls({FakeLLMClient::call("r1", "file", read)}));
    client->enqueue(FakeLLMClient::calls({FakeLLMClient::call("r2", "file", read)}));
    client->enqueue(FakeLLMClient::text("读完了"));
    corvane::AgentRunner runner(
        client, {std::make_shared<FileTool>(tool)},
        corvane::AgentConfig("", 5, 10, {}, std::make_shared<corvane::NoOpFinalAnswerValidator>(), 0,
                             std::make_shared<corvane::NoOpMessageSanitizer>()));

    ASSERT_FALSE(step_drain::drain(runner.run("读两遍计划")).error);

    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 3u);
    // Encodes the messages of the third request, the one made after both reads, as they would be
    // sent to the model.
    const auto sent =
        corvane::MessageEncoder::buildRequestBodyMessages(requests[2].messages, corvane::SystemClock::shared());
    std::vector<std::string> results;
    for (const auto& message : sent)
        if (message["role"] == "tool") results.push_back(message["content"]);
    // The first read is sent in full and the second is replaced by a placeholder, because the file
    // did not change.
    EXPECT_EQ(results, (std::vector<std::string>{"# 计划\n- 写周报\n", "(与上文某次 file 读取内容相同，已省略)"}));
}

TEST_F(FileToolTest, ChecksInOrderBeforeTheOperation) {
    writeFile(root / "a.md", "A");
    struct Case {
        const char* name;
        json arguments;
        std::string expected;
    };
    // Each case fails at the first check that applies. A missing path is reported before a bad
    // operation name, and any ".." is refused, even inside a file name. The rule check comes
    // before the operation name, and only then is "Read" rejected, since names are case-sensitive.
    const Case cases[] = {
        {"no operation", {{"path", (root / "a.md").string()}}, "Error: 缺少必要参数: operation"},
        {"operation not text", {{"operation", 1}, {"path", "/x"}}, "Error: 缺少必要参数: operation"},
        {"no path before anything else", {{"operation", "Read"}}, "Error: 缺少必要参数: path"},
        {"blank path", {{"operation", "read"}, {"path", " \n\t"}}, "Error: 缺少必要参数: path"},
        {"two dots anywhere",
         {{"operation", "read"}, {"path", (root / "a..b.txt").string()}},
         "Error: 非法路径（不允许包含 ..）"},
        {"parent folder",
         {{"operation", "read"}, {"path", (root / "x/../a.md").string()}},
         "Error: 非法路径（不允许包含 ..）"},
        {"rules before the operation",
         {{"operation", "Read"}, {"path", "/etc/hostname"}},
         "Error: 路径不在允许访问的目录前缀内"},
        {"operation is case-sensitive",
         {{"operation", "Read"}, {"path", (root / "a.md").string()}},
         "Error: 不支持的 operation: Read，应为 create / read / modify / find"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.arguments), (ToolResult{false, c.expected}));
    }
}

TEST_F(FileToolTest, RulesCompareResolvedPathsOnComponentBoundaries) {
    writeFile(root / "work/a.md", "A");
    writeFile(root / "workspace/b.md", "B");
    writeFile(root / "readonly/r.md", "R");
    writeFile(root / "outside/secret.md", "S");
    // work/link points at the outside folder, work/secret-link.md at the secret, and alias at work
    // itself.
    fs::create_directory_symlink(root / "outside", root / "work/link");
    fs::create_symlink(root / "outside/secret.md", root / "work/secret-link.md");
    fs::create_directory_symlink(root / "work", root / "alias");
    // work allows writes, while readonly only allows reads.
    FileTool ruled({{(root / "work").string(), true, true}, {(root / "readonly").string(), true, false}});

    const std::string outside = "Error: 路径不在允许访问的目录前缀内";
    struct Case {
        const char* name;
        std::string operation;
        fs::path path;
        std::string expected;  // "ok" for a success
    };
    // "workspace" begins with the text "work" but is another component, so it counts as outside.
    const Case cases[] = {
        {"inside a rule", "read", root / "work/a.md", "ok"},
        {"the rule's own folder", "find", root / "work", "ok"},
        {"trailing separator", "find", root / "work/", "ok"},
        {"a longer sibling name is outside", "read", root / "workspace/b.md", outside},
        {"folder linked to outside", "read", root / "work/link/secret.md", outside},
        {"new file in a folder linked to outside", "create", root / "work/link/new.md", outside},
        {"file linked to outside", "read", root / "work/secret-link.md", outside},
        {"outside reached through a link is not written", "modify", root / "work/secret-link.md", outside},
        {"a link into the rule", "read", root / "alias/a.md", "ok"},
        {"new folders below a rule", "create", root / "work/new/deeper/n.md", "ok"},
        {"read-only rule refuses create", "create", root / "readonly/n.md",
         "Error: 当前路径配置禁止写操作（create/modify）"},
        {"read-only rule refuses modify", "modify", root / "readonly/r.md",
         "Error: 当前路径配置禁止写操作（create/modify）"},
        {"read-only rule allows read", "read", root / "readonly/r.md", "ok"},
        {"outside every rule", "read", root / "outside/secret.md", outside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every operation gets content "x"; read and find still succeed with it.
        auto result = ruled.execute({{"operation", c.operation}, {"path", c.path.string()}, {"content", "x"}}, {});
        // Failures are compared by content, successes as "ok".
        EXPECT_EQ(result.isSuccess ? "ok" : result.content, c.expected);
    }
    // After the refused modify and create through links, the secret is unchanged and no new file
    // appeared outside.
    EXPECT_EQ(readFile(root / "outside/secret.md"), "S");
    EXPECT_FALSE(fs::exists(root / "outside/new.md"));
}

TEST_F(FileToolTest, RuleGivenThroughALinkCoversItsTarget) {
    writeFile(root / "real/a.md", "A");
    fs::create_directory_symlink(root / "real", root / "link");
    // The rule's path is a link, and a path through the real folder resolves to the same place, so
    // it is covered.
    FileTool ruled({{(root / "link").string(), true, false}});

    EXPECT_EQ(ruled.execute({{"operation", "read"}, {"path", (root / "real/a.md").string()}}, {}),
              ToolResult::success("A"));
}

TEST_F(FileToolTest, NoRuleDeniesEverything) {
    writeFile(root / "a.md", "A");
    const std::string outside = "Error: 路径不在允许访问的目录前缀内";
    // An empty rule list and a rule with an empty path both deny every operation.
    for (const auto& rules :
         {std::vector<FileTool::AccessRule>{}, std::vector<FileTool::AccessRule>{{"", true, true}}}) {
        FileTool ruled(rules);
        for (std::string operation : {"read", "find", "create", "modify"}) {
            SCOPED_TRACE(operation);
            // find takes a folder, the other operations a file.
            auto path = operation == "find" ? root.path() : root / "a.md";
            EXPECT_EQ(ruled.execute({{"operation", operation}, {"path", path.string()}, {"content", "x"}}, {}),
                      (ToolResult{false, outside}));
        }
    }
    EXPECT_EQ(readFile(root / "a.md"), "A");
}

// Another thread swaps a folder below the rule, and a file in the rule's folder, with links to a
// folder outside every rule and to the secret in it (and back) as fast as it can while the tool
// works there: whatever each call answers, nothing outside is opened, read, written, created or
// removed.
TEST_F(FileToolTest, LinksSwappedInDuringCallsNeverLeadOut) {
    fs::create_directories(root / "work/dir");
    writeFile(root / "outside/secret.md", "S");
    fs::create_directory_symlink(root / "outside", root / "work/swap");
    writeFile(root / "work/f.md", "inside");
    fs::create_symlink(root / "outside/secret.md", root / "work/swapped.md");
    FileTool ruled({{(root / "work").string(), true, true}});
    // The probe's events must stay empty at the end: no access below the outside folder.
    AccessProbe probe(root / "outside");
    // renameat2 with RENAME_EXCHANGE swaps two paths in one step, so at any moment each name is
    // either the real entry or the link.
    const auto exchange = [](const fs::path& one, const fs::path& other) {
        ::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    };
    // raced is false when the calls or the swaps hung, as the assertion below reports.
    const bool raced = pimo::testing::raceAgainstSwaps(
        100,
        [&] {
            // Each round swaps work/dir with the link to outside, and f.md with the link to the
            // secret.
            exchange(root / "work/dir", root / "work/swap");
            exchange(root / "work/f.md", root / "work/swapped.md");
        },
        [&](int i) {
            // Only sixteen file names are used, so later calls meet files that earlier ones
            // created; i = 21 gives n5.md.
            const std::string file = (root / "work/dir" / ("n" + std::to_string(i % 16) + ".md")).string();
            for (const char* operation : {"create", "read", "modify"}) {
                ruled.execute({{"operation", operation}, {"path", file}, {"content", "x"}}, {});
            }
            ruled.execute({{"operation", "find"}, {"path", (root / "work/dir").string()}}, {});
            const std::string swapped = (root / "work/f.md").string();
            // Whatever the read returns, it must never be the secret's text.
            EXPECT_NE(ruled.execute({{"operation", "read"}, {"path", swapped}}, {}).content, "S");
            // The modify writes back f.md's own text, so a write that stays inside leaves the file
            // as it was.
            ruled.execute({{"operation", "modify"}, {"path", swapped}, {"content", "inside"}}, {});
        });
    EXPECT_TRUE(raced) << "the calls or the swaps hung";
    EXPECT_EQ(probe.events(), std::vector<std::string>{});
    EXPECT_EQ(readFile(root / "outside/secret.md"), "S");
    // The outside folder still holds only secret.md: nothing was created or removed there.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "outside"), fs::directory_iterator()), 1);
}

// On a kernel that cannot confine, every call is refused in the user's words and nothing below the
// rule is read or written: the tool never falls back to unconfined access.
TEST_F(FileToolTest, AKernelThatCannotConfineIsRefusedBeforeAnyAccess) {
    writeFile(root / "a.md", "A");
    AccessProbe probe(root.path());
    const ToolResult refusal = ToolResult::failure(
        "此系统的内核无法把文件访问限制在允许的目录内（需要 Linux 5.6 或更新版本），为安全起见不读写文件。");
    // The body runs with openat2 unavailable, and its return value comes back as status.
    const int status = pimo::testing::runWithoutOpenat2([&] {
        for (const char* operation : {"read", "find", "modify", "create"}) {
            const fs::path path = std::string_view(operation) == "find" ? root.path() : root / "a.md";
            // Content is passed to every operation, so create and modify meet no earlier argument
            // failure and reach the refusal.
            if (call(operation, path, "x") != refusal) return 1;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: a call not refused";
    EXPECT_EQ(probe.events(), std::vector<std::string>{});
    EXPECT_EQ(readFile(root / "a.md"), "A");
}

TEST_F(FileToolTest, FindListsEveryNameAsOneLineOfValidText) {
    for (auto name : {"caf\xe9.md", "two\nlines.md", "plain.md"}) writeFile(root / "odd" / name, "");
    // The invalid byte becomes U+FFFD and a line feed in a name is written as backslash n, so each
    // entry stays on one line; names come sorted.
    EXPECT_EQ(call("find", root / "odd"), ToolResult::success("caf\uFFFD.md\nplain.md\ntwo\\nlines.md"));
}

TEST_F(FileToolTest, FindListsNamesSortedAndFiltered) {
    for (auto name : {"b.md", "A.md", ".hidden", "Résumé.md"}) writeFile(root / "dir" / name, "");
    fs::create_directories(root / "dir/notes");

    auto find = [&](std::optional<std::string> pattern) {
        json arguments{{"operation", "find"}, {"path", (root / "dir").string()}};
        if (pattern) arguments["pattern"] = *pattern;
        return call(arguments);
    };
    // Names sort by code point: "." comes before uppercase, and "R" before lowercase "b". Hidden
    // entries and folders are both listed.
    EXPECT_EQ(find(std::nullopt), ToolResult::success(".hidden\nA.md\nRésumé.md\nb.md\nnotes"));
    // A blank pattern counts as no pattern.
    EXPECT_EQ(find(" \n "), ToolResult::success(".hidden\nA.md\nRésumé.md\nb.md\nnotes"));
    // The pattern is trimmed and matched regardless of case and accents, so " RESUME " finds
    // Résumé.md.
    EXPECT_EQ(find(" RESUME "), ToolResult::success("Résumé.md"));
    // ".MD" matches three names; .hidden and notes do not contain it.
    EXPECT_EQ(find(".MD"), ToolResult::success("A.md\nRésumé.md\nb.md"));
    // No match is a success with a placeholder, not a failure.
    EXPECT_EQ(find("zzz"), ToolResult::success("(无匹配项)"));
    // A path that is a file and a missing path get the same failure.
    EXPECT_EQ(call("find", root / "dir/b.md"),
              ToolResult::failure("目录不存在或不是目录：" + (root / "dir/b.md").string()));
    EXPECT_EQ(call("find", root / "absent"),
              ToolResult::failure("目录不存在或不是目录：" + (root / "absent").string()));
}

TEST_F(FileToolTest, ReadGivesTheWholeTextOrAClearFailure) {
    std::string longText(100000, 'x');
    writeFile(root / "long.md", longText);
    writeFile(root / "latin.md", "caf\xe9");
    // A named pipe would block an open for reading with no writer; reading it must fail instead.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    fs::create_directories(root / "folder");

    // 100000 characters come back whole, with no cutting.
    EXPECT_EQ(call("read", root / "long.md"), ToolResult::success(longText));
    EXPECT_EQ(call("read", root / "absent.md"), ToolResult::failure("文件不存在: " + (root / "absent.md").string()));
    // Text that is not valid UTF-8 is refused rather than converted.
    EXPECT_EQ(call("read", root / "latin.md"), ToolResult::failure("文件不是有效 UTF-8 文本"));
    EXPECT_TRUE(call("read", root / "pipe").content.starts_with("Error: 读取失败: "))
        << "a pipe is never opened for reading";
    EXPECT_TRUE(call("read", root / "folder").content.starts_with("Error: 读取失败: "));
}

TEST_F(FileToolTest, CreateMakesFoldersAndReplacesAnExistingFile) {
    auto target = root / "new/sub/n.md";
    EXPECT_EQ(call("create", target, "第一版"), ToolResult::success("已创建文件: " + target.string()));
    EXPECT_EQ(readFile(target), "第一版");
    ::chmod(target.c_str(), 0640);

    // After the chmod to 0640, a second create replaces the file with empty text and keeps that
    // mode.
    EXPECT_EQ(call("create", target, ""), ToolResult::success("已创建文件: " + target.string()));
    EXPECT_EQ(readFile(target), "");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
    // create without content fails.
    EXPECT_EQ(call("create", root / "x.md"), ToolResult::failure("create 操作需要参数 content"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "new/sub"), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST_F(FileToolTest, ModifyOverwritesOnlyAnExistingFile) {
    writeFile(root / "m.md", "old text that is longer");

    EXPECT_EQ(call("modify", root / "m.md", "new"), ToolResult::success("已修改文件: " + (root / "m.md").string()));
    EXPECT_EQ(readFile(root / "m.md"), "new");
    // modify of a missing file fails and creates no folder for it.
    EXPECT_EQ(call("modify", root / "gone/m.md", "x"),
              ToolResult::failure("文件不存在，请先用 create 创建: " + (root / "gone/m.md").string()));
    EXPECT_FALSE(fs::exists(root / "gone"));
    // modify without content fails too, with its own message.
    EXPECT_EQ(call("modify", root / "m.md"), ToolResult::failure("modify 操作需要参数 content"));
}

TEST_F(FileToolTest, RelativePathIsTakenFromTheCurrentFolder) {
    writeFile(root / "sub/rel.md", "相对");
    auto previous = fs::current_path();
    // Relative paths resolve against the process's current folder, which is changed here and
    // restored before the checks.
    fs::current_path(root.path());

    auto result = call("read", "sub/rel.md");
    auto created = call("create", "sub/made.md", "x");
    fs::current_path(previous);

    EXPECT_EQ(result, ToolResult::success("相对"));
    // The success message gives the absolute resolved path, hence the canonical root.
    EXPECT_EQ(created, ToolResult::success("已创建文件: " + (fs::canonical(root.path()) / "sub/made.md").string()));
}

}  // namespace
