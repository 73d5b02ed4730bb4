/*
 * Tests CopyFileTool, which copies a file or folder inside the workspace root into a target folder
 * and names the copy from an optional template. The checks cover its description and parameter
 * schema, template rendering and copies of files, folders and relative symlinks. They also cover
 * argument and path errors, workspace bounds, sparse files, byte and item limits, stop requests,
 * deep trees under a low descriptor limit, and a race with another creator. Relative arguments
 * resolve against the DevTaskWorkspace root, and results are compared with the fixture's success
 * and failure helpers. Failing copies are expected to leave no partial output.
 */
#include "app/automation/devtasks/CopyFileTool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>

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
// The tool's default limits; the last limit case uses their byte maximum.
constexpr corvane::CopyLimits kLimits = CopyFileTool::kLimits;

class CopyFileToolTest : public testing::DevTaskWorkspace {
protected:
    // The fixture's tool takes the default limits, with the root and clock from DevTaskWorkspace.
    CopyFileTool tool_{"copy_file", "拷贝文件", root_.string(), clock_};
    fs::path build_ = root_ / "build";
    fs::path releases_ = root_ / "发布" / "2025";

    CopyFileToolTest() {
        writeFile(build_ / "App.ipa", "ipa bytes\n");
        writeFile(build_ / "symbols" / "a.dSYM", "symbols");
        // A relative link, so the folder copy can be checked to keep it a link with the same
        // target.
        fs::create_symlink("a.dSYM", build_ / "symbols" / "link");
    }

    // Runs with an empty stop token, so no call made through this helper is ever stopped.
    ToolResult copy(json arguments) { return tool_.execute(arguments, {}); }
};

TEST_F(CopyFileToolTest, DescribesItselfAndNeverAsks) {
    EXPECT_EQ(tool_.name(), "copy_file");
    EXPECT_EQ(tool_.displayName(), "拷贝文件");
    EXPECT_EQ(tool_.description(),
              "将 src 拷贝到 dest_dir 下。可选 name_template 控制目标文件名，支持占位符：\n"
              "  {ts}        → yyyyMMdd_HHmmss\n"
              "  {title}     → title 参数（已做文件名安全化）\n"
              "  {src_name}  → 源文件名（含扩展名）\n"
              "若 dest_dir 不存在会自动创建。目标已存在视为失败。");
    EXPECT_EQ(tool_.parameters().toJson(), json::parse(R"({
        "type": "object",
        "required": ["src", "dest_dir"],
        "properties": {
            "src": {"type": "string", "description": "源文件/目录绝对路径"},
            "dest_dir": {"type": "string", "description": "目标目录绝对路径"},
            "name_template": {"type": "string", "description": "目标文件名模板，缺省使用源文件名"},
            "title": {"type": "string", "description": "供 {title} 占位符替换"}
        }
    })"));
    const json arguments{{"src", "a"}, {"dest_dir", "b"}};
    // Every confirmation hook returns nothing, so the tool runs without asking.
    EXPECT_EQ(tool_.confirmationMessage(arguments), std::nullopt);
    EXPECT_EQ(tool_.confirmationTitle(arguments), std::nullopt);
    EXPECT_EQ(tool_.confirmationActionLabel(arguments), std::nullopt);
    EXPECT_FALSE(tool_.confirmationIsDestructive(arguments));
}

