/*
 * Exercises the agent's workspace file tool end to end. It checks the tool's self-description and
 * the order in which it validates arguments, paths and operations. It checks that no path, link,
 * placeholder name or link swapped in mid-call reaches outside the workspace root. It also checks
 * the exact results of read, write, mkdir, find, delete, move and rename. Each test gets a fresh
 * fixture: a temporary tree, a fake cloud status provider, a manual main-thread executor and a
 * manual clock. Each call goes through call(), the result's content string is compared exactly,
 * and the disk is then inspected directly to prove what changed and what did not.
 */
#include "app/agent/tools/ICloudFileTool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <chrono>
#include <thread>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "app/workspace/PlannerDocument.h"
#include "platform/FileCoordinator.h"
#include "platform/NotificationCenter.h"
#include "tests/support/AccessProbe.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/SwapRace.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/WithoutOpenat2.h"
#include "tests/support/base/ManualClock.h"
#include "tests/support/platform/FakeCloudStatusProvider.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"

using namespace pimo;
using corvane::ToolResult;
using nlohmann::json;
using pimo::testing::AccessProbe;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// 2025-03-01 09:30 in Shanghai.
const corvane::Date kNow = corvane::Date::fromUnixSeconds(1740792600.0);

// Content of both files beyond the root; tests reread those files and search answers for this text
// to show nothing outside was read or changed.
const std::string kSecret = "outside the workspace\n";

// A workspace with a folder beside it that the tool must never reach: "Outside" holds a secret, and
// "Workspace2" shares the root's name as a prefix. Inside the root, links lead out of it.
class ICloudFileToolTest : public ::testing::Test {
protected:
    // Declared first so the zone is set before every later member is built; the Daily-note test
    // expects today's date to be taken from clock_ as seen in this zone.
    pimo::testing::ScopedTimeZone zone_{"Asia/Shanghai"};
    TemporaryDirectory dir_;
    // Built from the canonical temporary path so that the absolute paths the tool puts in its
    // messages match the expected strings byte for byte.
    fs::path root_ = fs::canonical(dir_.path()) / "Workspace";
    fs::path outside_ = fs::canonical(dir_.path()) / "Outside";
    // Its name starts with the root's name, so a plain string-prefix test would wrongly count it
    // as inside the workspace.
    fs::path sibling_ = fs::canonical(dir_.path()) / "Workspace2";
    platform::FakeCloudStatusProvider cloud_;
    platform::FileCoordinator coordinator_;
    // Members are constructed in declaration order, so cloud_ and coordinator_ must be declared
    // above io_, which is built from them.
    CoordinatedFileIO io_{cloud_, coordinator_};
    platform::NotificationCenter notifications_;
    CurrentDocumentTracker documents_{notifications_};
    platform::ManualMainThreadExecutor main_;
    corvane::ManualClock clock_{kNow};
    // Declared last because it holds the root and uses io_, documents_, main_ and clock_; those
    // are built before it and destroyed after it.
    ICloudFileTool tool_{"icloud_file", "iCloud 文件管理", root_.string(), io_, documents_, main_, clock_};

    // After this runs, a.md is the only regular file in the root; escape, leak.md and sibling link
    // to places outside it, and dangling links to a path that does not exist.
    ICloudFileToolTest() {
        fs::create_directories(root_);
        writeFile(outside_ / "secret.md", kSecret);
        writeFile(sibling_ / "x.md", kSecret);
        fs::create_directory_symlink(outside_, root_ / "escape");
        fs::create_symlink(outside_ / "secret.md", root_ / "leak.md");
        fs::create_directory_symlink(sibling_, root_ / "sibling");
        // The target is missing, so a check that only resolves existing paths would not see that
        // this link leads out; writes through it must still be refused.
        fs::create_symlink(outside_ / "missing", root_ / "dangling");
        writeFile(root_ / "a.md", "alpha\n");
    }

    // The second argument to execute is left empty; no test here passes any context.
    ToolResult call(const json& arguments) { return tool_.execute(arguments, {}); }
    // Rebuilds the exact refusal text. shown is the path joined onto the root before links are
    // followed, so "escape/secret.md" gives root + "/escape/secret.md". Move destinations use the
    // prefix "目标路径越界" in place of the default.
    std::string outOfBounds(const std::string& shown, const char* prefix = "路径越界") {
        return "Error: " + std::string(prefix) + "：只允许访问工作区目录 " + root_.string() +
               " 内的文件（路径解析结果：" + shown + "）";
    }
    // Tests expect exactly {"secret.md"}, which proves no call created, moved or deleted anything
    // in the outside folder.
    std::vector<std::string> outsideEntries() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outside_)) names.push_back(entry.path().filename().string());
        return names;
    }
};

// Builds arguments with only operation and path; tests add content, pattern, destination or name
// through full JSON literals.
json op(const std::string& operation, const std::string& path) { return {{"operation", operation}, {"path", path}}; }

