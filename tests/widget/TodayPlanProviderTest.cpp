/*
 * TodayPlanProvider reads the today-plan snapshot file from the app group's folder under
 * XDG_DATA_HOME. It hands results to completions given to getSnapshot and getTimeline. The fixture
 * points XDG_DATA_HOME into a temporary folder and gives the provider a clock that returns the
 * fixture's `now`. Its helpers require each call to complete exactly once before returning. The
 * tests cover the fallback to the empty snapshot for any missing or unusable file, the refusal of
 * pipes, folders and links, and the size bound. They also cover tolerant decoding, rereading on
 * every call, the timeline's dates and the placeholder, which never reads the file.
 */
#include "widget/todayplan/TodayPlanProvider.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringList>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryDirectory.h"
#include "widget/todayplan/TodayPlanEntry.h"

using namespace pimo;
using namespace pimo::widget;
using pimo::testing::ScopedEnvironmentVariable;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

// The clock reading every fixture-based test sees unless a test builds its own provider.
const QDateTime kTen = QDateTime::fromString(QStringLiteral("2025-03-01T10:00:00Z"), Qt::ISODate);

corvane::Date dateOf(const QDateTime& moment) {
    // Milliseconds are divided by 1000.0, so fractions of a second survive; 1500 ms becomes 1.5
    // seconds.
    return corvane::Date::fromUnixSeconds(static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0);
}

// A snapshot file as the application writes it, with the first `replace` in its text replaced by `with`.
std::string snapshotJSON(const std::string& replace = "", const std::string& with = "") {
    // The task rows list, in order, the title, whether the task is linked to a nested plan,
    // whether it is ticked, and the done and total counts of that plan.
    std::string json =
        R"({"schemaVersion":2,"updatedAt":762516000.5,"hasDocument":true,"documentTitle":"发布日计划",)"
        R"("tags":["发布","focus"],"description":"今天收尾。","progress":0.5,)"
        R"("tasks":[{"title":"写说明","isComplex":false,"isChecked":true,"nestedDone":0,"nestedTotal":0},)"
        R"({"title":"子计划","isComplex":true,"isChecked":false,"nestedDone":3,"nestedTotal":4}]})";
    // `replace` must occur in the text, and only its first occurrence is changed.
    if (!replace.empty()) json.replace(json.find(replace), replace.size(), with);
    return json;
}

class TodayPlanProviderTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;
    // Members are built in declaration order, so `dir` exists before its path is used here and for
    // `file`.
    ScopedEnvironmentVariable data{"XDG_DATA_HOME", (dir / "data").string()};
    std::filesystem::path file = dir / "data" / "group.com.qel.pimomac" / "today-plan-widget.json";
    QDateTime now = kTen;
    // The lambda reads `now` at each call rather than copying it, so a test could move the clock
    // between calls.
    TodayPlanProvider provider{[this] { return now; }};

    // The snapshot of getSnapshot, whose completion must have run exactly once before it returned.
    TodayPlanWidgetSnapshot loaded() const {
        std::vector<std::shared_ptr<const TimelineEntry>> entries;
        // The request asks for the medium family; the completion receives the entry.
        provider.getSnapshot({WidgetFamily::Medium, false}, [&](auto entry) { entries.push_back(std::move(entry)); });
        EXPECT_EQ(entries.size(), 1u);
        // Falling back to a default snapshot keeps a missing completion a failed count check
        // rather than a crash.
        return entries.empty() ? TodayPlanWidgetSnapshot{} : snapshotOf(*entries.front());
    }
    Timeline timeline() const {
        std::vector<Timeline> timelines;
        provider.getTimeline({WidgetFamily::Small, false}, [&](Timeline t) { timelines.push_back(std::move(t)); });
        EXPECT_EQ(timelines.size(), 1u);
        return timelines.empty() ? Timeline{} : timelines.front();
    }
    static const TodayPlanWidgetSnapshot& snapshotOf(const TimelineEntry& entry) {
        // A reference dynamic_cast throws std::bad_cast if the provider ever hands back an entry
        // of another type.
        return dynamic_cast<const TodayPlanEntry&>(entry).snapshot();
    }
    // The expected empty snapshot is dated by the same clock the provider uses.
    TodayPlanWidgetSnapshot empty() const { return TodayPlanWidgetSnapshot::empty(dateOf(now)); }
};

