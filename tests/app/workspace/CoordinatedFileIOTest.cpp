/*
 * Tests CoordinatedFileIO's reads, writes, appends, deletes and moves inside a ConfinedRoot over a
 * temporary directory, with a FakeCloudStatusProvider deciding which files are cloud items and
 * whether they are downloaded. Every call goes through the root, so links leading out of the
 * workspace are refused, and iCloud placeholder names map to their real files. Failures are
 * checked by their localized descriptions, compared verbatim. Reads that wait for a download run
 * on a second thread while the test completes the download or requests a stop. The fixture's
 * injected uptime clock lets the download throttle tests advance time by hand, and
 * DownloadRequestThrottle and the placeholder name mapping are also tested on their own.
 */
#include "app/workspace/CoordinatedFileIO.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/workspace/DownloadRequestThrottle.h"
#include "app/workspace/ICloudPlaceholder.h"
#include "tests/support/AccessProbe.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/platform/FakeCloudStatusProvider.h"

using namespace pimo;
using namespace std::chrono_literals;
using pimo::testing::AccessProbe;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;
using platform::CloudItemValues;
using platform::UbiquitousItemDownloadingStatus;

namespace {

// uptime_ is declared before io_ because io_'s clock lambda reads it through this on every call,
// so adding to uptime_ moves the throttle's time.
class CoordinatedFileIOTest : public ::testing::Test {
protected:
    TemporaryDirectory dir_;
    platform::FakeCloudStatusProvider cloud_;
    platform::FileCoordinator coordinator_;
    double uptime_ = 1000;
    CoordinatedFileIO io_{cloud_, coordinator_, [this] { return uptime_; }};
    // Opened after dir_ is constructed, since members are built in declaration order.
    corvane::ConfinedRoot root_ = corvane::ConfinedRoot::open(dir_.path());
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Only a last component of the form ".<name>.icloud" with a non-empty name maps, losing the
// leading dot and the suffix: "..x.icloud" gives ".x", while "x.icloud", ".icloud", "..icloud" and
// a placeholder in the middle of the path stay as they are.
TEST(ICloudPlaceholderTest, MapsOnlyPlaceholderNames) {
    struct Case {
        const char* url;
        const char* resolved;
    };
    const Case cases[] = {
        {"/w/.report.md.icloud", "/w/report.md"},
        {"/w/Daily/.2025-03-01.md.icloud", "/w/Daily/2025-03-01.md"},
        {"/w/..x.icloud", "/w/.x"},
        {"/w/report.md", "/w/report.md"},
        {"/w/.hidden", "/w/.hidden"},
        {"/w/x.icloud", "/w/x.icloud"},
        {"/w/.icloud", "/w/.icloud"},
        {"/w/..icloud", "/w/..icloud"},
        {"/w/.a.icloud/b.md", "/w/.a.icloud/b.md"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolvedICloudPlaceholderURL(c.url), c.resolved) << c.url;
    // The reverse mapping prefixes the file name with a dot and appends ".icloud".
    EXPECT_EQ(iCloudPlaceholderURL("/w/report.md"), "/w/.report.md.icloud");
}

TEST_F(CoordinatedFileIOTest, WriteCreatesParentsReplacesAndAsksForUploadOnlyForCloudItems) {
    // None of the nested parent folders exists yet, so the write must create them all.
    const auto file = dir_ / "Daily" / "2025" / "03" / "2025-03-01.md";
    ASSERT_TRUE(io_.writeTextCoordinated(root_, file, "第一版"));
    EXPECT_EQ(readFile(file), "第一版");
    // Writing through the placeholder name replaces the real file and leaves no placeholder
    // behind.
    ASSERT_TRUE(io_.writeTextCoordinated(root_, iCloudPlaceholderURL(file), "second"));  // a placeholder name maps
    EXPECT_EQ(readFile(file), "second");
    EXPECT_FALSE(std::filesystem::exists(iCloudPlaceholderURL(file)));
    EXPECT_TRUE(cloud_.downloadRequests().empty());

    // Once the file is a cloud item, a write records exactly one request for it in the fake's
    // downloadRequests, and the coordinator tracks no path after the write.
    cloud_.setValues(file, {true, UbiquitousItemDownloadingStatus::current, false});
    ASSERT_TRUE(io_.writeTextCoordinated(root_, file, "third"));
    EXPECT_EQ(cloud_.downloadRequests(), std::vector<std::filesystem::path>{file});
    EXPECT_EQ(coordinator_.trackedPathCount(), 0u);
}

TEST_F(CoordinatedFileIOTest, ReadOnlyFolderFailsClearlyAndKeepsTheOldFile) {
    // Root can write into a read-only folder, which would make the expected failure succeed.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may write into read-only folders; "
                        "AtomicWriteTest.WriteFailingMidwayKeepsTheOldFile and "
                        "WriteUnderAFileFailsClearly cover the failure path for root";
    }
    const auto file = dir_ / "ro" / "memory.md";
    writeFile(file, "old");
    ::chmod((dir_ / "ro").c_str(), 0555);
    const auto result = io_.writeTextCoordinated(root_, file, "new");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().localizedDescription, "没有权限访问“memory.md”。");
    EXPECT_EQ(readFile(file), "old");
}

TEST_F(CoordinatedFileIOTest, WriteUnderAFileFailsClearly) {
    writeFile(dir_ / "notes", "a file where a folder should be");
    struct Case {
        std::filesystem::path target;
        const char* description;
    };
    // The message names the entry right under the blocking file: "a.md" for notes/a.md, and "sub"
    // for notes/sub/a.md.
    const Case cases[] = {
        {dir_ / "notes" / "a.md", "“a.md”的路径中有一项不是文件夹。"},
        {dir_ / "notes" / "sub" / "a.md", "“sub”的路径中有一项不是文件夹。"},
    };
    for (const auto& c : cases) {
        const auto result = io_.writeTextCoordinated(root_, c.target, "x");
        ASSERT_FALSE(result) << c.target;
        EXPECT_TRUE(result.error().isPosix(ENOTDIR)) << result.error().code;
        EXPECT_EQ(result.error().localizedDescription, c.description);
    }
    // The blocking file is left as it was, so no parent was replaced to make room.
    EXPECT_EQ(readFile(dir_ / "notes"), "a file where a folder should be");
}

TEST_F(CoordinatedFileIOTest, AppendAddsToTheEndAndCreatesMissingFiles) {
    const auto file = dir_ / ".planner" / "agent" / "archive" / "chat" / "2025-03-01.md";
    // The first append creates the file and all its missing parents; the second adds to its end.
    ASSERT_TRUE(io_.appendTextToFile(root_, file, "# 2025-03-01\n"));
    ASSERT_TRUE(io_.appendTextToFile(root_, file, "- 第一条\n"));
    EXPECT_EQ(readFile(file), "# 2025-03-01\n- 第一条\n");
}

TEST_F(CoordinatedFileIOTest, AppendNeverRewritesAFileItCannotRead) {
    // Each of these holds earlier entries that an append starting from empty text would destroy.
    const auto badUtf8 = dir_ / "latin1.md";
    // Invalid UTF-8 that the append refuses to read, so the earlier text is never replaced.
    writeFile(badUtf8, "caf\xe9 entries");
    const auto pipe = dir_ / "pipe.md";
    // A FIFO rather than a regular file, refused by the append.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto inCloud = dir_ / "cloud.md";
    // Only its placeholder exists locally, so the append is refused both by the real name and by
    // the placeholder name.
    cloud_.addNotDownloaded(inCloud, "earlier entries");
    const auto dataless = dir_ / "dataless.md";
    writeFile(dataless, "");
    // An empty local file marked as not downloaded: its size cannot tell it from a real empty
    // file, so the cloud state decides.
    cloud_.setValues(dataless, {true, UbiquitousItemDownloadingStatus::notDownloaded, false});

    struct Case {
        std::filesystem::path url;
        const char* description;
    };
    const Case cases[] = {
        {badUtf8, "文件“latin1.md”不是有效的 UTF-8 文本。"},
        {pipe, "“pipe.md”不是普通文件。"},
        {inCloud, "文件“cloud.md”尚未从 iCloud 下载到本机，暂时无法修改。"},
        {iCloudPlaceholderURL(inCloud), "文件“cloud.md”尚未从 iCloud 下载到本机，暂时无法修改。"},
        {dataless, "文件“dataless.md”尚未从 iCloud 下载到本机，暂时无法修改。"},
    };
    for (const auto& c : cases) {
        const auto result = io_.appendTextToFile(root_, c.url, "new entry");
        ASSERT_FALSE(result) << c.url;
        EXPECT_EQ(result.error().localizedDescription, c.description);
    }
    EXPECT_EQ(readFile(badUtf8), "caf\xe9 entries");
    // The refused appends did not create the real file, and the placeholder is still there.
    EXPECT_FALSE(std::filesystem::exists(inCloud));
    EXPECT_TRUE(std::filesystem::exists(iCloudPlaceholderURL(inCloud)));
    EXPECT_EQ(readFile(dataless), "");
}

TEST_F(CoordinatedFileIOTest, ConcurrentAppendsAllLand) {
    const auto file = dir_ / "archive.md";
    std::vector<std::thread> threads;
    // 4 threads append "x" 25 times each, so any lost append leaves fewer than the 100 characters
    // expected.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) ASSERT_TRUE(io_.appendTextToFile(root_, file, "x"));
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(readFile(file), std::string(100, 'x'));
}

TEST_F(CoordinatedFileIOTest, DeleteRemovesFilesFoldersAndLinksButNotTheirTargets) {
    writeFile(dir_ / "a.md", "a");
    writeFile(dir_ / "folder" / "inner" / "b.md", "b");
    writeFile(dir_ / "target.md", "kept");
    std::filesystem::create_symlink(dir_ / "target.md", dir_ / "link.md");

    // A placeholder name deletes the real a.md.
    ASSERT_TRUE(io_.deleteFileCoordinated(root_, dir_ / ".a.md.icloud"));
    ASSERT_TRUE(io_.deleteFileCoordinated(root_, dir_ / "folder"));
    // Deleting a link removes only the link; its target keeps its text.
    ASSERT_TRUE(io_.deleteFileCoordinated(root_, dir_ / "link.md"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.md"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "folder"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "link.md"));
    EXPECT_EQ(readFile(dir_ / "target.md"), "kept");

    // A missing file is an error, reported as not found rather than treated as already deleted.
    const auto missing = io_.deleteFileCoordinated(root_, dir_ / "missing.md");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isFileNotFound());
}

TEST_F(CoordinatedFileIOTest, MissingFileFailsAtOnceAndEncodingFallbackIsOptIn) {
    // A read that waited for a download would end with the time-out's text instead.
    const TextRead missing = io_.readTextWaitingForDownload(root_, dir_ / "x.md", false, 1);
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.text, "读取失败: 文件“x.md”不存在。");
    // A missing file still counts as needing a download, so this check does not tell whether the
    // file exists.
    EXPECT_TRUE(io_.needsICloudDownload(root_, dir_ / "x.md"));

    writeFile(dir_ / "latin1.md", "caf\xe9");
    const TextRead strict = io_.readTextWaitingForDownload(root_, dir_ / "latin1.md", false, 90);
    EXPECT_TRUE(strict.isError);
    EXPECT_EQ(strict.text, "读取失败: 文件“latin1.md”不是有效的 UTF-8 文本。");
    // The fallback is used only when asked for: the same bytes read as "café" here and fail in the
    // strict read above.
    const TextRead lenient = io_.readTextWaitingForDownload(root_, dir_ / "latin1.md", true, 90);
    EXPECT_FALSE(lenient.isError);
    EXPECT_EQ(lenient.text, "café");
    EXPECT_EQ(io_.readLocalTextIfDownloaded(root_, dir_ / "latin1.md", true), "café");
    // A local read returns nothing both for undecodable text without the fallback and for a
    // missing file.
    EXPECT_FALSE(io_.readLocalTextIfDownloaded(root_, dir_ / "latin1.md", false));
    EXPECT_FALSE(io_.readLocalTextIfDownloaded(root_, dir_ / "x.md", true));
}

// Links in the workspace that lead out of it: nothing outside is read, written, appended to or
// removed, also not through a placeholder name that maps to such a link.
TEST_F(CoordinatedFileIOTest, NothingOutsideTheWorkspaceIsReachedThroughLinks) {
    TemporaryDirectory outside;
    writeFile(outside / "secret.md", "secret");
    std::filesystem::create_symlink(outside / "secret.md", dir_ / "leak.md");
    std::filesystem::create_directory_symlink(outside.path(), dir_ / "out");
    // Records any access under the outside folder; the list must stay empty through all the calls
    // below.
    AccessProbe probe(outside.path());

    const std::string refusal = "“leak.md”链接到工作区之外。";
    // The read goes through the placeholder name, which maps to the link and is refused like the
    // link itself.
    EXPECT_EQ(io_.readTextWaitingForDownload(root_, iCloudPlaceholderURL(dir_ / "leak.md"), false, 90).text,
              "读取失败: " + refusal);
    EXPECT_FALSE(io_.readLocalTextIfDownloaded(root_, dir_ / "leak.md", true));
    // The link exists locally, so it needs no download, even though it cannot be read.
    EXPECT_FALSE(io_.needsICloudDownload(root_, dir_ / "leak.md")) << "there, but nothing to download";
    // Each call reaches outside through either the file link or the folder link, including a write
    // that would create folders under the linked folder and a move out of it.
    for (const auto& failed : {io_.writeTextCoordinated(root_, dir_ / "leak.md", "x"),
                               io_.writeTextCoordinated(root_, dir_ / "out" / "new" / "n.md", "x"),
                               io_.appendTextToFile(root_, dir_ / "leak.md", "x"),
                               io_.deleteFileCoordinated(root_, dir_ / "out" / "secret.md"),
                               io_.moveItemCoordinated(root_, dir_ / "out" / "secret.md", dir_ / "stolen.md")}) {
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().isOutsideWorkspace()) << failed.error().localizedDescription;
    }
    // The refusal names the link as it appears in the workspace.
    EXPECT_EQ(io_.writeTextCoordinated(root_, dir_ / "leak.md", "x").error().localizedDescription, refusal);
    // Deleting the link itself is allowed and removes only the link.
    ASSERT_TRUE(io_.deleteFileCoordinated(root_, dir_ / "leak.md"));