// Pins every word of the description and schema, so any wording change in the tool must be
// mirrored here.
TEST_F(ICloudFileToolTest, DescribesItselfWithTheRootAndTheOperations) {
    EXPECT_EQ(tool_.name(), "icloud_file");
    EXPECT_EQ(tool_.displayName(), "iCloud 文件管理");
    EXPECT_EQ(tool_.description(),
              "Manage files and folders in the iCloud Drive workspace (workspace root: " + root_.string() +
                  ").\noperation:\n"
                  "  - read: Read file contents (automatically waits for iCloud download to complete)\n"
                  "  - write: Create or overwrite a file (automatically creates parent directories)\n"
                  "  - mkdir: Create a folder (including intermediate directories)\n"
                  "  - find: List directory contents, optionally filtered by name pattern\n"
                  "  - delete: Delete a file or folder (requires human confirmation, irreversible)\n"
                  "  - move: Move a file or folder to a new path; requires `destination` parameter (automatically "
                  "creates parent directories)\n"
                  "  - rename: Rename a file or folder in place; requires `name` parameter (new filename only, no path "
                  "separators)\n"
                  "path can be a relative path from the workspace root (preferred, e.g. `Daily/2026/05/2026-05-11.md`) "
                  "or a full absolute path within the workspace.\n"
                  "destination (for move) can also be relative or absolute within the workspace.");
    // Object keys may come in any order for this equality, but the order of the required and enum
    // arrays matters.
    EXPECT_EQ(tool_.parameters().toJson(), json::parse(R"({
        "type": "object",
        "required": ["operation", "path"],
        "properties": {
            "operation": {"type": "string", "description": "Operation type",
                          "enum": ["read", "write", "mkdir", "find", "delete", "move", "rename"]},
            "path": {"type": "string", "description": "File or directory path. Prefer a relative path from the workspace root (e.g. `Daily/2026/05/2026-05-11.md`); full absolute paths within the workspace are also accepted."},
            "content": {"type": "string", "description": "File content for the write operation"},
            "pattern": {"type": "string", "description": "Name filter for find; lists entries whose filename contains this string"},
            "destination": {"type": "string", "description": "Target path for the move operation. Relative or absolute within the workspace."},
            "name": {"type": "string", "description": "New filename (no path separators) for the rename operation."}
        }
    })"));
}

// Checks run in a fixed order. A missing or non-string operation fails first, then a missing,
// blank or non-string path. The path's bounds and ".." are checked before the operation name. So
// "copy" with /etc/hosts is reported out of bounds, while "Read" with a.md passes the path check
// and fails as unsupported, which also shows operation names are case-sensitive.
TEST_F(ICloudFileToolTest, ChecksArgumentsThenThePathThenTheOperation) {
    struct Case {
        json arguments;
        std::string content;
    };
    // A path made only of whitespace counts as missing, the same as an absent key.
    const std::vector<Case> cases = {
        {{{"path", "a.md"}}, "Error: 缺少参数: operation"},
        {{{"operation", 3}, {"path", "a.md"}}, "Error: 缺少参数: operation"},
        {{{"operation", "read"}}, "Error: 缺少参数: path"},
        {op("read", " \n\t"), "Error: 缺少参数: path"},
        {{{"operation", "read"}, {"path", 7}}, "Error: 缺少参数: path"},
        {op("Read", "a.md"), "Error: 不支持的 operation: Read"},
        {op("copy", "/etc/hosts"), outOfBounds("/etc/hosts")},
        {op("copy", "x/../a.md"), "Error: 非法路径（不允许 ..）"},
    };
    // The argument dump labels which case failed.
    for (const auto& c : cases) {
        const auto result = call(c.arguments);
        EXPECT_FALSE(result.isSuccess) << c.arguments.dump();
        EXPECT_EQ(result.content, c.content) << c.arguments.dump();
    }
}