TEST_F(TodayPlanProviderTest, WithoutTheSharedFolderEveryCallCompletesWithTheEmptySnapshot) {
    // A whole snapshot is in place, so an empty result can only come from the provider failing to
    // find the folder.
    writeFile(file, snapshotJSON());
    // A relative XDG_DATA_HOME is not used, and without HOME there is nothing to fall back on.
    ScopedEnvironmentVariable noData("XDG_DATA_HOME", "relative/data");
    ScopedEnvironmentVariable noHome("HOME", std::nullopt);
    EXPECT_EQ(loaded(), empty());
    const Timeline later = timeline();
    ASSERT_EQ(later.entries.size(), 1u);
    ASSERT_TRUE(later.entries.front());
    EXPECT_EQ(snapshotOf(*later.entries.front()), empty());
}

// A file that is missing, unreadable or not one whole snapshot is shown as a day without a plan;
// one bad field discards the whole file.
TEST_F(TodayPlanProviderTest, AnythingButAWholeSnapshotReadsAsTheEmptySnapshot) {
    struct Case {
        const char* name;
        std::optional<std::string> contents;  // nothing: no file
    };
    // Each case differs from a whole snapshot in one way. These include a missing list of tags, a
    // progress given as text, a fractional count and a task without its ticked state.
    const std::vector<Case> cases = {
        {"no file", std::nullopt},
        {"an empty file", ""},
        {"an empty object", "{}"},
        {"not JSON", "{\"schemaVersion\":2,"},
        {"a list", "[]"},
        {"tags null", snapshotJSON(R"(["发布","focus"])", "null")},
        {"tags missing", snapshotJSON(R"("tags":["发布","focus"],)", "")},
        {"a text progress", snapshotJSON(R"("progress":0.5)", R"("progress":"0.5")")},
        {"a fractional count", snapshotJSON(R"("nestedDone":3)", R"("nestedDone":3.5)")},
        {"a task without its state", snapshotJSON(R"("isChecked":true,)", "")},
    };
    for (const Case& c : cases) {
        // The file is removed first, so the no-file case really has none and each written case
        // starts fresh.
        std::filesystem::remove(file);
        if (c.contents) writeFile(file, *c.contents);
        EXPECT_EQ(loaded(), empty()) << c.name;
    }
}

// Only a regular file is read, and never through a link: a pipe in the file's place would hold the
// host's only thread in open() (the read is bounded; should it hang, a writer is opened to free it),
// and a link could show any file of the user's.
TEST_F(TodayPlanProviderTest, AnythingButARegularFileReadsAsTheEmptySnapshot) {
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // A whole snapshot placed outside the shared folder, so following the link would visibly show
    // it instead of the empty snapshot.
    const std::filesystem::path real = dir / "elsewhere.json";
    writeFile(real, snapshotJSON());
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(file); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to a whole snapshot", [&] { std::filesystem::create_symlink(real, file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears whichever folder, pipe or link the previous case left in the file's
        // place.
        std::filesystem::remove_all(file);
        std::filesystem::create_directories(file.parent_path());
        c.make();
        // The read runs on its own thread, so a provider that blocked opening the pipe would fail
        // the test instead of hanging it.
        auto reading = std::async(std::launch::async, [&] { return loaded(); });
        if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the read blocked";
            // A non-blocking write-open of a FIFO fails when no reader is waiting, hence the
            // check. When a reader is blocked in open(), this open releases it.
            const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        // get() waits for the reading thread, so the case ends only once the provider has
        // returned.
        EXPECT_EQ(reading.get(), empty());
    }
}

