/*
 * Tests the handoff automation from its front-matter rules up to the folder scheduler. The rules
 * decide a file's status, dev profile and auto-run eligibility. FNV-1a 64 hashing gives each file
 * an id and a change signature, and last-run records are encoded to JSON and decoded again. The
 * fixture wires a scheduler to a sync manager, a fake agent, a recording executor, a manual
 * main-thread executor and a manual clock, so every step is driven by hand: select the workspace,
 * configure the scheduler, then pump the main executor until the cycle ends. Run records pass from
 * lastRuns through the journal into the defaults store, and several tests check which of these
 * holds a record across quits, restarts and failing writes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <optional>
#include <set>

#include "app/automation/handoff/Fnv1a64.h"
#include "app/automation/handoff/HandoffFileRules.h"
#include "app/automation/handoff/HandoffFileSignature.h"
#include "app/automation/handoff/HandoffFolderScheduler.h"
#include "app/automation/handoff/HandoffLastRunRecord.h"
#include "app/automation/handoff/HandoffRunJournal.h"
#include "app/automation/handoff/HandoffScan.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/base/StandardizedPath.h"
#include "platform/DefaultsStore.h"
#include "platform/LocalCloudStatusProvider.h"
#include "platform/WakeMonitor.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/automation/FakeAutomationAgent.h"
#include "tests/support/automation/RecordingHandoffExecutor.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/base/ManualClock.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"
#include "tests/support/qt/TimerTick.h"

namespace pimo {
namespace {

namespace fs = std::filesystem;
using corvane::Date;
using testing::writeFile;
using namespace std::chrono_literals;

// Upper bound for every wait on the manual main executor and on detached tasks; a wait that runs
// past it fails the test instead of hanging it.
constexpr auto kCycleBound = 10s;

// These helpers parse the front matter first and pass only its fields to the rule under test, so
// each table row can be given as plain file text.
HandoffTaskStatus statusOf(const std::string& text) { return handoff_file::parseStatus(parseFrontMatter(text).fields); }
bool isDev(const std::string& text, std::string_view name) {
    return handoff_file::isDevProfile(parseFrontMatter(text).fields, name);
}
bool isEligible(const std::string& text, std::string_view name) {
    return handoff_file::isAutoRunEligible(parseFrontMatter(text).fields, name);
}
// The field lines must end in their own newline; the helper adds the fences and one body line
// after the closing fence.
std::string frontMatter(const std::string& lines) { return "---\n" + lines + "---\n正文\n"; }

// The rows show that no front matter, a missing or blank status and a list value all read as
// queued, and that case, surrounding spaces and quotes are ignored, so "Queued " and "\"DONE\""
// still match.
TEST(HandoffFileRulesTest, Status) {
    // The capture must exist before the rows are parsed, so that it sees the single warning the
    // unknown value produces.
    LogCapture logs;
    const struct {
        std::string text;
        HandoffTaskStatus status;
    } cases[] = {
        {"没有 front matter", HandoffTaskStatus::queued},
        {frontMatter("title: x\n"), HandoffTaskStatus::queued},
        {frontMatter("handoff_status:   \n"), HandoffTaskStatus::queued},
        {frontMatter("handoff_status: [done, failed]\n"), HandoffTaskStatus::queued},
        {frontMatter("handoff_status: Queued \n"), HandoffTaskStatus::queued},
        {frontMatter("handoff_status: \"DONE\"\n"), HandoffTaskStatus::done},
        {frontMatter("handoff_status: client_accepted\n"), HandoffTaskStatus::client_accepted},
        {frontMatter("handoff_status: mac_running\n"), HandoffTaskStatus::mac_running},
        {frontMatter("handoff_status: paused\n"), HandoffTaskStatus::deny},
    };
    for (const auto& c : cases) EXPECT_EQ(statusOf(c.text), c.status) << c.text;
    // Only the paused row logs; exactly one message means blank, list and missing values fall back
    // to queued without any warning.
    EXPECT_EQ(logs.messages("handoff-scheduler"),
              std::vector<std::string>{"[Handoff] 未知 handoff_status=paused，按 deny 处理，不进入自动执行队列"});
}

// A file name alone decides only when the front matter gives no kind or tags: "login-dev.md" in
// any case, and "fix-dev.notes.md", are dev, but "dev.md" is not. A tag counts as a word inside a
// scalar ("team-pmio-dev-2" matches, "builder" alone does not). The packaging kind or the Phase-2
// kind makes a file non-dev even where tags or name would make it dev.
TEST(HandoffFileRulesTest, Profile) {
    const struct {
        std::string text;
        const char* name;
        bool dev;
    } cases[] = {
        {frontMatter("handoff_kind: Phase-2\ntags: [pmio-dev]\n"), "a.md", false},
        {frontMatter("handoff_kind: development\ntags: [build]\n"), "a.md", true},
        {frontMatter("handoff_kind: 打包\n"), "login-dev.md", false},
        {frontMatter("handoff_kind: other\ntags: [Build, pmio-dev]\n"), "a.md", true},
        {frontMatter("tags: [x, Phase-1]\n"), "a.md", true},
        {frontMatter("tags: [my-packaging-notes]\n"), "login-dev.md", false},
        {frontMatter("tags: [builder, phase-3]\n"), "login-dev.md", true},
        {frontMatter("tags: [builder]\n"), "a.md", false},
        {frontMatter("tags: Release Build\n"), "login-dev.md", false},
        {frontMatter("tags: team-pmio-dev-2\n"), "a.md", true},
        {frontMatter("tags: \n"), "login-dev.md", true},
        {"", "login-dev.md", true},
        {"", "LOGIN-DEV.MD", true},
        {"", "fix-dev.notes.md", true},
        {"", "release-notes.md", false},
        {"", "dev.md", false},
    };
    // Streaming both text and name into the failure message identifies the failing row.
    for (const auto& c : cases) EXPECT_EQ(isDev(c.text, c.name), c.dev) << c.text << " " << c.name;
}

// Queued, missing and failed statuses run. client_accepted runs only for a dev file whose phase is
// dev or absent and whose feature_branch is not blank. client_rejected runs only for a dev file at
// phase dev, in any case, and not with a build kind. The remaining statuses never run.
TEST(HandoffFileRulesTest, Eligibility) {
    const struct {
        std::string text;
        const char* name;
        bool eligible;
    } cases[] = {
        {"", "a.md", true},
        {frontMatter("handoff_status: failed\n"), "a.md", true},
        {frontMatter("handoff_status: client_accepted\nphase: dev\nfeature_branch: feat/x\n"), "a-dev.md", true},
        {frontMatter("handoff_status: client_accepted\nfeature_branch: feat/x\n"), "a-dev.md", true},
        {frontMatter("handoff_status: client_accepted\nphase: Merged\nfeature_branch: feat/x\n"), "a-dev.md", false},
        {frontMatter("handoff_status: client_accepted\nphase: dev\nfeature_branch:  \n"), "a-dev.md", false},
        {frontMatter("handoff_status: client_accepted\nphase: dev\nfeature_branch: feat/x\n"), "a.md", false},
        {frontMatter("handoff_status: client_rejected\nphase: DEV\n"), "a-dev.md", true},
        {frontMatter("handoff_status: client_rejected\nphase: merged\n"), "a-dev.md", false},
        {frontMatter("handoff_status: client_rejected\nphase: dev\nhandoff_kind: build\n"), "a-dev.md", false},
        {frontMatter("handoff_status: mac_running\n"), "a.md", false},
        {frontMatter("handoff_status: done\n"), "a.md", false},
        {frontMatter("handoff_status: deny\n"), "a.md", false},
        {frontMatter("handoff_status: archived\n"), "a.md", false},
    };
    // Each row reports its text and name, because several rows share the same text.
    for (const auto& c : cases) EXPECT_EQ(isEligible(c.text, c.name), c.eligible) << c.text << " " << c.name;
}

// Hashing no bytes yields the FNV-1a 64-bit offset basis unchanged. Adding "foo" and then "bar"
// gives the hash of "foobar", which the side-by-side test below relies on.
TEST(HandoffFileSignatureTest, IdsAndSignaturesAreFnv1a64InLowerCaseHex) {
    EXPECT_EQ(Fnv1a64().hex(), "cbf29ce484222325");
    EXPECT_EQ(Fnv1a64().add("a").hex(), "af63dc4c8601ec8c");
    EXPECT_EQ(Fnv1a64().add("foo").add("bar").hex(), "85944171f73967e8");
    // A file id is the lower-case hex hash of the path behind the "handoff_file_" prefix.
    EXPECT_EQ(handoff_file::fileId("a"), "handoff_file_af63dc4c8601ec8c");

    const std::string path = "/w/handoff/任务.md";
    // The signature hashes path, then text, then "size:N" and "mtime:N", each part only when that
    // attribute is known. Each expectation drops one part, so an unknown size hashes differently
    // from a size of 0.
    EXPECT_EQ(handoff_file::changeSignature(path, "text", {12, 1700000000}),
              Fnv1a64().add(path + "text" + "size:12" + "mtime:1700000000").hex());
    // A negative modification time is still hashed; only std::nullopt leaves the part out.
    EXPECT_EQ(handoff_file::changeSignature(path, "text", {std::nullopt, -1}),
              Fnv1a64().add(path + "text" + "mtime:-1").hex());
    EXPECT_EQ(handoff_file::changeSignature(path, "text", {}), Fnv1a64().add(path + "text").hex());
}

// Hashed side by side, texts of every length (none, shorter and longer than the others, equal ones,
// more files than lanes, bytes above 0x7F) give the very signatures of hashing them one by one.
TEST(HandoffFileSignatureTest, SignaturesSideBySideAreThoseOneByOne) {
    // 5000 bytes that step through all 256 byte values, so NUL and bytes above 0x7F occur many
    // times.
    std::string long1(5000, 'x');
    for (std::size_t i = 0; i < long1.size(); ++i) long1[i] = static_cast<char>(i * 131 % 256);
    // long2 shares most of long1's bytes but is shifted by 7 and ends in multibyte UTF-8, so both
    // the contents and the lengths differ.
    const std::string long2 = long1.substr(7) + "任务";
    // "abc" and "abd" differ only in their last byte, so swapping the results of two texts would
    // show.
    const std::vector<std::string> texts{"foobar", "", long1, "计划\n", long2, "abc", "abd", long1.substr(0, 999), "z"};
    std::vector<std::string> paths;
    std::vector<handoff_file::SignedFile> files;
    for (std::size_t i = 0; i < texts.size(); ++i) paths.push_back("/w/handoff/" + std::to_string(i) + ".md");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // File 0 gets an empty path view, and its attributes are cleared below, so its signature
        // covers its text alone.
        files.push_back({i == 0 ? std::string_view() : std::string_view(paths[i]),
                         texts[i],
                         {i, static_cast<std::int64_t>(i) - 3}});
    }
    files[0].attributes = {};

    const std::vector<std::string> signatures = handoff_file::changeSignatures(files);
    ASSERT_EQ(signatures.size(), files.size());
    // With no path and no attributes, "foobar" hashes to the same value as the foo-then-bar chain
    // in the previous test.
    EXPECT_EQ(signatures[0], "85944171f73967e8");
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(signatures[i],
                  handoff_file::changeSignature(files[i].standardizedPath, texts[i], files[i].attributes))
            << i;
    }
    // An empty batch gives an empty result, not an error.
    EXPECT_TRUE(handoff_file::changeSignatures({}).empty());
}

// Attributes come from the file itself; when it is absent they come from a ".name.icloud"
// placeholder beside it; when that is absent too, both are unknown.
TEST(HandoffFileSignatureTest, AttributesComeFromTheFileOrItsPlaceholder) {
    testing::TemporaryDirectory dir;
    // utimensat sets access and modification times to the same second and nanosecond, so the test
    // can check how fractions are cut.
    const auto setTime = [](const fs::path& file, time_t seconds, long nanoseconds) {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    writeFile(dir / "a.md", "12345");
    setTime(dir / "a.md", 1700000000, 900'000'000);
    auto attributes = handoff_file::attributes(dir / "a.md");
    EXPECT_EQ(attributes.size, 5u);
    // The 0.9 s fraction is dropped, not rounded up to 1700000001.
    EXPECT_EQ(attributes.modificationSeconds, 1700000000);

    setTime(dir / "a.md", -2, 500'000'000);  // 1.5 s before 1970: toward zero is -1
    EXPECT_EQ(handoff_file::attributes(dir / "a.md").modificationSeconds, -1);

    writeFile(dir / ".b.md.icloud", "placeholder");
    // b.md does not exist; 11 is the length of the text "placeholder" held in its placeholder
    // file.
    EXPECT_EQ(handoff_file::attributes(dir / "b.md").size, 11u);
    // c.md has neither a file nor a placeholder, so size and time are both unknown rather than
    // zero.
    EXPECT_EQ(handoff_file::attributes(dir / "c.md").size, std::nullopt);
    EXPECT_EQ(handoff_file::attributes(dir / "c.md").modificationSeconds, std::nullopt);
}

// Records encode to a JSON object keyed by file id, with date, failed and signature in that key
// order. Decoding rejects a missing key, a wrongly typed or null value, a top level that is not an
// object, a truncated input and an empty input.
TEST(HandoffLastRunRecordTest, StoredFormNeedsEveryKey) {
    // The fractional date 5.5, and an empty signature with a default date, must both survive the
    // round trip.
    const HandoffLastRuns records{{"handoff_file_1", {"abc", true, Date{5.5}}},
                                  {"handoff_file_2", {"", false, Date{}}}};
    const auto encoded = encodeHandoffLastRuns(records);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(decodeHandoffLastRuns(*encoded), records);
    // An integral date is written as 1.0, so the stored text is the same whatever fraction the
    // date has.
    EXPECT_EQ(encodeHandoffLastRuns({{"x", {"s", false, Date{1}}}}),
              R"({"x":{"date":1.0,"failed":false,"signature":"s"}})");
    // Every key in this record is valid, but an extra key nests 100,000 arrays; the expected
    // result is still nullopt.
    const std::string tooDeep = R"({"x":{"signature":"s","failed":false,"date":1,"y":)" + std::string(100'000, '[') +
                                std::string(100'000, ']') + "}}";
    for (const std::string& bad :
         std::vector<std::string>{R"({"x":{"signature":"s","failed":false}})", R"({"x":{"signature":"s","date":1}})",
                                  R"({"x":{"signature":1,"failed":false,"date":1}})",
                                  R"({"x":{"signature":"s","failed":false,"date":null}})", "[]", "{", "", tooDeep}) {
        // The message is cut to 60 characters so the 200,000-bracket input does not flood the
        // output.
        EXPECT_EQ(decodeHandoffLastRuns(bad), std::nullopt) << bad.substr(0, 60);
    }
}

// A workspace with a handoff folder, an agent with a model and a scheduler configured on it.
class HandoffScanTest : public ::testing::Test {
protected:
    // The root must exist before a folder is selected; connecting at once means the first cycle's
    // summaries are caught too.
    HandoffScanTest() {
        fs::create_directories(root);
        connect();
    }
    // Members are destroyed after this body, so the test first waits for detached tasks and for
    // the manager to go idle, before the temporary directory and the executors go away.
    ~HandoffScanTest() override {
        EXPECT_TRUE(corvane::waitForDetachedTasks(kCycleBound));
        EXPECT_TRUE(manager.waitUntilIdle(std::chrono::seconds(10)));
    }

    // Every change is appended in order, and a cleared summary is recorded as "", so a test can
    // see passing summaries and not only the last one.
    void connect() {
        QObject::connect(&scheduler, &HandoffFolderScheduler::lastScanSummaryChanged,
                         [this] { summaries.push_back(scheduler.lastScanSummary().value_or("")); });
    }

    // selectFolder finishes through the manual main executor, so the executor is pumped until the
    // callback runs; rootURL then confirms that a workspace is set.
    void selectWorkspace() {
        bool done = false;
        manager.selectFolder(root, [&] { done = true; });
        ASSERT_TRUE(main.runUntil([&] { return done; }, kCycleBound));
        ASSERT_TRUE(manager.rootURL());
    }

    // Configures the scheduler on the workspace and runs the cycle that this starts to its end.
    void configure() {
        selectWorkspace();
        // configure queues its work on the main executor; runPending starts the first cycle, and
        // awaitCycle then waits for it to end.
        scheduler.configure(manager);
        main.runPending();
        awaitCycle();
    }
    void awaitCycle() {
        // A cycle is over once isRunCycleActive turns false; the message names the hang if it
        // never does.
        ASSERT_TRUE(main.runUntil([&] { return !scheduler.isRunCycleActive(); }, kCycleBound))
            << "the cycle never ended";
    }
    void cycle() {
        // The executor's list is cleared first, so ran() shows only the files handed to it in this
        // cycle.
        executor.files.clear();
        scheduler.runCycle();
        awaitCycle();
    }

    fs::path handoff(const std::string& relative) const { return root / "handoff" / relative; }
    void write(const std::string& relative, const std::string& text) { writeFile(handoff(relative), text); }
    // Names are relative to the handoff folder and kept in the order the executor received them.
    std::vector<std::string> ran() const {
        std::vector<std::string> names;
        for (const auto& file : executor.files) names.push_back(file.lexically_relative(root / "handoff").string());
        return names;
    }
    // Records a run of the file as the handoff run does, with the file as it is now.
    void recordRun(const std::string& relative, bool failed) {
        const fs::path file = handoff(relative);
        // The path is standardized so that the id and signature equal those the scan computes;
        // otherwise the record would never match, and the file would run again.
        const std::string path = corvane::standardizedPath(file.string());
        scheduler.recordLastRun(
            handoff_file::fileId(path),
            handoff_file::changeSignature(path, testing::readFile(file), handoff_file::attributes(file)), failed);
    }

    // Members are built in declaration order, so the capture exists before anything logs and
    // everything each dependent member takes by reference is built before it.
    LogCapture logs;
    testing::TemporaryDirectory dir;
    fs::path root = dir / "Workspace";
    platform::LocalCloudStatusProvider cloud;
    platform::FileCoordinator coordinator;
    CoordinatedFileIO io{cloud, coordinator};
    platform::DefaultsStore defaults;
    platform::ManualMainThreadExecutor main;
    // The clock moves only through advance, so a record made without an advance is dated exactly
    // clock.now().
    corvane::ManualClock clock{Date::fromUnixSeconds(1714978800)};
    CloudSyncManager manager{defaults, io, main, clock};
    testing::FakeAutomationAgent agent;
    testing::RecordingHandoffExecutor executor;
    platform::WakeMonitor wake;
    HandoffRunJournal journal;
    // Declared last, the scheduler is destroyed first, while everything it refers to is still
    // alive.
    HandoffFolderScheduler scheduler{defaults, journal, agent, io, executor, main, clock, wake};
    std::vector<std::string> summaries;
};

// Of the 20 files written, 14 are counted: hidden names, anything under a hidden folder, the
// placeholder, the top-level archive folder and the non-.md file are left out.
TEST_F(HandoffScanTest, OneCycleHandsTheEligibleFilesInPathOrder) {
    write("a-queued.md", frontMatter("handoff_status: queued\n"));
    write("b-done.md", frontMatter("handoff_status: done\n"));
    write("c-failed.md", frontMatter("handoff_status: failed\n"));
    write("Queued-caps.md", frontMatter("handoff_status: Queued \n"));
    write("UPPER.MD", "没有 front matter，也要执行\n");
    write("list-status.md", frontMatter("handoff_status: [done, archived]\n"));
    write("unknown.md", frontMatter("handoff_status: paused\n"));
    write("mac-running.md", frontMatter("handoff_status: mac_running\n"));
    write("deny.md", frontMatter("handoff_status: deny\n"));
    write("archived.md", frontMatter("handoff_status: archived\n"));
    write("release.md", frontMatter("handoff_status: client_accepted\nhandoff_kind: release\nfeature_branch: f\n"));
    write("dev/login-dev.md", frontMatter("handoff_status: client_accepted\nphase: dev\nfeature_branch: feat/login\n"));
    write("dev/merged.md",
          frontMatter("handoff_status: client_accepted\nhandoff_kind: dev\nphase: merged\nfeature_branch: f\n"));
    write("dev/rejected.md", frontMatter("handoff_status: client_rejected\ntags: [pmio-dev]\nphase: dev\n"));
    write(".hidden.md", frontMatter("handoff_status: queued\n"));
    write(".cache/inside-hidden.md", "");
    write(".later.md.icloud", "");
    write("archive/old.md", "");
    write("archive/2024/older.md", "");
    write("notes.txt", "");
    configure();

    // Order is by bytes, so upper-case names come before lower-case ones and "dev/..." sorts as a
    // whole path. Each of the 7 files is queued, failed, has a list or missing status, or is a dev
    // file that qualifies.
    EXPECT_EQ(ran(), (std::vector<std::string>{"Queued-caps.md", "UPPER.MD", "a-queued.md", "c-failed.md",
                                               "dev/login-dev.md", "dev/rejected.md", "list-status.md"}));
    // The count includes every listed file, whether or not it is eligible, so the done, deny,
    // unknown and archived ones count too.
    EXPECT_EQ(scheduler.discoveredHandoffFileCount(), 14u);
    EXPECT_EQ(scheduler.lastScanSummary(), "将执行 7 个 handoff 文件");
    const auto lines = logs.messages("handoff-scheduler");
    EXPECT_EQ(lines.front(), "[Handoff] configure root=" + root.string());
    // The paused file is seen once in this first cycle, so its warning appears exactly once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[Handoff] 未知 handoff_status=paused，按 deny 处理，不进入自动执行队列"),
              1);

    // The run records decide the next cycle: a success is skipped while the file stays as it was.
    recordRun("a-queued.md", false);
    recordRun("c-failed.md", false);
    cycle();
    EXPECT_EQ(ran(), (std::vector<std::string>{"Queued-caps.md", "UPPER.MD", "dev/login-dev.md", "dev/rejected.md",
                                               "list-status.md"}));
    const auto later = logs.messages("handoff-scheduler");
    const std::string skipped = "[Handoff] skip unchanged_ok id=" +
                                handoff_file::fileId(corvane::standardizedPath(handoff("a-queued.md").string()));
    EXPECT_NE(std::find(later.begin(), later.end(), skipped), later.end());
    // The added body line changes both the text and the size, so the signature no longer matches,
    // and the file runs again at position 2, after "Queued-caps.md" and "UPPER.MD".
    write("a-queued.md", frontMatter("handoff_status: queued\n") + "改过了\n");
    cycle();
    EXPECT_EQ(ran().at(2), "a-queued.md");

    // A file whose run is going is left alone.
    scheduler.setFileRunning(corvane::standardizedPath(handoff("UPPER.MD").string()), true);
    cycle();
    const auto names = ran();
    EXPECT_EQ(std::count(names.begin(), names.end(), "UPPER.MD"), 0);
}

// Only the archive right below handoff/ is left out; a folder of that name deeper down, or one
// whose name only begins so, is read like any other.
// Each tick of the 60-second timer scans again: a file written after one cycle runs on the next tick.
TEST_F(HandoffScanTest, EachTickOfTheScanTimerRunsACycle) {
    // Only first.md exists when the scheduler is configured, so the first cycle hands just that
    // file.
    write("first.md", "");
    configure();
    ASSERT_EQ(ran(), std::vector<std::string>{"first.md"});
    recordRun("first.md", false);
    write("second.md", "");
    // Clearing here means the next check sees only work started after the first cycle.
    executor.files.clear();
    // Pumping the main executor without a tick starts no scan, so second.md waits for the timer.
    main.runPending();
    EXPECT_TRUE(ran().empty()) << "nothing is scanned between ticks";

    // tick fires the timer as if its interval had passed; the cycle it queues runs on the next
    // pump. first.md carries a success record, so only second.md runs.
    testing::tick(scheduler.checkTimer());
    main.runPending();
    awaitCycle();
    EXPECT_EQ(ran(), std::vector<std::string>{"second.md"});
}

// Only the folder named exactly "archive" directly under handoff/ is excluded, both its own files
// and everything below it.
TEST_F(HandoffScanTest, OnlyTheArchiveRightBelowHandoffIsLeftOut) {
    write("archive/old.md", "");
    write("archive/projects/older.md", "");
    write("projects/archive/kept.md", "");
    write("projects/archive/2024/kept.md", "");
    write("archived/kept.md", "");
    configure();

    // "projects/archive/2024/kept.md" sorts before "projects/archive/kept.md" because '2' is below
    // 'k' in byte order.
    EXPECT_EQ(ran(), (std::vector<std::string>{"archived/kept.md", "projects/archive/2024/kept.md",
                                               "projects/archive/kept.md"}));
}

TEST_F(HandoffScanTest, SummariesOfEveryKindOfCycle) {
    // With no model configured, the cycle ends with the no-LLM summary and counts no files.
    agent.configured = false;
    configure();
    EXPECT_EQ(scheduler.lastScanSummary(), "未配置 LLM");
    EXPECT_EQ(scheduler.discoveredHandoffFileCount(), 0u);

    agent.configured = true;
    // With no files at all, the summary reports 0 scanned files and an empty queue.
    cycle();
    EXPECT_EQ(scheduler.lastScanSummary(), "已扫描 0 个文件，无待执行队列");

    write("done.md", frontMatter("handoff_status: done\n"));
    write("deny.md", frontMatter("handoff_status: deny\n"));
    // Files in states that never run are still counted as scanned, but no queue forms.
    cycle();
    EXPECT_EQ(scheduler.lastScanSummary(), "已扫描 2 个文件，无待执行队列");
    EXPECT_EQ(scheduler.discoveredHandoffFileCount(), 2u);

    write("queued.md", "");
    ::mkfifo(handoff("pipe.md").c_str(), 0600);
    summaries.clear();
    cycle();
    // The cycle first publishes a read-failure summary that names the FIFO and then replaces it
    // with the run summary; both show because every change is recorded.
    EXPECT_EQ(summaries, (std::vector<std::string>{"读取失败：pipe.md", "将执行 1 个 handoff 文件"}));
    // The unreadable file does not keep the queued file from running.
    EXPECT_EQ(ran(), std::vector<std::string>{"queued.md"});
}

// A failed run is retried only once its record is 120 s old. The clock moves 60, 59 and then 1 s,
// so the checks fall at 60, 119 and 120 s, and the file runs again only at the last.
TEST_F(HandoffScanTest, AFailedRunIsRetriedOnceItsRecordIsTwoMinutesOld) {
    write("task.md", frontMatter("handoff_status: failed\n"));
    configure();
    ASSERT_EQ(ran(), std::vector<std::string>{"task.md"});
    // The failure is recorded with the file's current signature, so only the record's age can let
    // it run again.
    recordRun("task.md", true);
    clock.advance(60);
    cycle();
    EXPECT_TRUE(ran().empty());
    EXPECT_EQ(scheduler.lastScanSummary(), "已扫描 1 个文件，无待执行队列");
    clock.advance(59);
    cycle();
    EXPECT_TRUE(ran().empty());
    clock.advance(1);
    cycle();
    EXPECT_EQ(ran(), std::vector<std::string>{"task.md"});
}

TEST_F(HandoffScanTest, CyclesNeverOverlapAndATickDuringARunIsDropped) {
    write("a.md", "");
    write("b.md", "");
    // With hold set, the executor keeps each run's completion in held instead of ending the run,
    // so a run stays open until the test calls that completion.
    executor.hold = true;
    executor.outcome = {"sig", false, true};
    selectWorkspace();
    scheduler.configure(manager);
    // The first cycle starts during configure, and a.md stays held as its first run.
    ASSERT_TRUE(main.runUntil([&] { return executor.held.size() == 1; }, kCycleBound));
    EXPECT_TRUE(scheduler.isRunCycleActive());
    const std::string a = corvane::standardizedPath(handoff("a.md").string());
    // The running set holds a.md's standardized path until its completion is called.
    EXPECT_EQ(scheduler.runningFilePaths(), std::set<std::string>{a}) << "running until its run ends";

    // A manual runCycle and a wake, both arriving during the held run, start nothing: the executor
    // has still received only a.md.
    scheduler.runCycle();
    Q_EMIT wake.didWake();
    main.runPending();
    EXPECT_EQ(executor.files.size(), 1u);

    executor.held[0]();
    executor.held[0]();  // a second report of the same end records and starts nothing more
    // Once the completion has been called, the running set is empty and a.md's record is dated
    // clock.now(), since the clock has not moved.
    EXPECT_TRUE(scheduler.runningFilePaths().empty());
    EXPECT_EQ(scheduler.lastRuns(), (HandoffLastRuns{{handoff_file::fileId(a), {"sig", false, clock.now()}}}));
    const auto lines = logs.messages("handoff-scheduler");
    // The second completion call adds no second log line, matching the one record.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Handoff] run done a.md failed=false"), 1);
    // The cycle's next run, b.md, starts on a later pump of the main executor.
    ASSERT_TRUE(main.runUntil([&] { return executor.held.size() == 2; }, kCycleBound));
    main.runPending();
    EXPECT_EQ(ran(), (std::vector<std::string>{"a.md", "b.md"}));
    // Ending b.md's held run lets the cycle finish.
    executor.held[1]();
    awaitCycle();

    // A wake starts a new cycle once none is going.
    Q_EMIT wake.didWake();
    main.runPending();
    // A third handoff shows that the wake started a new cycle; the recorded signature "sig" is not
    // the files' real one, so the new scan offers a file again.
    ASSERT_TRUE(main.runUntil([&] { return executor.held.size() == 3; }, kCycleBound));
}

// A cycle's runs show in lastRuns as each ends and are on disk before the next run starts: each in
// the journal at once, all in the store in one write when the cycle ends, or when the scheduler
// goes first. An application that died mid-cycle leaves its journal to the next one, which takes
// it in as it starts.
TEST_F(HandoffScanTest, ACyclesRunRecordsAreStoredWhenItEnds) {
    write("a.md", "");
    write("b.md", "");
    executor.hold = true;
    executor.outcome = {"sig", false, true};
    const std::string a = handoff_file::fileId(corvane::standardizedPath(handoff("a.md").string()));
    const std::string b = handoff_file::fileId(corvane::standardizedPath(handoff("b.md").string()));
    // No cycle is active yet, so this record goes straight to the store.
    scheduler.recordLastRun("handoff_file_0", "old", true);  // outside a cycle: stored at once
    // loadLastRuns reads the store, so it equals the in-memory records.
    EXPECT_EQ(scheduler.loadLastRuns(), scheduler.lastRuns());
    // A record stored directly never touches the journal.
    EXPECT_TRUE(journal.records().empty());
    selectWorkspace();
    scheduler.configure(manager);
    ASSERT_TRUE(main.runUntil([&] { return executor.held.size() == 1; }, kCycleBound));

    const Date first = clock.now();
    executor.held[0]();
    // Two records: the one from before the cycle and a.md's.
    EXPECT_EQ(scheduler.lastRuns().size(), 2u);
    EXPECT_EQ(journal.records(), (HandoffLastRuns{{a, {"sig", false, first}}})) << "on disk before b starts";
    // Mid-cycle, a.md's record is held in memory and in the journal only.
    EXPECT_FALSE(scheduler.loadLastRuns().contains(a)) << "the store takes it when the cycle ends";
    // Configuring again during the cycle must not reload the store and lose a.md's record.
    scheduler.configure(manager);
    EXPECT_TRUE(scheduler.lastRuns().contains(a)) << "configured again during the cycle, it keeps the cycle's records";
    ASSERT_TRUE(main.runUntil([&] { return executor.held.size() == 2; }, kCycleBound));
    {
        // Killed during b's run, the application starts again on the same store and journal.
        HandoffFolderScheduler restarted{defaults, journal, agent, io, executor, main, clock, wake};
        EXPECT_EQ(restarted.loadLastRuns(),
                  (HandoffLastRuns{{"handoff_file_0", {"old", true, first}}, {a, {"sig", false, first}}}));
        EXPECT_TRUE(journal.records().empty());
    }
    // Advancing by 1 s dates b.md's record differently from a.md's, so each is seen to be dated
    // when its own run ends.
    clock.advance(1);
    executor.held[1]();
    awaitCycle();
    const HandoffLastRuns expected{
        {"handoff_file_0", {"old", true, first}}, {a, {"sig", false, first}}, {b, {"sig", false, clock.now()}}};
    EXPECT_EQ(scheduler.lastRuns(), expected);
    // When the cycle ends, store and memory agree on all three records and the journal is left
    // empty.
    EXPECT_EQ(scheduler.loadLastRuns(), expected);
    EXPECT_TRUE(journal.records().empty());

    // A scheduler that goes while its cycle runs keeps the runs that ended.
    defaults.remove(HandoffFolderScheduler::kRecordsKey);
    executor.held.clear();
    {
        // This scheduler is destroyed while its cycle is still going, after a.md has ended and
        // before b.md is handed over.
        HandoffFolderScheduler leaving{defaults, journal, agent, io, executor, main, clock, wake};
        leaving.configure(manager);
        ASSERT_TRUE(main.runUntil([&] { return executor.held.size() == 1; }, kCycleBound));
        executor.held[0]();
        // While it lives, the ended run sits in the journal only and has not reached the store.
        EXPECT_TRUE(scheduler.loadLastRuns().empty());
    }
    // Its destruction writes the ended run to the store and empties the journal.
    EXPECT_EQ(scheduler.loadLastRuns(), (HandoffLastRuns{{a, {"sig", false, clock.now()}}}));
    EXPECT_TRUE(journal.records().empty());
}

// The quit stops the queue where it stands: the runs that ended keep their records, the run it
// stops records nothing (the file runs again at the next start), a run that ended by itself before
// the stop reached it is recorded as it ended, and nothing starts afterwards, not the files still
// queued behind it either.
TEST_F(HandoffScanTest, AQuitRecordsOnlyTheRunsThatEndedByThemselvesAndStartsNoOther) {
    const struct {
        const char* name;
        HandoffRunOutcome end;
        bool recorded;
    } cases[] = {
        {"stopped by the quit", {"sig-b", true, true, true}, false},
        {"ended well before the stop reached it", {"sig-b", false, true}, true},
        {"failed on its own before the stop reached it", {"sig-b", true, true}, true},
    };
    // Three files, so that c.md is still waiting in the queue when the quit comes.
    for (const char* name : {"a.md", "b.md", "c.md"}) write(name, "");
    const std::string a = handoff_file::fileId(corvane::standardizedPath(handoff("a.md").string()));
    const std::string b = handoff_file::fileId(corvane::standardizedPath(handoff("b.md").string()));
    executor.hold = true;
    executor.outcome = {"sig", false, true};
    selectWorkspace();
    // The workspace is selected once; each case builds its own scheduler inside the loop, so it is
    // destroyed at the end of its iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(HandoffFolderScheduler::kRecordsKey);
        executor.held.clear();
        executor.files.clear();
        HandoffFolderScheduler quitting{defaults, journal, agent, io, executor, main, clock, wake};
        quitting.configure(manager);
        ASSERT_TRUE(main.runUntil([&] { return executor.held.size() == 1; }, kCycleBound));
        executor.held[0]();
        ASSERT_TRUE(main.runUntil([&] { return executor.held.size() == 2; }, kCycleBound));

        // The quit comes while b.md is held. It writes the runs that ended to the store at once
        // and empties the journal, before b.md ends.
        quitting.prepareForQuit();
        const HandoffLastRuns first{{a, {"sig", false, clock.now()}}};
        EXPECT_EQ(quitting.loadLastRuns(), first);
        EXPECT_TRUE(journal.records().empty());
        // The held completion is called with this case's outcome instead of executor.outcome.
        executor.held[1](c.end);
        main.runPending();
        ASSERT_TRUE(main.runUntil([&] { return !quitting.isRunCycleActive(); }, kCycleBound));

        HandoffLastRuns expected = first;
        // A recorded run is dated clock.now(), because the clock never moves in this test.
        if (c.recorded) expected[b] = {c.end.signature, c.end.failed, clock.now()};
        EXPECT_EQ(quitting.loadLastRuns(), expected);
        EXPECT_EQ(quitting.lastRuns(), expected);
        EXPECT_TRUE(journal.records().empty());
        EXPECT_EQ(ran(), (std::vector<std::string>{"a.md", "b.md"})) << "c.md waits for the next start";
        EXPECT_TRUE(quitting.runningFilePaths().empty());
        // After the quit the timer is stopped, and a later runCycle starts nothing: held stays at
        // two entries.
        EXPECT_FALSE(quitting.checkTimer().isActive());
        quitting.runCycle();
        main.runPending();
        EXPECT_FALSE(quitting.isRunCycleActive());
        EXPECT_EQ(executor.held.size(), 2u);
    }
}

// A full disk: the store cannot take the cycle's records when it ends, nor at the quit, so the
// journal keeps them, and the next start folds them in; the file that ran does not run again.
TEST_F(HandoffScanTest, AStoreWriteThatFailsLeavesTheRecordsInTheJournal) {
    write("a.md", "");
    const std::string path = corvane::standardizedPath(handoff("a.md").string());
    const std::string a = handoff_file::fileId(path);
    // This is a.md's real signature (empty text, current attributes), so after the restart the
    // scan sees the file unchanged and skips it.
    const std::string signature = handoff_file::changeSignature(path, "", handoff_file::attributes(handoff("a.md")));
    executor.outcome = {signature, false, true};
    const auto settings = dir / "settings";
    // The journal lives in its own folder, so it can still be written while the store cannot.
    HandoffRunJournal onDisk(dir / "journal" / "handoff-runs.journal");
    selectWorkspace();
    {
        platform::DefaultsStore full(settings / "defaults.json");
        // A regular file now stands where the store's folder would go, so every store write fails.
        writeFile(settings, "where the settings' folder should be: every write fails");
        HandoffFolderScheduler quitting{full, onDisk, agent, io, executor, main, clock, wake};
        quitting.configure(manager);
        ASSERT_TRUE(
            main.runUntil([&] { return executor.files.size() == 1 && !quitting.isRunCycleActive(); }, kCycleBound));
        const HandoffLastRuns recorded{{a, {signature, false, clock.now()}}};
        EXPECT_EQ(quitting.lastRuns(), recorded);
        EXPECT_EQ(onDisk.records(), recorded) << "kept for the next start";
        // The quit retries the store, fails again, and leaves the journal as it was.
        quitting.prepareForQuit();
        EXPECT_EQ(onDisk.records(), recorded);
    }
    // Removing the blocking file lets the new store write.
    fs::remove(settings);
    platform::DefaultsStore store(settings / "defaults.json");
    ASSERT_FALSE(store.value(HandoffFolderScheduler::kRecordsKey)) << "nothing reached the disk";

    // Building the restarted scheduler folds the journal into the store at once, before configure,
    // and then empties the journal.
    HandoffFolderScheduler restarted{store, onDisk, agent, io, executor, main, clock, wake};
    const HandoffLastRuns expected{{a, {signature, false, clock.now()}}};
    // A fresh store read from the same path checks the bytes on disk, not a value held in memory.
    EXPECT_EQ(platform::DefaultsStore(settings / "defaults.json").dataValue(HandoffFolderScheduler::kRecordsKey),
              platform::dataOf(*encodeHandoffLastRuns(expected)));
    EXPECT_TRUE(onDisk.records().empty());
    executor.files.clear();
    // The new scan finds a.md's success record with a matching signature, so it does not run the
    // file again.
    restarted.configure(manager);
    main.runPending();
    ASSERT_TRUE(main.runUntil([&] { return !restarted.isRunCycleActive(); }, kCycleBound));
    EXPECT_TRUE(ran().empty()) << "a.md ran already";
}

// Where the journal cannot take a record (a link stands at its path), the record goes to the store
// at once, before the cycle's next run starts, and the link's target is never written.
TEST_F(HandoffScanTest, ARecordTheJournalCannotTakeIsStoredAtOnce) {
    write("a.md", "");
    write("b.md", "");
    executor.hold = true;
    executor.outcome = {"sig", false, true};
    const std::string a = handoff_file::fileId(corvane::standardizedPath(handoff("a.md").string()));
    const std::string b = handoff_file::fileId(corvane::standardizedPath(handoff("b.md").string()));
    const auto journalFile = dir / "journal" / "handoff-runs.journal";
    writeFile(dir / "elsewhere.txt", "");
    fs::create_directories(journalFile.parent_path());
    // The journal's path is a symlink to elsewhere.txt, so the journal refuses to write there.
    fs::create_symlink(dir / "elsewhere.txt", journalFile);
    HandoffRunJournal linked(journalFile);
    HandoffFolderScheduler scheduling{defaults, linked, agent, io, executor, main, clock, wake};
    selectWorkspace();
    scheduling.configure(manager);
    ASSERT_TRUE(main.runUntil([&] { return executor.held.size() == 1; }, kCycleBound));

    executor.held[0]();
    // With the journal unusable, a.md's record is already in the store when the next run is handed
    // over.
    EXPECT_EQ(scheduling.loadLastRuns(), (HandoffLastRuns{{a, {"sig", false, clock.now()}}})) << "before b.md runs";
    ASSERT_TRUE(main.runUntil([&] { return executor.held.size() == 2; }, kCycleBound));
    executor.held[1]();
    ASSERT_TRUE(main.runUntil([&] { return !scheduling.isRunCycleActive(); }, kCycleBound));
    EXPECT_EQ(scheduling.loadLastRuns(),
              (HandoffLastRuns{{a, {"sig", false, clock.now()}}, {b, {"sig", false, clock.now()}}}));
    // The link's target is still empty, and the link itself is left in place.
    EXPECT_EQ(testing::readFile(dir / "elsewhere.txt"), "");
    EXPECT_TRUE(fs::is_symlink(journalFile));
}

// Each handoff throws. Both files are still offered, the cycle still ends, nothing stays marked
// running, and each failure gets its own log line.
TEST_F(HandoffScanTest, AnExecutorThatThrowsDoesNotStopTheAutomation) {
    write("a.md", "");
    write("b.md", "");
    executor.throws = true;
    configure();
    EXPECT_EQ(ran(), (std::vector<std::string>{"a.md", "b.md"}));
    EXPECT_FALSE(scheduler.isRunCycleActive());
    EXPECT_TRUE(scheduler.runningFilePaths().empty());
    EXPECT_TRUE(scheduler.lastRuns().empty()) << "a run that never started leaves no record";
    const auto lines = logs.messages("handoff-scheduler");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Handoff] execute failed a.md: the run could not start"),
              lines.end());
    executor.throws = false;
    cycle();
    // A run that never started left no record, so both files run again once the executor stops
    // throwing.
    EXPECT_EQ(ran(), (std::vector<std::string>{"a.md", "b.md"}));
}

TEST_F(HandoffScanTest, BadFilesNeverCrashOrBlockTheScan) {
    testing::TemporaryDirectory outside;
    writeFile(outside / "secret.md", frontMatter("handoff_status: queued\n"));
    write("good.md", "");
    write("latin.md", "---\nhandoff_status: queued\n---\ncaf\xe9 \xff\n");
    // This resolves to a notes folder beside handoff/, inside the workspace, so it is not listed
    // itself but can be reached through a link.
    write("../notes/inside.md", frontMatter("handoff_status: queued\n"));
    // A link that stays inside the workspace is read through, and it runs under the link's own
    // name.
    fs::create_symlink("../notes/inside.md", handoff("inner-link.md"));
    // A file link and a folder link that point out of the workspace; neither is read.
    fs::create_symlink(outside / "secret.md", handoff("outside.md"));
    fs::create_directory_symlink(outside.path(), handoff("outside-folder"));
    // A link to itself, which makes resolving it fail with too many levels of symbolic links.
    fs::create_symlink("loop.md", handoff("loop.md"));
    fs::create_directories(handoff("sub"));
    // sub/up points back to handoff/; the expected list holds no "sub/up/..." entry, so the
    // listing does not descend through it.
    fs::create_directory_symlink("..", handoff("sub/up"));
    ::mkfifo(handoff("pipe.md").c_str(), 0600);
    {
        std::ofstream huge(handoff("huge.md"), std::ios::binary);
        huge << frontMatter("handoff_status: queued\n");
        // Seeking past the end makes the file's size exceed 50 MiB while only a few bytes are
        // written.
        huge.seekp(50 * 1024 * 1024);
        huge << "end";
    }
    configure();
    // latin.md holds bytes that are not valid UTF-8 and still runs; no file from the outside
    // folder is listed.
    EXPECT_EQ(ran(), (std::vector<std::string>{"good.md", "inner-link.md", "latin.md"}));
    std::vector<std::string> failures;
    // rfind with a start position of 0 tests only for the prefix.
    for (const auto& line : logs.messages("handoff-scheduler"))
        if (line.rfind("[Handoff] read fail ", 0) == 0) failures.push_back(line);
    // The four files that cannot be read are logged once each, in name order; the two folder links
    // produce no read failure.
    EXPECT_EQ(failures,
              (std::vector<std::string>{
                  "[Handoff] read fail huge.md: 读取失败: “huge.md”超出了允许的文件大小。",
                  "[Handoff] read fail loop.md: 读取失败: 无法访问“loop.md”：Too many levels of symbolic links",
                  "[Handoff] read fail outside.md: 读取失败: “outside.md”链接到工作区之外。",
                  "[Handoff] read fail pipe.md: 读取失败: “pipe.md”不是普通文件。",
              }));
}

// Without debug logging the workspace's path, a file's name and why it could not be read stay out
// of the log.
TEST_F(HandoffScanTest, WithoutDebugLoggingPathsAndReasonsArePrivate) {
    // Raising the minimum level to Info turns off debug-level detail, and the paths and reasons in
    // the log become <private>.
    corvane::Logger::setMinimumLevel(corvane::LogLevel::Info);
    write("good.md", "");
    ::mkfifo(handoff("秘密计划.md").c_str(), 0600);
    configure();

    const auto lines = logs.messages("handoff-scheduler");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Handoff] configure root=<private>"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Handoff] read fail <private>: <private>"), lines.end());
    for (const auto& line : lines) EXPECT_EQ(line.find("秘密计划"), std::string::npos) << line;
}

// When the handoff folder itself links out of the workspace, nothing under it is read, the summary
// shows 0 files, and the outside file's name is never logged.
TEST_F(HandoffScanTest, AHandoffFolderThatLinksOutOfTheWorkspaceIsNotRead) {
    testing::TemporaryDirectory outside;
    writeFile(outside / "task.md", frontMatter("handoff_status: queued\n"));
    fs::create_directory_symlink(outside.path(), root / "handoff");
    configure();
    EXPECT_TRUE(ran().empty());
    EXPECT_EQ(summaries, (std::vector<std::string>{"已扫描 0 个文件，无待执行队列"}));
    for (const auto& line : logs.messages("handoff-scheduler"))
        EXPECT_EQ(line.find("task.md"), std::string::npos) << line;

    // A link that stays inside the workspace still leads to the handoff files.
    fs::remove(root / "handoff");
    writeFile(root / "real-handoff/inside.md", "");
    // The relative link resolves against the workspace root and stays inside it, so its file runs.
    fs::create_directory_symlink("real-handoff", root / "handoff");
    cycle();
    EXPECT_EQ(ran(), std::vector<std::string>{"inside.md"});
}

// A chain of `levels` folders named `name` below `base`, each with a handoff file "f.md", made by
// descriptor: its paths may outgrow what a path can hold. Removed again, by descriptor, at the end.
class FolderChain {
public:
    // Each level is made relative to the previous folder's descriptor with mkdirat and openat, so
    // no full path is ever built and the depth is not limited by PATH_MAX.
    FolderChain(const fs::path& base, std::string name, int levels) : base_(base), name_(std::move(name)) {
        int folder = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // The loop stops early if a folder cannot be opened.
        for (int level = 0; level < levels && folder >= 0; ++level) {
            ::mkdirat(folder, name_.c_str(), 0700);
            const int next = ::openat(folder, name_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            folder = next;
            ::close(::openat(folder, "f.md", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        }
        if (folder >= 0) ::close(folder);
    }
    // Removal starts from a fresh descriptor of the base folder; the chain's own descriptors were
    // already closed.
    ~FolderChain() { remove(::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }
    // Copying is deleted so that the chain is removed only once.
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

private:
    // Empties the chain below the folder open at `folder`, deepest first, and closes it.
    void remove(int folder) {
        // A descriptor that failed to open ends the recursion.
        if (folder < 0) return;
        const int next = ::openat(folder, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next >= 0) {
            ::unlinkat(next, "f.md", 0);
            remove(next);
            ::unlinkat(folder, name_.c_str(), AT_REMOVEDIR);
        }
        ::close(folder);
    }

    fs::path base_;
    std::string name_;
};

// A very deep handoff tree, or one whose paths grow longer than a path can be, is listed down to the
// bounds only: the folders beyond them are skipped, said once in the log, and every other file is
// still listed, also those that sort after the deep folder.
TEST_F(HandoffScanTest, ADeepTreeIsListedDownToTheBoundsAndTheRestIsKept) {
    struct Case {
        const char* name;
        std::string folderName;
        int levels;
        std::size_t listedOfTheChain;
    };
    // The bytes left for a path below handoff/ within PATH_MAX, after the terminating NUL and the
    // separator.
    const std::size_t budget = PATH_MAX - 1 - (root / "handoff").native().size() - 1;
    const std::string longName(200, 'n');
    const Case cases[] = {
        {"deeper than 64 folders", "d", 100, 64},
        {"paths longer than a path", longName, 40, (budget - 4) / (longName.size() + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture caseLogs;
        // Each case starts from a fresh handoff folder with the same three ordinary files.
        fs::remove_all(root / "handoff");
        write("a.md", "");
        write("z.md", "");
        write("zz/after.md", "");
        const FolderChain chain(root / "handoff", c.folderName, c.levels);

        // listFiles is called directly, without the scheduler, on the workspace root.
        const auto files = handoff_file::listFiles(root);

        std::size_t ofTheChain = 0;
        std::vector<std::string> others;
        for (const auto& file : files) {
            // The handoff folder's path and its separator are cut off, leaving the relative name.
            const std::string relative = file.native().substr((root / "handoff").native().size() + 1);
            if (relative.starts_with(c.folderName + "/")) {
                ++ofTheChain;
            } else {
                others.push_back(relative);
            }
        }
        EXPECT_EQ(ofTheChain, c.listedOfTheChain);
        // zz/after.md sorts after both chain folders, so listing it shows that the walk goes on
        // after the skipped folder.
        EXPECT_EQ(others, (std::vector<std::string>{"a.md", "z.md", "zz/after.md"}));
        const auto lines = caseLogs.messages("handoff-scheduler");
        // The skip is logged only once per case, however many levels lie beyond the bound.
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("[Handoff] skip deep folder "); }),
            1);
    }
}

TEST_F(HandoffScanTest, RunRecordsAreStoredAndACorruptStoreReadsAsEmpty) {
    // Text that is not valid JSON is stored under the records key.
    defaults.set(HandoffFolderScheduler::kRecordsKey, platform::dataOf("{\"x\": 1"));
    // A store that cannot be decoded reads as no records rather than as an error.
    EXPECT_TRUE(scheduler.loadLastRuns().empty());
    write("a.md", "");
    executor.outcome = {"sig-a", true, true};
    configure();
    EXPECT_EQ(ran(), std::vector<std::string>{"a.md"});
    const std::string a = handoff_file::fileId(corvane::standardizedPath(handoff("a.md").string()));
    // The failed run's outcome replaces the unreadable store contents instead of being lost.
    EXPECT_EQ(scheduler.lastRuns(), (HandoffLastRuns{{a, {"sig-a", true, clock.now()}}}))
        << "the run's outcome is recorded over the unreadable store";

    // Outside a cycle, the record is stored at once and sits beside a.md's.
    scheduler.recordLastRun("handoff_file_1", "sig", true);
    const HandoffLastRuns expected{{a, {"sig-a", true, clock.now()}}, {"handoff_file_1", {"sig", true, clock.now()}}};
    EXPECT_EQ(scheduler.lastRuns(), expected);
    EXPECT_EQ(scheduler.loadLastRuns(), expected);
    // Advancing 5 s before the third record checks that dates survive the store's round trip.
    clock.advance(5);
    scheduler.recordLastRun("handoff_file_2", "", false);
    EXPECT_EQ(scheduler.loadLastRuns().size(), 3u);
    EXPECT_EQ(scheduler.lastRuns(), scheduler.loadLastRuns());
}

TEST_F(HandoffScanTest, WithoutAWorkspaceNothingHappens) {
    // Configured with no workspace selected, the scheduler runs no cycle and sets no summary.
    scheduler.configure(manager);
    main.runPending();
    EXPECT_FALSE(scheduler.isRunCycleActive());
    EXPECT_EQ(scheduler.lastScanSummary(), std::nullopt);
    EXPECT_EQ(logs.messages("handoff-scheduler").front(), "[Handoff] configure root=nil");
    // The 60-second scan timer runs even without a workspace; its interval is given in
    // milliseconds.
    EXPECT_TRUE(scheduler.checkTimer().isActive());
    EXPECT_EQ(scheduler.checkTimer().interval(), 60'000);
}

}  // namespace
}  // namespace pimo