// {ts} renders the fixture's fixed time. In the title, spaces, '/' and '.' become '_', and the
// emoji with its modifier becomes a single '_'. Titles are cut to 60 characters, while unknown or
// unclosed placeholders stay literal.
TEST_F(CopyFileToolTest, RendersTargetNamesFromTemplates) {
    const struct {
        std::string nameTemplate;
        std::string title;
        std::string name;
    } cases[] = {
        {"{ts}_{title}.ipa", "发布 2.0/beta", "20250301_093005_发布_2_0_beta.ipa"},
        {"{src_name}.bak", "", "App.ipa.bak"},
        {"{title}-{src_name}-{title}", "a_b-c", "a_b-c-App.ipa-a_b-c"},
        {"{title}x", "", "x"},
        {"{title}", "👍🏽é Ⅻ½", "_é_Ⅻ½"},
        {"{title}", std::string(70, 'a'), std::string(60, 'a')},
        {"{title}", std::string(70, '.'), std::string(60, '_')},
        {"{ts}{ts}", "", "20250301_09300520250301_093005"},
        {"{TS}{title", "t", "{TS}{title"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderCopyFileName(c.nameTemplate, "App.ipa", c.title, testing::kDevTaskNow), c.name)
            << c.nameTemplate << " " << c.title;
    }
}

TEST_F(CopyFileToolTest, CopiesFilesAndFoldersUnderTheirNameOrATemplate) {
    const std::string target = (releases_ / "20250301_093005_发布_2_0_beta.ipa").string();
    // The source and template are trimmed and the trailing slash on dest_dir is accepted; absolute
    // paths inside the root work like relative ones.
    EXPECT_EQ(copy({{"src", " " + (build_ / "App.ipa").string() + "\n"},
                    {"dest_dir", releases_.string() + "/"},
                    {"name_template", "  {ts}_{title}.ipa "},
                    {"title", "发布 2.0/beta"}}),
              success(target));
    EXPECT_EQ(readFile(target), "ipa bytes\n");

    EXPECT_EQ(copy({{"src", "build/App.ipa"}, {"dest_dir", "发布/2025"}, {"name_template", " \t"}}),
              success((releases_ / "App.ipa").string()))
        << "a blank template counts as none";
    // A template and title that are not strings count as absent, so the name falls back to
    // App.ipa, which the previous call already made.
    EXPECT_EQ(copy({{"src", "build/App.ipa"}, {"dest_dir", "发布/2025"}, {"name_template", 5}, {"title", 3}}),
              failure("目标已存在，避免覆盖：" + (releases_ / "App.ipa").string()));

    // With no title, {title} renders empty, giving "symbols-"; the folder's file and link are
    // copied inside it.
    EXPECT_EQ(copy({{"src", "build/symbols"}, {"dest_dir", "发布/2025"}, {"name_template", "{src_name}-{title}"}}),
              success((releases_ / "symbols-").string()));
    EXPECT_EQ(readFile(releases_ / "symbols-" / "a.dSYM"), "symbols");
    EXPECT_EQ(fs::read_symlink(releases_ / "symbols-" / "link"), "a.dSYM");
    EXPECT_EQ(readFile(build_ / "App.ipa"), "ipa bytes\n") << "the source stays";
}

// ".." is a parent step only as a whole component; inside a name it is part of the name.
TEST_F(CopyFileToolTest, TwoDotsInsideANameAreAName) {
    writeFile(root_ / "release..notes.md", "notes");
    EXPECT_EQ(copy({{"src", "release..notes.md"}, {"dest_dir", "v1..2"}, {"name_template", "{src_name}..bak"}}),
              success((root_ / "v1..2" / "release..notes.md..bak").string()));
    EXPECT_EQ(readFile(root_ / "v1..2" / "release..notes.md..bak"), "notes");
    // Here ".." is a whole path component, so the destination is refused before anything is made.
    EXPECT_EQ(copy({{"src", "release..notes.md"}, {"dest_dir", "v1../.."}}), failure("非法路径（不允许 ..）：v1../.."));
}