TEST_F(TodayPlanProviderTest, AWholeSnapshotIsShownAsWritten) {
    writeFile(file, snapshotJSON());
    const TodayPlanWidgetSnapshot snapshot = loaded();
    EXPECT_EQ(snapshot.schemaVersion, 2);
    // updatedAt keeps the file's raw seconds value, including its fraction.
    EXPECT_EQ(snapshot.updatedAt, corvane::Date{762516000.5});
    EXPECT_TRUE(snapshot.hasDocument);
    EXPECT_EQ(snapshot.documentTitle, "发布日计划");
    EXPECT_EQ(snapshot.tags, (std::vector<std::string>{"发布", "focus"}));
    EXPECT_EQ(snapshot.description, "今天收尾。");
    EXPECT_EQ(snapshot.progress, 0.5);
    // Rows compare in file order, field by field.
    const std::vector<TodayPlanWidgetSnapshot::TaskRow> rows = {{"写说明", false, true, 0, 0},
                                                                {"子计划", true, false, 3, 4}};
    EXPECT_EQ(snapshot.tasks, rows);
}

// Global because Qt's message handler is a plain function pointer that cannot capture test state.
QStringList warnings;
void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Only warnings are recorded; other message types are ignored.
    if (type == QtWarningMsg) warnings.append(message);
}

// The real file holds a few KB: one beyond the bound is not read (a few hundred MB would hold the
// host for seconds), shows as a day without a plan and leaves one line in the log.
TEST_F(TodayPlanProviderTest, AFileBeyondTheSizeBoundIsNotRead) {
    const std::string whole = snapshotJSON();
    // Spaces go in before the final brace, which keeps the JSON valid. For a base text of n bytes,
    // (n - 1) + (size - n) + 1 gives exactly `size` bytes.
    const auto padded = [&](qint64 size) {
        return whole.substr(0, whole.size() - 1) + std::string(static_cast<std::size_t>(size) - whole.size(), ' ') +
               "}";
    };
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    // A file of exactly the bound is read in full and logs nothing, so the bound is inclusive.
    writeFile(file, padded(TodayPlanProvider::kLargestFileBytes));
    EXPECT_EQ(loaded().documentTitle, "发布日计划");
    EXPECT_TRUE(warnings.isEmpty());
    writeFile(file, padded(TodayPlanProvider::kLargestFileBytes + 1));
    EXPECT_EQ(loaded(), empty());
    // The previous handler is restored before the asserts, so a failing assert cannot leave this
    // handler installed for later tests.
    qInstallMessageHandler(previous);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().contains("today-plan-widget.json is larger than 1048576 bytes"))
        << warnings.front().toStdString();
}

// The title may be left out or null; the version is read but never checked; unknown keys are
// ignored.
TEST_F(TodayPlanProviderTest, TolerantFieldsDecode) {
    struct Case {
        const char* name;
        std::string contents;
        std::optional<std::string> title;
        int schemaVersion;
    };
    // A null title and a missing one both decode to no title. Schema versions other than 2 are
    // kept as written, and an unknown key is skipped.
    const std::vector<Case> cases = {
        {"a null title", snapshotJSON(R"("发布日计划")", "null"), std::nullopt, 2},
        {"no title", snapshotJSON(R"("documentTitle":"发布日计划",)", ""), std::nullopt, 2},
        {"version 1", snapshotJSON(R"("schemaVersion":2)", R"("schemaVersion":1)"), "发布日计划", 1},
        {"version 3", snapshotJSON(R"("schemaVersion":2)", R"("schemaVersion":3)"), "发布日计划", 3},
        {"an unknown key", snapshotJSON(R"("progress")", R"("theme":"dark","progress")"), "发布日计划", 2},
    };
    for (const Case& c : cases) {
        writeFile(file, c.contents);
        const TodayPlanWidgetSnapshot snapshot = loaded();
        // Differing from the empty snapshot shows that the file was decoded rather than discarded.
        EXPECT_NE(snapshot, empty()) << c.name;
        EXPECT_EQ(snapshot.documentTitle, c.title) << c.name;
        EXPECT_EQ(snapshot.schemaVersion, c.schemaVersion) << c.name;
        EXPECT_EQ(snapshot.tasks.size(), 2u) << c.name;
    }
}