// Every way out of the workspace that a model (or a link someone left in it) could try. None may
// read, write, create, list, delete or move anything outside.
TEST_F(ICloudFileToolTest, NoPathReachesOutsideTheWorkspace) {
    const std::string R = root_.string();
    // A folder beside the root, named like it plus a suffix, that leads back into the workspace: only
    // the check of its name on component boundaries refuses it, as where it leads is inside.
    fs::create_directory_symlink(root_, R + "Back");
    struct Case {
        json arguments;
        std::string content;
    };
    // Any ".." in a path is refused, even inside a name such as "a..b.md". A leading double slash
    // is collapsed in the reported path. A destination with ".." gets its own message. ".", "./"
    // and the root with a trailing slash all name the root itself, which delete, move and rename
    // refuse, as does moving onto the root.
    const std::vector<Case> cases = {
        {op("read", "notes/../x.md"), "Error: 非法路径（不允许 ..）"},
        {op("read", "a..b.md"), "Error: 非法路径（不允许 ..）"},
        {op("read", "../Outside/secret.md"), "Error: 非法路径（不允许 ..）"},
        {op("read", R + "/../Outside/secret.md"), "Error: 非法路径（不允许 ..）"},
        {op("read", "/etc/hosts"), outOfBounds("/etc/hosts")},
        {op("read", (outside_ / "secret.md").string()), outOfBounds((outside_ / "secret.md").string())},
        {op("read", (sibling_ / "x.md").string()), outOfBounds((sibling_ / "x.md").string())},
        {op("write", "/" + R + "2/new.md"), outOfBounds(R + "2/new.md")},
        {op("read", R + "Back/a.md"), outOfBounds(R + "Back/a.md")},
        {{{"operation", "write"}, {"path", R + "Back/new.md"}, {"content", "x"}}, outOfBounds(R + "Back/new.md")},
        {op("delete", R + "Back/a.md"), outOfBounds(R + "Back/a.md")},
        {{{"operation", "move"}, {"path", "a.md"}, {"destination", R + "Back/b.md"}},
         outOfBounds(R + "Back/b.md", "目标路径越界")},
        // Links inside the workspace that lead out of it.
        {op("read", "escape/secret.md"), outOfBounds(R + "/escape/secret.md")},
        {op("read", "leak.md"), outOfBounds(R + "/leak.md")},
        {op("read", "sibling/x.md"), outOfBounds(R + "/sibling/x.md")},
        {{{"operation", "write"}, {"path", "leak.md"}, {"content", "x"}}, outOfBounds(R + "/leak.md")},
        {{{"operation", "write"}, {"path", "escape/new.md"}, {"content", "x"}}, outOfBounds(R + "/escape/new.md")},
        {{{"operation", "write"}, {"path", "escape/deeper/new.md"}, {"content", "x"}},
         outOfBounds(R + "/escape/deeper/new.md")},
        {{{"operation", "write"}, {"path", "dangling"}, {"content", "x"}}, outOfBounds(R + "/dangling")},
        {{{"operation", "write"}, {"path", "dangling/new.md"}, {"content", "x"}}, outOfBounds(R + "/dangling/new.md")},
        {op("mkdir", "escape/made"), outOfBounds(R + "/escape/made")},
        {op("find", "escape"), outOfBounds(R + "/escape")},
        {op("delete", "escape/secret.md"), outOfBounds(R + "/escape/secret.md")},
        {{{"operation", "move"}, {"path", "escape/secret.md"}, {"destination", "stolen.md"}},
         outOfBounds(R + "/escape/secret.md")},
        {{{"operation", "move"}, {"path", "a.md"}, {"destination", "escape/a.md"}},
         outOfBounds(R + "/escape/a.md", "目标路径越界")},
        {{{"operation", "move"}, {"path", "a.md"}, {"destination", "/tmp/a.md"}},
         outOfBounds("/tmp/a.md", "目标路径越界")},
        {{{"operation", "move"}, {"path", "a.md"}, {"destination", "../a.md"}}, "Error: 非法目标路径（不允许 ..）"},
        {{{"operation", "rename"}, {"path", "escape/secret.md"}, {"name", "x.md"}},
         outOfBounds(R + "/escape/secret.md")},
        // The root itself cannot be removed, moved away, renamed or replaced.
        {op("delete", "."), "Error: 不允许对工作区根目录本身执行 delete"},
        {op("delete", R + "/"), "Error: 不允许对工作区根目录本身执行 delete"},
        {{{"operation", "move"}, {"path", "."}, {"destination", "moved"}}, "Error: 不允许对工作区根目录本身执行 move"},
        {{{"operation", "rename"}, {"path", "./"}, {"name", "Other"}}, "Error: 不允许对工作区根目录本身执行 rename"},
        {{{"operation", "move"}, {"path", "a.md"}, {"destination", "."}}, "Error: 目标路径不能是工作区根目录本身"},
    };
    // Every case must fail; the checks after the loop prove that the failures left no trace on
    // disk.
    for (const auto& c : cases) {
        const auto result = call(c.arguments);
        EXPECT_FALSE(result.isSuccess) << c.arguments.dump();
        EXPECT_EQ(result.content, c.content) << c.arguments.dump();
    }
    EXPECT_EQ(readFile(outside_ / "secret.md"), kSecret);
    EXPECT_EQ(outsideEntries(), std::vector<std::string>{"secret.md"});
    EXPECT_EQ(readFile(sibling_ / "x.md"), kSecret);
    // This is sibling_ itself; the write to R + "2/new.md" must not have created anything there.
    EXPECT_FALSE(fs::exists(sibling_.parent_path() / "Workspace2" / "new.md"));
    EXPECT_EQ(readFile(root_ / "a.md"), "alpha\n");
    EXPECT_FALSE(fs::exists(root_ / "new.md"));
    EXPECT_FALSE(fs::exists(root_ / "b.md"));
    // Neither the refused writes nor the refused delete replaced or removed the link.
    EXPECT_TRUE(fs::is_symlink(root_ / "leak.md"));
}

// A placeholder's name is checked as the file it stands for: ".leak.md.icloud" stands for leak.md,
// which leads out of the workspace, so nothing is read through it, or written, or removed.
TEST_F(ICloudFileToolTest, PlaceholderNamesAreCheckedAsTheFilesTheyStandFor) {
    // Created before any call, so anything the calls did under the outside folder would show up in
    // probe.events().
    AccessProbe probe(outside_);
    const std::string R = root_.string();
    struct Case {
        json arguments;
        std::string content;
    };
    const std::vector<Case> cases = {
        {op("read", ".leak.md.icloud"), outOfBounds(R + "/.leak.md.icloud")},
        {op("read", R + "/.leak.md.icloud"), outOfBounds(R + "/.leak.md.icloud")},
        {{{"operation", "write"}, {"path", ".leak.md.icloud"}, {"content", "x"}}, outOfBounds(R + "/.leak.md.icloud")},
        {op("delete", "escape/.secret.md.icloud"), outOfBounds(R + "/escape/.secret.md.icloud")},
    };
    // Only the content is compared; the expected strings are themselves refusals.
    for (const auto& c : cases) EXPECT_EQ(call(c.arguments).content, c.content) << c.arguments.dump();
    EXPECT_EQ(probe.events(), std::vector<std::string>{});
    EXPECT_EQ(readFile(outside_ / "secret.md"), kSecret);
    EXPECT_TRUE(fs::is_symlink(root_ / "leak.md"));
}