TEST_F(CopyFileToolTest, RefusesBadArgumentsAndNamesThatLeaveTheTargetFolder) {
    writeFile(releases_ / "App.ipa", "older release");
    writeFile(root_ / "dest.md", "a file");
    // A FIFO cannot be copied and produces the "Operation not supported" case below.
    ASSERT_EQ(::mkfifo((build_ / "pipe").c_str(), 0600), 0);
    const std::string src = (build_ / "App.ipa").string();
    const struct {
        json arguments;
        std::string error;
    } cases[] = {
        {json::object(), "缺少参数: src"},
        {{{"src", " \n"}, {"dest_dir", "x"}}, "缺少参数: src"},
        {{{"src", src}}, "缺少参数: dest_dir"},
        {{{"src", src}, {"dest_dir", false}}, "缺少参数: dest_dir"},
        {{{"src", " build/缺失.ipa"}, {"dest_dir", "新目录"}}, "src 不存在：build/缺失.ipa"},
        {{{"src", src}, {"dest_dir", "新目录"}, {"name_template", "子目录/{src_name}"}},
         "拷贝失败：目标文件名不能包含“/”，也不能是“..”（子目录/App.ipa），只能拷贝到 dest_dir 之下"},
        {{{"src", src}, {"dest_dir", "模板目录"}, {"name_template", ".."}},
         "拷贝失败：目标文件名不能包含“/”，也不能是“..”（..），只能拷贝到 dest_dir 之下"},
        {{{"src", src}, {"dest_dir", "dest.md/sub"}}, "创建目标目录失败：“sub”的路径中有一项不是文件夹。"},
        {{{"src", src}, {"dest_dir", releases_.string()}}, "目标已存在，避免覆盖：" + (releases_ / "App.ipa").string()},
        {{{"src", "build"}, {"dest_dir", "build/symbols"}}, "拷贝失败：不能把文件夹拷贝到它自己里面"},
        {{{"src", "build/pipe"}, {"dest_dir", "新目录"}}, "拷贝失败：无法访问“pipe”：Operation not supported"},
    };
    // Each refusal leaves its earlier state: the older release is not overwritten, and no copy of
    // the folder inside itself, of the pipe or of a template subfolder appears.
    for (const auto& c : cases) EXPECT_EQ(copy(c.arguments), failure(c.error)) << c.arguments.dump();
    EXPECT_EQ(readFile(releases_ / "App.ipa"), "older release");
    EXPECT_FALSE(fs::exists(build_ / "symbols" / "build"));
    EXPECT_FALSE(fs::exists(root_ / "新目录" / "pipe"));
    EXPECT_FALSE(fs::exists(root_ / "新目录" / "子目录"));
    EXPECT_TRUE(fs::is_directory(root_ / "模板目录")) << "the target folder is made before the name is checked";
}

TEST_F(CopyFileToolTest, NeverReachesOutsideTheWorkspace) {
    const std::string src = (build_ / "App.ipa").string();
    const std::string secret = (outside_ / "secret.md").string();
    const struct {
        std::string src;
        std::string destDir;
        std::string error;
    } cases[] = {
        {"../Outside/secret.md", "拷贝", "Error: 非法路径（不允许 ..）：../Outside/secret.md"},
        {secret, "拷贝", outOfBounds(secret)},
        {"leak.md", "拷贝", outOfBounds((root_ / "leak.md").string())},
        {"escape", "拷贝", outOfBounds((root_ / "escape").string())},
        {"escape/secret.md", "拷贝", outOfBounds((root_ / "escape/secret.md").string())},
        {src, outside_.string(), outOfBounds(outside_.string())},
        {src, "escape", outOfBounds((root_ / "escape").string())},
        {src, "escape/新目录", outOfBounds((root_ / "escape/新目录").string())},
        {src, "build/../../Outside", "Error: 非法路径（不允许 ..）：build/../../Outside"},
    };
    for (const auto& c : cases) {
        // Only the content is compared, since the out-of-bounds and ".." messages come back as the
        // result's text; both src and dest_dir are checked against the root.
        EXPECT_EQ(copy({{"src", c.src}, {"dest_dir", c.destDir}}).content, c.error) << c.src << " " << c.destDir;
    }
    // No refused case created the destination folder.
    EXPECT_FALSE(fs::exists(root_ / "拷贝"));
    expectOutsideUntouched();
}