    EXPECT_EQ(probe.events(), std::vector<std::string>{});
    EXPECT_EQ(readFile(outside / "secret.md"), "secret");
    // The outside folder still holds exactly one entry, so nothing was created or moved there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()), {}), 1);
}

TEST_F(CoordinatedFileIOTest, NotDownloadedFileIsReturnedOnceItsDownloadCompletes) {
    const auto file = dir_ / "x.md";
    cloud_.addNotDownloaded(file, "# 今日计划");
    EXPECT_TRUE(io_.needsICloudDownload(root_, file));
    // Reading the local copy neither returns text nor asks for a download.
    EXPECT_FALSE(io_.readLocalTextIfDownloaded(root_, file, true));
    EXPECT_TRUE(cloud_.downloadRequests().empty()) << "a local read must not ask for a download";

    auto read = std::async(std::launch::async, [&] {
        // The read goes through the placeholder name and waits up to 30 s on its own thread.
        return io_.readTextWaitingForDownload(root_, iCloudPlaceholderURL(file), false, 30);
    });
    // The reader must be waiting, not failing, until the download completes.
    EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
    // Completing the download is what wakes the waiting reader.
    ASSERT_TRUE(cloud_.completeDownload(file));
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    const TextRead result = read.get();
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.text, "# 今日计划");
    // Exactly one download request was sent, for the real path rather than the placeholder name.
    EXPECT_EQ(cloud_.downloadRequests(), std::vector<std::filesystem::path>{file});
    EXPECT_FALSE(io_.needsICloudDownload(root_, file));
}