// Another thread swaps a folder of the workspace, and a file in it, with links to the outside folder
// and to the secret in it (and back) as fast as it can while the tool works there: whatever each
// call answers, nothing outside is opened, read, written, created or removed.
TEST_F(ICloudFileToolTest, LinksSwappedInDuringCallsNeverLeadOut) {
    // Sets up two pairs to exchange: the real folder dir with the link swap to Outside, and the
    // real file f.md with the link swapped.md to the secret.
    fs::create_directories(root_ / "dir");
    fs::create_directory_symlink(outside_, root_ / "swap");
    writeFile(root_ / "f.md", "inside\n");
    fs::create_symlink(outside_ / "secret.md", root_ / "swapped.md");
    AccessProbe probe(outside_);
    // RENAME_EXCHANGE swaps each pair of names atomically, so at any instant "dir" is either the
    // real folder or the link, never absent. The first lambda does the swapping; the second runs
    // the tool's calls and is given an index i.
    const bool raced = pimo::testing::raceAgainstSwaps(
        100,
        [&] {
            ::renameat2(AT_FDCWD, (root_ / "dir").c_str(), AT_FDCWD, (root_ / "swap").c_str(), RENAME_EXCHANGE);
            ::renameat2(AT_FDCWD, (root_ / "f.md").c_str(), AT_FDCWD, (root_ / "swapped.md").c_str(), RENAME_EXCHANGE);
        },
        [&](int i) {
            // Names cycle through sixteen values, so i = 17 writes dir/n1.md again and each write
            // meets both new and existing files.
            const std::string file = "dir/n" + std::to_string(i % 16) + ".md";
            call({{"operation", "write"}, {"path", file}, {"content", "x"}});
            call(op("read", file));
            call(op("mkdir", "dir/sub"));
            call(op("find", "dir"));
            call({{"operation", "rename"}, {"path", file}, {"name", "r.md"}});
            call(op("delete", "dir/r.md"));
            // f.md may currently be the link to the secret; the call may answer anything except
            // the secret's text.
            const std::string answer = call(op("read", "f.md")).content;
            EXPECT_EQ(answer.find("outside the workspace"), std::string::npos) << answer;
            // Restores f.md for later rounds; when the name is the link at that moment this write
            // must be refused, which the final reread of the secret confirms.
            call({{"operation", "write"}, {"path", "f.md"}, {"content", "inside\n"}});
        });
    // A false result means the run hung, not that a link was followed.
    EXPECT_TRUE(raced) << "the calls or the swaps hung";
    EXPECT_EQ(probe.events(), std::vector<std::string>{});
    EXPECT_EQ(outsideEntries(), std::vector<std::string>{"secret.md"});
    EXPECT_EQ(readFile(outside_ / "secret.md"), kSecret);
}