// A sparse file stays sparse: only its data is read and written, and its holes, the one at the end
// included, stay holes of the same size.
TEST_F(CopyFileToolTest, KeepsTheHolesOfASparseFile) {
    // A 64 MiB file with three data bytes in the middle: ftruncate extends it, so the end is a
    // hole too.
    constexpr off_t kSize = 64 << 20;
    const fs::path sparse = build_ / "disk.img";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "mid", 3, kSize / 2), 3);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        ::close(fd);
    }
    struct stat source {};
    ASSERT_EQ(::stat(sparse.c_str(), &source), 0);
    // If half the size or more is allocated, this file system did not keep the holes, and the
    // check would mean nothing.
    if (source.st_blocks * 512 >= kSize / 2) GTEST_SKIP() << "the file system here keeps no holes";

    ASSERT_EQ(copy({{"src", "build/disk.img"}, {"dest_dir", "发布"}}), success((root_ / "发布" / "disk.img").string()));
    struct stat copied {};
    ASSERT_EQ(::stat((root_ / "发布" / "disk.img").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_size, kSize);
    // A slack of 8 blocks of 512 bytes (4 KiB) is allowed over the source's allocation; writing
    // the holes out would add about 64 MiB.
    EXPECT_LE(copied.st_blocks, source.st_blocks + 8) << "the holes were written out";
    const std::string bytes = readFile(root_ / "发布" / "disk.img");
    EXPECT_EQ(bytes.substr(kSize / 2 - 1, 5), std::string("\0mid\0", 5));
    // The first non-zero byte sits exactly at the middle, so the leading hole was kept as zeros of
    // the right length.
    EXPECT_EQ(bytes.find_first_not_of('\0'), static_cast<std::size_t>(kSize / 2));
}

// Past its limits, or once the call is stopped, the copy fails with a clear reason and leaves
// nothing of itself behind.
TEST_F(CopyFileToolTest, StopsAtItsLimitsAndWhenStoppedAndRemovesThePartialCopy) {
    writeFile(build_ / "symbols" / "more" / "b.dSYM", "more symbols");
    // No data to copy: a stop is seen between the items, not only between blocks of data.
    writeFile(build_ / "empty" / "a.txt", "");
    writeFile(build_ / "empty" / "sub" / "b.txt", "");
    fs::create_directory(build_ / "empty" / "folder");
    fs::create_symlink("a.txt", build_ / "empty" / "link");
    // Builds a tool with the given limits, the first being the byte maximum and the second the
    // count of files and folders.
    const auto copyWith = [&](corvane::CopyLimits limits, const std::string& src, std::stop_token stop = {}) {
        CopyFileTool tool("copy_file", "拷贝文件", root_.string(), clock_, limits);
        return tool.execute({{"src", src}, {"dest_dir", "发布"}}, std::move(stop));
    };
    std::stop_source stopped;
    stopped.request_stop();
    const struct {
        corvane::CopyLimits limits;
        std::string src;
        std::stop_token stop;
        std::string error;
    } cases[] = {
        {{9, 100}, "build/App.ipa", {}, "拷贝失败：内容超过单次拷贝上限 9 字节，未完成的副本已删除"},
        {{18, 100}, "build/symbols", {}, "拷贝失败：内容超过单次拷贝上限 18 字节，未完成的副本已删除"},
        {{3 << 20, 100}, "build/symbols", stopped.get_token(), "拷贝失败：已停止，未完成的副本已删除"},
        {{1 << 20, 4}, "build/symbols", {}, "拷贝失败：文件和文件夹超过单次拷贝上限 4 个，未完成的副本已删除"},
        {{}, "build/App.ipa", stopped.get_token(), "拷贝失败：已停止，未完成的副本已删除"},
        {{}, "build/symbols", stopped.get_token(), "拷贝失败：已停止，未完成的副本已删除"},
        {{}, "build/empty", stopped.get_token(), "拷贝失败：已停止，未完成的副本已删除"},
    };
    // Worked limits: App.ipa is 10 bytes, over 9. symbols holds 7 + 12 = 19 bytes, over 18, in 5
    // items (itself, a.dSYM, link, more, b.dSYM), over 4. The stop token is already stopped before
    // the call.
    for (const auto& c : cases) {
        EXPECT_EQ(copyWith(c.limits, c.src, c.stop), failure(c.error)) << c.src;
        // The destination folder itself remains, but each failed copy leaves it empty.
        EXPECT_TRUE(fs::is_empty(root_ / "发布")) << c.src;
    }
    EXPECT_EQ(copyWith({19, 5}, "build/symbols"), success((root_ / "发布" / "symbols").string()))
        << "exactly at the limits";
    // A single file counts as one item, so an item limit of 1 is enough.
    EXPECT_EQ(copyWith({kLimits.maximumBytes, 1}, "build/App.ipa"), success((root_ / "发布" / "App.ipa").string()));
}