// The provider keeps nothing between calls, so each call reflects the file as it is at that
// moment.
TEST_F(TodayPlanProviderTest, EveryCallReadsTheFileAgain) {
    writeFile(file, snapshotJSON());
    EXPECT_EQ(loaded().documentTitle, "发布日计划");
    writeFile(file, snapshotJSON("发布日计划", "第二版"));
    EXPECT_EQ(loaded().documentTitle, "第二版");
    const Timeline later = timeline();
    ASSERT_EQ(later.entries.size(), 1u);
    ASSERT_TRUE(later.entries.front());
    EXPECT_EQ(snapshotOf(*later.entries.front()).documentTitle, "第二版");
    std::filesystem::remove(file);
    EXPECT_EQ(loaded(), empty());
}

// The entry is dated by one reading of the clock and the reload by a second one, 30 minutes on:
// neither depends on the snapshot's own date.
TEST_F(TodayPlanProviderTest, TheTimelineHasOneEntryAndReloadsThirtyMinutesAfterTheCall) {
    writeFile(file, snapshotJSON());
    int readings = 0;
    // Each clock reading is 3 ms later than the one before: the first gives 10:00, the second
    // 10:00 plus 3 ms.
    TodayPlanProvider ticking([&] { return kTen.addMSecs(3 * readings++); });
    std::vector<Timeline> timelines;
    ticking.getTimeline({WidgetFamily::Large, false}, [&](Timeline t) { timelines.push_back(std::move(t)); });
    ASSERT_EQ(timelines.size(), 1u);
    ASSERT_EQ(timelines[0].entries.size(), 1u);
    ASSERT_TRUE(timelines[0].entries[0]);
    EXPECT_EQ(timelines[0].entries[0]->date(), kTen);
    // The reload comes from the second reading plus 30 minutes, not from the first reading or the
    // snapshot's updatedAt.
    EXPECT_EQ(timelines[0].reloadAfter, kTen.addSecs(30 * 60).addMSecs(3));
    EXPECT_EQ(snapshotOf(*timelines[0].entries[0]).documentTitle, "发布日计划");
}

TEST_F(TodayPlanProviderTest, ThePlaceholderIsTheSampleAndNeverReadsTheFile) {
    writeFile(file, snapshotJSON());
    // The file holds a different plan, so the sample's fields prove the file was not read.
    const auto entry = provider.placeholder({WidgetFamily::Small, true});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->date(), kTen);
    const TodayPlanWidgetSnapshot& sample = snapshotOf(*entry);
    EXPECT_EQ(sample.schemaVersion, 2);
    // The sample's updatedAt comes from the clock, not from any file.
    EXPECT_EQ(sample.updatedAt, dateOf(kTen));
    EXPECT_TRUE(sample.hasDocument);
    EXPECT_EQ(sample.documentTitle, "计划示例");
    EXPECT_EQ(sample.tags, std::vector<std::string>{"工作"});
    EXPECT_EQ(sample.description, "一句话描述与首页计划卡一致。");
    EXPECT_EQ(sample.progress, 0.45);
    const std::vector<TodayPlanWidgetSnapshot::TaskRow> rows = {{"简单待办", false, false, 0, 0},
                                                                {"嵌套计划", true, false, 2, 5}};
    EXPECT_EQ(sample.tasks, rows);
}

TEST_F(TodayPlanProviderTest, APreviewReadsTheRealFileLikeAnyOtherCall) {
    writeFile(file, snapshotJSON());
    std::shared_ptr<const TimelineEntry> entry;
    // The request marks a preview, yet the completion still carries the file's snapshot, dated by
    // the clock.
    provider.getSnapshot({WidgetFamily::Small, true}, [&](auto e) { entry = std::move(e); });
    ASSERT_TRUE(entry);
    EXPECT_EQ(snapshotOf(*entry).documentTitle, "发布日计划");
    EXPECT_EQ(entry->date(), kTen);
}

}  // namespace