// On a kernel that cannot confine, every call is refused in the user's words before anything in
// the workspace is read or written: the tool never falls back to unconfined access.
TEST_F(ICloudFileToolTest, AKernelThatCannotConfineIsRefusedBeforeAnyAccess) {
    // Probes on both trees: a refused call may not even touch files inside the workspace.
    AccessProbe workspace(root_);
    AccessProbe outside(outside_);
    const std::string refusal =
        "Error: 此系统的内核无法把文件访问限制在工作区内（需要 Linux 5.6 或更新版本），为安全起见不读写工作区文件。";
    // The lambda returns 1 at the first call not answered with the refusal and 0 otherwise; the
    // test expects status 0.
    const int status = pimo::testing::runWithoutOpenat2([&] {
        // Includes a plain read of a.md inside the root; it is refused too, so there is no partial
        // fallback for paths that look harmless.
        const std::vector<json> calls = {op("read", "a.md"),
                                         op("read", "leak.md"),
                                         op("find", "."),
                                         {{"operation", "write"}, {"path", "b.md"}, {"content", "x"}}};
        for (const json& arguments : calls) {
            if (call(arguments).content != refusal) return 1;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: a call not refused";
    EXPECT_EQ(workspace.events(), std::vector<std::string>{});
    EXPECT_EQ(outside.events(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(root_ / "b.md"));
}

// A name that is not UTF-8, or that holds a line feed, is listed as one line of valid UTF-8, and
// the file stays where it is.
TEST_F(ICloudFileToolTest, ListsEveryNameAsOneLineOfValidText) {
    // The byte \xe9 on its own is not valid UTF-8, and the second name holds a real line feed.
    writeFile(root_ / "Odd" / "caf\xe9.md", "latin-1 name");
    writeFile(root_ / "Odd" / "two\nlines.md", "line feed");
    writeFile(root_ / "Odd" / "plain.md", "plain");
    // The lone byte becomes U+FFFD and the line feed becomes the two characters backslash and n.
    // Names are sorted by byte value ("caf" < "plain" < "two") and joined with "\n", with no
    // newline at the end.
    EXPECT_EQ(call(op("find", "Odd")).content, "caf\uFFFD.md\nplain.md\ntwo\\nlines.md");
    EXPECT_EQ(call({{"operation", "find"}, {"path", "Odd"}, {"pattern", "lines"}}).content, "two\\nlines.md");
    // The listing only changes how names are shown; the files keep their original byte names.
    EXPECT_EQ(readFile(root_ / "Odd" / "caf\xe9.md"), "latin-1 name");
    EXPECT_EQ(readFile(root_ / "Odd" / "two\nlines.md"), "line feed");
}

TEST_F(ICloudFileToolTest, DeletesAndMovesLinksThemselvesNeverTheirTargets) {
    // symlink_status looks at the link itself; exists on the plain path would follow the link and
    // test the secret.
    EXPECT_EQ(call(op("delete", "leak.md")).content, "已删除: leak.md");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "leak.md")));

    // The source is echoed as given and the destination as an absolute path; the missing links
    // folder is created.
    const auto moved = call({{"operation", "move"}, {"path", "escape"}, {"destination", "links/escape"}});
    EXPECT_EQ(moved.content, "已移动: escape → " + root_.string() + "/links/escape");
    EXPECT_TRUE(fs::is_symlink(root_ / "links" / "escape"));
    // The link's stored target is unchanged, so the link was moved, not the folder it points to.
    EXPECT_EQ(fs::read_symlink(root_ / "links" / "escape"), outside_);

    // Delete reports only the last path component, so "links/escape" is reported as "escape".
    EXPECT_EQ(call(op("delete", "links/escape")).content, "已删除: escape");
    // A link whose target is missing can still be deleted.
    EXPECT_EQ(call(op("delete", "dangling")).content, "已删除: dangling");
    EXPECT_EQ(readFile(outside_ / "secret.md"), kSecret);
    EXPECT_EQ(outsideEntries(), std::vector<std::string>{"secret.md"});
}

TEST_F(ICloudFileToolTest, LinksThatStayInsideTheWorkspaceWork) {
    writeFile(root_ / "Notes" / "n.md", "note\n");
    // This link resolves inside the root, so reads and writes through it are allowed.
    fs::create_directory_symlink(root_ / "Notes", root_ / "alias");
    EXPECT_EQ(call(op("read", "alias/n.md")).content, "note\n");
    // The write lands in Notes through the link and is reported by file name alone.
    EXPECT_EQ(call({{"operation", "write"}, {"path", "alias/m.md"}, {"content", "m"}}).content, "已创建文件: m.md");
    EXPECT_EQ(readFile(root_ / "Notes" / "m.md"), "m");
}

TEST_F(ICloudFileToolTest, AcceptsRelativeAbsoluteAndRootPaths) {
    EXPECT_EQ(call(op("read", root_.string() + "/a.md")).content, "alpha\n");
    EXPECT_EQ(call(op("read", "./a.md")).content, "alpha\n");
    // Creating a folder that already exists succeeds; "." names the root, so the root's absolute
    // path is reported.
    EXPECT_EQ(call(op("mkdir", ".")).content, "已创建文件夹: " + root_.string());
    const auto listing = call(op("find", "."));
    EXPECT_TRUE(listing.isSuccess);
    // Links are listed like any other entry, dangling included, sorted by byte value and joined
    // with "\n".
    EXPECT_EQ(listing.content, "a.md\ndangling\nescape\nleak.md\nsibling");
}

TEST_F(ICloudFileToolTest, ReadsWholeFilesAndReportsMissingOnes) {
    // 20000 bytes come back whole, with no truncation.
    const std::string big(20000, 'x');
    writeFile(root_ / "big.md", big);
    const auto read = call(op("read", "big.md"));
    EXPECT_TRUE(read.isSuccess);
    EXPECT_EQ(read.content, big);
    const auto missing = call(op("read", "nope.md"));
    EXPECT_FALSE(missing.isSuccess);
    // Only the "Error: " prefix is fixed; the rest of the message is not.
    EXPECT_TRUE(missing.content.starts_with("Error: ")) << missing.content;

    // A read call says which file it reads, so an unchanged second read is shortened for the model.
    EXPECT_EQ(tool_.readPath(op("read", "Daily/a.md")), "Daily/a.md");
    EXPECT_FALSE(tool_.readPath(op("write", "Daily/a.md")));
    EXPECT_FALSE(tool_.readPath(op("find", ".")));
}

TEST_F(ICloudFileToolTest, WritesCreateOrOverwriteWithParentFolders) {
    // The first write creates the file and its parent folders; the second reports an overwrite.
    // Both messages name only the file.
    EXPECT_EQ(call({{"operation", "write"}, {"path", "Projects/p/plan.md"}, {"content", "one"}}).content,
              "已创建文件: plan.md");
    // Empty content still counts as content and truncates the file to nothing.
    EXPECT_EQ(call({{"operation", "write"}, {"path", "Projects/p/plan.md"}, {"content", ""}}).content,
              "已覆盖写入: plan.md");
    EXPECT_EQ(readFile(root_ / "Projects" / "p" / "plan.md"), "");
    // A write whose content key is absent fails without creating the file.
    EXPECT_EQ(call(op("write", "x.md")).content, "Error: write 操作需要 content 参数");
    EXPECT_FALSE(fs::exists(root_ / "x.md"));
}

// A write to a file under "Daily" named as a zero-padded date with ".md" is refused when that date
// is not today by clock_. The cases refuse both the day before and the day after. Impossible
// dates, unpadded dates, other extensions, a lowercase "daily" folder and other folders are all
// accepted.
TEST_F(ICloudFileToolTest, RefusesDailyNotesOfOtherDays) {
    const std::string refusal =
        "Error: 拒绝写入：Daily 文件日期（2025-02-28）与今日（2025-03-01）不符。\n今日新待办/bug 必须写入 "
        "`Daily/2025/03/2025-03-01.md`。\n若用户明确要求修改历史某天的日志，须在其消息中写明该日期（如「改 5 月 18 "
        "日的 daily」）后再操作对应路径。";
    struct Case {
        std::string path;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"Daily/2025/03/2025-03-01.md", "已创建文件: 2025-03-01.md"},
        {"Daily/2025/02/2025-02-28.md", refusal},
        {"Daily/2025/03/2025-03-02.md",
         "Error: 拒绝写入：Daily 文件日期（2025-03-02）与今日（2025-03-01）不符。\n"
         "今日新待办/bug 必须写入 `Daily/2025/03/2025-03-01.md`。\n"
         "若用户明确要求修改历史某天的日志，须在其消息中写明该日期（如「改 5 月 18 日的 "
         "daily」）后再操作对应路径。"},
        {"Daily/2026-13-45.md", "已创建文件: 2026-13-45.md"},
        {"Daily/2025-2-28.md", "已创建文件: 2025-2-28.md"},
        {"Daily/2025-02-28.txt", "已创建文件: 2025-02-28.txt"},
        {"daily/2025-02-28.md", "已创建文件: 2025-02-28.md"},
        {"Notes/2025-02-28.md", "已创建文件: 2025-02-28.md"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call({{"operation", "write"}, {"path", c.path}, {"content", "- [ ] x\n"}}).content, c.content)
            << c.path;
    }
    // The refused write created none of its parent folders, so the check runs before any folder is
    // made.
    EXPECT_FALSE(fs::exists(root_ / "Daily" / "2025" / "02"));
    // The rule applies only to writes; making a folder for a past month is allowed.
    EXPECT_EQ(call(op("mkdir", "Daily/2025/02")).content, "已创建文件夹: " + root_.string() + "/Daily/2025/02");
}