TEST_F(CoordinatedFileIOTest, ShortWaitTimesOutWithTheFileName) {
    cloud_.addNotDownloaded(dir_ / "x.md", "never arrives");
    const auto start = std::chrono::steady_clock::now();
    const TextRead result = io_.readTextWaitingForDownload(root_, dir_ / "x.md", false, 0.2);
    // 0.19 rather than 0.2 leaves room for clock granularity.
    EXPECT_GE(secondsSince(start), 0.19);
    EXPECT_TRUE(result.isError);
    // The time-out text shows whole seconds, rounded down: 0.2 s shows as 0s, and 1.9 s as 1s.
    EXPECT_EQ(result.text, "等待 iCloud 文件下载超时（0s）：x.md");
    EXPECT_EQ(io_.readTextWaitingForDownload(root_, dir_ / "x.md", false, 1.9).text,
              "等待 iCloud 文件下载超时（1s）：x.md");
}

TEST_F(CoordinatedFileIOTest, StopRequestEndsTheWait) {
    cloud_.addNotDownloaded(dir_ / "x.md", "never arrives");
    std::stop_source stop;
    auto read = std::async(std::launch::async, [&] {
        return io_.readTextWaitingForDownload(root_, dir_ / "x.md", false, 90, stop.get_token());
    });
    // The reader is still blocked 50 ms in, with a 90 s limit that only the stop request can cut
    // short.
    EXPECT_EQ(read.wait_for(50ms), std::future_status::timeout);
    stop.request_stop();
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    // A wait ended by the stop is reported as an error, not as text.
    EXPECT_TRUE(read.get().isError);
}