// A tree far deeper than the descriptors the process may hold is copied, and removed again when
// the copy fails at its bottom.
TEST_F(CopyFileToolTest, CopiesATreeDeeperThanTheOpenDescriptorLimit) {
    constexpr int kDepth = 300;
    fs::path deepest = build_ / "deep";
    for (int level = 0; level < kDepth; ++level) deepest /= "d";
    writeFile(deepest / "bottom.txt", "bottom");

    // Counts the descriptors already open, so the lowered limit leaves only 32 more, far fewer
    // than the 300 nested levels.
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd")) ++open;
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit lowered = saved;
    lowered.rlim_cur = open + 32;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const auto copied = copy({{"src", "build/deep"}, {"dest_dir", "发布"}});
    // An item limit of 301 fails only at the bottom: deep, the 300 nested folders and bottom.txt
    // make 302 items.
    CopyFileTool limited("copy_file", "拷贝文件", root_.string(), clock_, {1 << 20, kDepth + 1});
    const auto refused = limited.execute({{"src", "build/deep"}, {"dest_dir", "归档"}}, {});
    ::setrlimit(RLIMIT_NOFILE, &saved);

    // The deep copy succeeds even though it ran under the lowered descriptor limit.
    EXPECT_EQ(copied, success((root_ / "发布" / "deep").string()));
    EXPECT_EQ(readFile(root_ / "发布" / fs::relative(deepest / "bottom.txt", build_)), "bottom");
    EXPECT_EQ(refused, failure("拷贝失败：文件和文件夹超过单次拷贝上限 301 个，未完成的副本已删除"));
    // The refused copy is removed entirely, even though it failed at the deepest level.
    EXPECT_TRUE(fs::is_empty(root_ / "归档"));
}

// Another writer creates the target at the same moment as the copy: whichever comes first keeps
// it, and the other never replaces it.
TEST_F(CopyFileToolTest, NeverReplacesATargetMadeAtTheSameTime) {
    const fs::path target = releases_ / "App.ipa";
    fs::create_directories(releases_);
    // Many rounds let both orders happen: sometimes the copy creates the target first, sometimes
    // the racer does.
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> go{false};
        bool racerCreated = false;
        std::thread racer([&] {
            // A busy wait, so the racer starts as close as possible to the copy.
            while (!go.load()) {
            }
            // O_EXCL makes the racer give up if the copy already created the target.
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) return;
            racerCreated = ::write(fd, "racer", 5) == 5;
            ::close(fd);
        });
        go = true;
        const ToolResult result = copy({{"src", "build/App.ipa"}, {"dest_dir", "发布/2025"}});
        racer.join();
        // Exactly one side must win, and the file must hold only that side's bytes.
        if (result.isSuccess) {
            EXPECT_FALSE(racerCreated);
            EXPECT_EQ(readFile(target), "ipa bytes\n");
        } else {
            EXPECT_EQ(result, failure("目标已存在，避免覆盖：" + target.string()));
            EXPECT_TRUE(racerCreated);
            EXPECT_EQ(readFile(target), "racer");
        }
        fs::remove(target);
    }
}

}  // namespace
}  // namespace pimo