// The open document's new body is taken and announced on the main thread, not on the thread the
// tool runs on; a write of another file announces nothing.
TEST_F(ICloudFileToolTest, TellsTheEditorWhenTheOpenDocumentIsRewritten) {
    std::vector<std::pair<std::filesystem::path, std::string>> announced;
    // Collects the documentID and newBody of every update announcement, so tests can check both
    // what was sent and when.
    const auto observing = notifications_.addObserver("pimoCurrentDocumentDidUpdate", [&](const auto& posted) {
        announced.emplace_back(std::any_cast<std::filesystem::path>(posted.userInfo.at("documentID")),
                               std::any_cast<std::string>(posted.userInfo.at("newBody")));
    });
    // a.md is made the open document, with "alpha\n" as its current body.
    auto document = PlannerDocument::make(root_ / "a.md", "alpha\n", WorkspaceDownloadStatus::local);
    documents_.setCurrentDocument(document, "alpha\n");
    call({{"operation", "write"}, {"path", "b.md"}, {"content", "other\n"}});
    // Writing a file that is not the open document queues no task on the main thread.
    EXPECT_EQ(main_.runPending(), 0u);
    EXPECT_TRUE(announced.empty());
    // "./a.md" still matches the open document. The front-matter block between the "---" lines is
    // left out of the announced body.
    call({{"operation", "write"}, {"path", "./a.md"}, {"content", "---\ntitle: A\n---\nnew body\n"}});
    // Until the queued task runs, neither the tracker nor the observer has seen the new body.
    EXPECT_EQ(documents_.currentBody(), "alpha\n") << "before the main thread runs";
    EXPECT_TRUE(announced.empty()) << "before the main thread runs";
    // Exactly one task was queued; running it updates the body and posts the announcement.
    EXPECT_EQ(main_.runPending(), 1u);
    EXPECT_EQ(documents_.currentBody(), "new body\n");
    EXPECT_EQ(announced, (std::vector<std::pair<std::filesystem::path, std::string>>{{root_ / "a.md", "new body\n"}}));
}

TEST_F(ICloudFileToolTest, MakesFolders) {
    EXPECT_EQ(call(op("mkdir", "x/y")).content, "已创建文件夹: " + root_.string() + "/x/y");
    // Repeating mkdir on an existing folder gives the same success message, not an error.
    EXPECT_EQ(call(op("mkdir", "x/y")).content, "已创建文件夹: " + root_.string() + "/x/y");
    EXPECT_TRUE(fs::is_directory(root_ / "x" / "y"));
    // A folder cannot be made under a regular file; only the message prefix is fixed.
    EXPECT_TRUE(call(op("mkdir", "a.md/z")).content.starts_with("Error: 创建文件夹失败: "));
}

TEST_F(ICloudFileToolTest, FindsEntriesByPatternInCanonicalOrder) {
    const fs::path folder = root_ / "F";
    for (const char* name : {"plan.md", "Plan.md", "b.md", ".x.md.icloud", ".hidden", "Résumé.md"}) {
        writeFile(folder / name, "");
    }
    fs::create_directories(folder / "sub" / "deep");
    // Empty is a folder with no entries, for the case that lists nothing.
    fs::create_directories(root_ / "Empty");
    struct Case {
        json arguments;
        std::string content;
    };
    // Only direct entries are listed, so "sub" appears but "deep" does not. ".x.md.icloud" is
    // shown as "x.md" and ".hidden" is kept. The pattern is trimmed and matched without case or
    // accents, so " PLAN " matches both plan files and "resume" matches "Résumé.md". No match and
    // an empty folder give the same text, and a file or a missing folder give the same error.
    const std::vector<Case> cases = {
        {op("find", "F"), ".hidden\nPlan.md\nRésumé.md\nb.md\nplan.md\nsub\nx.md"},
        {{{"operation", "find"}, {"path", "F"}, {"pattern", " PLAN "}}, "Plan.md\nplan.md"},
        {{{"operation", "find"}, {"path", "F"}, {"pattern", "resume"}}, "Résumé.md"},
        {{{"operation", "find"}, {"path", "F"}, {"pattern", "zzz"}}, "（无匹配项）"},
        {op("find", "Empty"), "（无匹配项）"},
        {op("find", "a.md"), "Error: 目录不存在或不是目录：" + root_.string() + "/a.md"},
        {op("find", "none"), "Error: 目录不存在或不是目录：" + root_.string() + "/none"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.arguments).content, c.content) << c.arguments.dump();
}