TEST_F(CoordinatedFileIOTest, CloudStateDecidesWhatCountsAsAvailable) {
    const auto file = dir_ / "a.md";
    writeFile(file, "text");
    using S = UbiquitousItemDownloadingStatus;
    struct Case {
        const char* name;
        std::optional<CloudItemValues> values;  // nothing: a plain local file
        bool downloadedOrLocal;
        bool needsDownload;
        bool readsLocally;
    };
    // A cloud item without a downloading status counts as downloaded or local, yet needs a
    // download and is not read locally.
    const Case cases[] = {
        {"local", std::nullopt, true, false, true},
        {"cloud, current", CloudItemValues{true, S::current, false}, true, false, true},
        {"cloud, downloaded", CloudItemValues{true, S::downloaded, false}, true, false, true},
        {"cloud, not downloaded", CloudItemValues{true, S::notDownloaded, true}, false, true, false},
        {"cloud without a status", CloudItemValues{true, std::nullopt, false}, true, true, false},
    };
    for (const auto& c : cases) {
        // A fresh provider and CoordinatedFileIO for each case keep one case's cloud state from
        // carrying over; only the coordinator is shared.
        platform::FakeCloudStatusProvider cloud;
        if (c.values) cloud.setValues(file, *c.values);
        CoordinatedFileIO io(cloud, coordinator_);
        EXPECT_EQ(io.isDownloadedOrLocal(file), c.downloadedOrLocal) << c.name;
        EXPECT_EQ(io.needsICloudDownload(root_, file), c.needsDownload) << c.name;
        EXPECT_EQ(io.readLocalTextIfDownloaded(root_, file, false).has_value(), c.readsLocally) << c.name;
    }
    // A path with nothing there still counts as downloaded or local.
    EXPECT_TRUE(io_.isDownloadedOrLocal(dir_ / "nothing-here.md"));
}