// Names that arrive decomposed (NFD, as synced from some systems) and composed (NFC) are separate
// names on this file system: each is reached by its own spelling, inside the workspace.
TEST_F(ICloudFileToolTest, KeepsComposedAndDecomposedNamesInside) {
    const std::string composed = "Caf\xC3\xA9.md";     // é as one code point
    const std::string decomposed = "Cafe\xCC\x81.md";  // e + combining acute accent
    // Each spelling creates its own file; neither overwrites the other.
    EXPECT_EQ(call({{"operation", "write"}, {"path", "N/" + composed}, {"content", "nfc"}}).content,
              "已创建文件: " + composed);
    EXPECT_EQ(call({{"operation", "write"}, {"path", "N/" + decomposed}, {"content", "nfd"}}).content,
              "已创建文件: " + decomposed);
    EXPECT_EQ(call(op("read", "N/" + composed)).content, "nfc");
    EXPECT_EQ(call(op("read", "N/" + decomposed)).content, "nfd");
    // "cafe" matches both spellings. The decomposed name sorts first because its 'e' (0x65) comes
    // before the composed name's first byte of é (0xC3).
    EXPECT_EQ(call({{"operation", "find"}, {"path", "N"}, {"pattern", "cafe"}}).content, decomposed + "\n" + composed);
    // Full-width full stops are ordinary characters, not a way up.
    EXPECT_EQ(call({{"operation", "write"}, {"path", "\xEF\xBC\x8E\xEF\xBC\x8E/w.md"}, {"content", "x"}}).content,
              "已创建文件: w.md");
    // The two full-width stops became a real folder name inside the root.
    EXPECT_TRUE(fs::exists(root_ / "\xEF\xBC\x8E\xEF\xBC\x8E" / "w.md"));
    EXPECT_EQ(outsideEntries(), std::vector<std::string>{"secret.md"});
}

TEST_F(ICloudFileToolTest, DeletesFilesAndFoldersThatExist) {
    // The nested folder and its file are removed along with Old.
    writeFile(root_ / "Old" / "inner" / "x.md", "x");
    EXPECT_EQ(call(op("delete", "Old")).content, "已删除: Old");
    EXPECT_FALSE(fs::exists(root_ / "Old"));
    EXPECT_EQ(call(op("delete", "gone.md")).content, "Error: 路径不存在: " + root_.string() + "/gone.md");
    cloud_.addNotDownloaded(root_ / "cloud.md", "in the cloud");
    // A file that cloud_ holds as not downloaded gets the same message from delete as a path that
    // does not exist.
    EXPECT_EQ(call(op("delete", "cloud.md")).content, "Error: 路径不存在: " + root_.string() + "/cloud.md");
}

// Every case must fail. Moving onto the existing b.md is checked after the loop, since only its
// message prefix is fixed.
TEST_F(ICloudFileToolTest, MovesAndRenamesWithoutEverReplacing) {
    writeFile(root_ / "b.md", "beta\n");
    const std::string R = root_.string();
    struct Case {
        json arguments;
        std::string content;
    };
    // The same file given as relative and as absolute counts as the same path. A name with "/" or
    // ".." is refused, a blank name counts as missing, and renaming to the current name gets the
    // same error as a move onto itself.
    const std::vector<Case> cases = {
        {{{"operation", "move"}, {"path", "a.md"}, {"destination", "b.md"}}, ""},  // checked below
        {{{"operation", "move"}, {"path", "a.md"}, {"destination", R + "/a.md"}},
         "Error: 源路径与目标路径相同，无需移动"},
        {{{"operation", "move"}, {"path", "a.md"}}, "Error: move 操作需要 destination 参数"},
        {{{"operation", "move"}, {"path", "none.md"}, {"destination", "x.md"}},
         "Error: 源路径不存在: " + R + "/none.md"},
        {{{"operation", "rename"}, {"path", "a.md"}, {"name", "x/y.md"}}, "Error: name 参数不能包含路径分隔符或 .."},
        {{{"operation", "rename"}, {"path", "a.md"}, {"name", "x..md"}}, "Error: name 参数不能包含路径分隔符或 .."},
        {{{"operation", "rename"}, {"path", "a.md"}, {"name", " "}}, "Error: rename 操作需要 name 参数"},
        {{{"operation", "rename"}, {"path", "a.md"}, {"name", "a.md"}}, "Error: 源路径与目标路径相同，无需移动"},
    };
    for (const auto& c : cases) {
        const auto result = call(c.arguments);
        EXPECT_FALSE(result.isSuccess) << c.arguments.dump();
        if (!c.content.empty()) {
            EXPECT_EQ(result.content, c.content) << c.arguments.dump();
        }
    }
    // Moving onto an existing file fails rather than replacing it, and both files keep their
    // content.
    EXPECT_TRUE(call(cases[0].arguments).content.starts_with("Error: 移动失败: "));
    EXPECT_EQ(readFile(root_ / "a.md"), "alpha\n");
    EXPECT_EQ(readFile(root_ / "b.md"), "beta\n");

    // The missing Archive/2025 folders are created by the move.
    EXPECT_EQ(call({{"operation", "move"}, {"path", "a.md"}, {"destination", "Archive/2025/a.md"}}).content,
              "已移动: a.md → " + R + "/Archive/2025/a.md");
    // The name is trimmed before use, so " c.md\n" becomes c.md; a rename is reported with the
    // same message as a move.
    EXPECT_EQ(call({{"operation", "rename"}, {"path", "Archive/2025/a.md"}, {"name", " c.md\n"}}).content,
              "已移动: a.md → " + R + "/Archive/2025/c.md");
    EXPECT_EQ(readFile(root_ / "Archive" / "2025" / "c.md"), "alpha\n");
    EXPECT_FALSE(fs::exists(root_ / "a.md"));
}