TEST_F(CoordinatedFileIOTest, DownloadRequestsAreThrottledPerFileAndSentForTheGivenPath) {
    const std::filesystem::path spelled = dir_.path() / "." / "a.md";
    // "dir/./a.md" and "dir/a.md" throttle as one file, so the second request is dropped, but the
    // request is sent with the spelling first given.
    io_.requestICloudDownloadThrottled(spelled);
    io_.requestICloudDownloadThrottled(dir_ / "a.md");
    uptime_ += 1.24;
    // 1.24 s after the first request, a repeat is still dropped.
    io_.requestICloudDownloadThrottled(dir_ / "a.md");
    EXPECT_EQ(cloud_.downloadRequests(), std::vector<std::filesystem::path>{spelled});
    uptime_ += 0.01;
    // At 1.25 s in total, the interval has passed and the request goes out, making 2.
    io_.requestICloudDownloadThrottled(dir_ / "a.md");
    EXPECT_EQ(cloud_.downloadRequests().size(), 2u);

    // b.md is not a cloud item, so no request is sent.
    io_.requestDownloadIfUbiquitous(dir_ / "b.md");  // not a cloud item
    EXPECT_EQ(cloud_.downloadRequests().size(), 2u);
}

TEST(DownloadRequestThrottleTest, DropsRepeatsWithinTheIntervalAndClearsAFullTable) {
    double uptime = 100;
    DownloadRequestThrottle throttle([&] { return uptime; });
    int sent = 0;
    const auto send = [&] { ++sent; };

    throttle.request("/w/a.md", send);
    uptime += 1.0;
    // One second later, the same file spelled with "./" is still a repeat and is dropped.
    throttle.request("/w/./a.md", send);
    EXPECT_EQ(sent, 1);
    uptime += 0.25;  // exactly 1.25 s after the first request
    // A repeat exactly at the interval's end is sent, so the 1.25 s bound counts as passed.
    throttle.request("/w/a.md", send);
    EXPECT_EQ(sent, 2);
    // An empty path is neither sent nor stored; the table below holds a.md and f1 to f399, 400
    // entries in all.
    throttle.request("", send);
    EXPECT_EQ(sent, 2);

    for (int i = 1; i < 400; ++i) throttle.request("/w/f" + std::to_string(i) + ".md", send);
    EXPECT_EQ(throttle.entryCount(), 400u);
    // A new path that arrives when the table is full clears it: f400 is still sent but is not
    // stored, so the count is 0, and sent is 2 plus 399 plus 1, 402.
    throttle.request("/w/f400.md", send);  // the 401st path
    EXPECT_EQ(throttle.entryCount(), 0u);
    EXPECT_EQ(sent, 2 + 400);
    // Cleared with the table, a.md is sent again even within its interval, making 403.
    throttle.request("/w/a.md", send);  // forgotten with the rest
    EXPECT_EQ(sent, 403);
}

}  // namespace