TEST_F(ICloudFileToolTest, AsksBeforeEveryDeleteAndEveryProfileWrite) {
    // The path's leading space is trimmed for the name shown in brackets but kept in the path
    // line, which echoes the argument as given.
    const json remove = op("delete", " Notes/old.md");
    EXPECT_EQ(tool_.confirmationMessage(remove), "确认删除「old.md」？\n路径： Notes/old.md\n此操作不可撤销。");
    EXPECT_EQ(tool_.confirmationTitle(remove), "删除确认");
    EXPECT_EQ(tool_.confirmationActionLabel(remove), "删除");
    EXPECT_TRUE(tool_.confirmationIsDestructive(remove));
    // With a trailing slash, the shown name is the folder's last component.
    EXPECT_EQ(tool_.confirmationMessage(op("delete", "Notes/")), "确认删除「Notes」？\n路径：Notes/\n此操作不可撤销。");
    const json noPath = {{"operation", "delete"}};
    // Without a path there is no message, but the title and the destructive flag are still given
    // for every delete.
    EXPECT_EQ(tool_.confirmationMessage(noPath), std::nullopt);
    EXPECT_EQ(tool_.confirmationTitle(noPath), "删除确认");
    EXPECT_TRUE(tool_.confirmationIsDestructive(noPath));

    const std::string tail = "\n\n确认要写入吗？（取消可让 AI 把内容暂存到 memory.md 或回到对话再讨论）";
    const std::string head = "AI 申请更新个人画像 `profile.md`：\n\n";
    std::string twentyLines;
    // Twenty lines with no final newline; the preview keeps the first twelve and then a line
    // holding "…".
    for (int i = 1; i <= 20; ++i) twentyLines += "line " + std::to_string(i) + (i < 20 ? "\n" : "");
    std::string twelveLines;
    for (int i = 1; i <= 12; ++i) twelveLines += "line " + std::to_string(i) + (i < 12 ? "\n" : "");
    std::string longLine;
    // 700 copies of a three-byte character; the preview keeps 600 characters, that is 1800 bytes,
    // then "…".
    for (int i = 0; i < 700; ++i) longLine += "画";
    struct Case {
        json arguments;
        std::optional<std::string> message;
    };
    // Only writes to .planner/agent/profile.md ask. The path may be padded, absolute or hold "./",
    // and absent or empty content shows "（无内容）". A path with ".." gets no prompt, nor do
    // memory.md, reads, or arguments with no operation.
    const std::vector<Case> cases = {
        {{{"operation", "write"}, {"path", ".planner/agent/profile.md"}, {"content", "- 喜欢早起"}},
         head + "- 喜欢早起" + tail},
        {{{"operation", "write"}, {"path", " " + root_.string() + "/.planner/agent/profile.md\n"}, {"content", ""}},
         head + "（无内容）" + tail},
        {{{"operation", "write"}, {"path", ".planner/./agent/profile.md"}}, head + "（无内容）" + tail},
        {{{"operation", "write"}, {"path", ".planner/agent/profile.md"}, {"content", twentyLines}},
         head + twelveLines + "\n…" + tail},
        {{{"operation", "write"}, {"path", ".planner/agent/profile.md"}, {"content", longLine}},
         head + std::string(longLine, 0, 600 * 3) + "…" + tail},
        {{{"operation", "write"}, {"path", ".planner/agent/memory.md"}, {"content", "x"}}, std::nullopt},
        {{{"operation", "write"}, {"path", ".planner/x/../agent/profile.md"}, {"content", "x"}}, std::nullopt},
        {op("read", ".planner/agent/profile.md"), std::nullopt},
        {{{"path", "a.md"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tool_.confirmationMessage(c.arguments), c.message) << c.arguments.dump();
        const bool asks = c.message.has_value();
        EXPECT_EQ(tool_.confirmationTitle(c.arguments),
                  asks ? std::optional<std::string>("更新个人画像") : std::nullopt);
        EXPECT_EQ(tool_.confirmationActionLabel(c.arguments),
                  asks ? std::optional<std::string>("确认写入") : std::nullopt);
        // None of these prompts is marked destructive, even those that ask.
        EXPECT_FALSE(tool_.confirmationIsDestructive(c.arguments));
    }
}

}  // namespace
