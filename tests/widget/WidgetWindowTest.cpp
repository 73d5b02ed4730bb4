/*
 * Drives a WidgetWindow through a scripted provider that records each completion instead of
 * answering, so each test decides when, and in what order, the provider replies. A fake clock,
 * read through the `now` member, lets the tests move time and call recheck. The tests read what
 * the window shows from the text of the QLabel view and from the single-shot "nextChange" timer
 * the window schedules. The cases cover the placeholder, stale and repeated replies, catching up
 * after a wake, overdue reloads, snapshots and the fixed size of each family.
 */
#include "widget/host/WidgetWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>
#include <vector>

using namespace pimo::widget;

namespace {

const QDateTime kNine = QDateTime::fromString(QStringLiteral("2025-03-01T09:00:00Z"), Qt::ISODate);

// Minutes after 9:00 UTC: at(5) is 9:05, the test's starting clock.
QDateTime at(int minutes) { return kNine.addSecs(60 * minutes); }

class NamedEntry final : public TimelineEntry {
public:
    NamedEntry(QDateTime date, QString name) : TimelineEntry(std::move(date)), name(std::move(name)) {}
    QString name;
};

// The calls the window made of its provider, kept for the test to answer when it likes.
struct ProviderCalls {
    // Completions are stored, not called, so the window stays waiting until the test calls one.
    std::vector<TimelineProvider::TimelineCompletion> timelines;
    std::vector<TimelineProvider::EntryCompletion> snapshots;
    // Contexts of both kinds of request, in call order, so contexts[0] belongs to the first
    // request of either kind.
    std::vector<TimelineContext> contexts;
};

class ScriptedProvider final : public TimelineProvider {
public:
    explicit ScriptedProvider(ProviderCalls& calls) : calls_(calls) {}
    std::shared_ptr<const TimelineEntry> placeholder(const TimelineContext&) const override {
        // Named "placeholder" so the view shows that word until a real answer is delivered.
        return std::make_shared<NamedEntry>(kNine, "placeholder");
    }
    void getSnapshot(const TimelineContext& context, EntryCompletion completion) const override {
        calls_.contexts.push_back(context);
        calls_.snapshots.push_back(std::move(completion));
    }
    void getTimeline(const TimelineContext& context, TimelineCompletion completion) const override {
        calls_.contexts.push_back(context);
        calls_.timelines.push_back(std::move(completion));
    }

private:
    ProviderCalls& calls_;
};

// Builds a timeline from (minutes, name) pairs and a reload moment, all counted in minutes after
// 9:00.
Timeline timeline(std::vector<std::pair<int, QString>> entries, int reloadMinutes) {
    Timeline result;
    for (auto& [minutes, name] : entries) result.entries.push_back(std::make_shared<NamedEntry>(at(minutes), name));
    result.reloadAfter = at(reloadMinutes);
    return result;
}

class WidgetWindowTest : public ::testing::Test {
protected:
    ProviderCalls calls;
    QDateTime now = at(5);
    // Declared before `window`, so it is built first; makeProvider hands each provider the test's
    // `calls` record.
    WidgetConfiguration configuration = [this] {
        WidgetConfiguration c;
        c.kind = "Scripted";
        c.displayName = "脚本";
        c.supportedFamilies = {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large};
        c.makeProvider = [this] { return std::make_unique<ScriptedProvider>(calls); };
        c.makeView = [](const TimelineEntry& entry, WidgetFamily) -> std::unique_ptr<QWidget> {
            // The view is a QLabel holding the entry's name, which shown() reads back; the cast
            // holds because every entry here is a NamedEntry.
            return std::make_unique<QLabel>(dynamic_cast<const NamedEntry&>(entry).name);
        };
        return c;
    }();
    // The window reads time only through this lambda, so assigning `now` moves its clock without
    // waiting.
    WidgetWindow window{configuration, WidgetFamily::Medium, [this] { return now; }};
    int renders = 0;

    void SetUp() override {
        QObject::connect(&window, &WidgetWindow::rendered, [this] { ++renders; });
    }
    QString shown() const {
        const auto* label = qobject_cast<QLabel*>(window.view());
        return label ? label->text() : QString();
    }
    // May be null, which is why the tests assert it before reading it.
    const QTimer* timer() const { return window.findChild<QTimer*>(QStringLiteral("nextChange")); }
};

TEST_F(WidgetWindowTest, ThePlaceholderShowsUntilTheTimelineArrivesThenTheEntryThatIsDue) {
    window.reloadTimeline();
    EXPECT_EQ(shown(), "placeholder");
    EXPECT_TRUE(window.isWaitingForProvider());
    ASSERT_EQ(calls.timelines.size(), 1u);
    EXPECT_EQ(calls.contexts[0].family, WidgetFamily::Medium);
    EXPECT_FALSE(calls.contexts[0].isPreview);

    calls.timelines[0](timeline({{0, "A"}, {10, "B"}}, 30));
    EXPECT_EQ(shown(), "A");
    EXPECT_FALSE(window.isWaitingForProvider());
    ASSERT_TRUE(window.view());
    EXPECT_EQ(window.view()->parentWidget(), &window);
    EXPECT_EQ(window.view()->geometry(), window.rect());
    ASSERT_TRUE(timer());
    EXPECT_TRUE(timer()->isActive());
    // The interval is in milliseconds: from the clock's 9:05 to B's 9:10.
    EXPECT_EQ(timer()->interval(), 5 * 60 * 1000) << "set for B at 9:10";
}

TEST_F(WidgetWindowTest, OnlyTheAnswerToTheLatestRequestCountsAndOnlyOnce) {
    window.reloadTimeline();
    window.reloadTimeline();
    ASSERT_EQ(calls.timelines.size(), 2u);
    // This answer is to the first request, which the second replaced, so it is dropped and the
    // placeholder stays.
    calls.timelines[0](timeline({{0, "old"}}, 30));
    EXPECT_EQ(shown(), "placeholder");
    calls.timelines[1](timeline({{0, "new"}}, 30));
    EXPECT_EQ(shown(), "new");
    const int rendersSoFar = renders;
    // Calling the same completion a second time must neither change the view nor emit rendered
    // again.
    calls.timelines[1](timeline({{0, "again"}}, 30));
    EXPECT_EQ(shown(), "new");
    EXPECT_EQ(renders, rendersSoFar);
}

// Timers stand still while the machine sleeps: a recheck after a wake catches up with the clock.
TEST_F(WidgetWindowTest, ARecheckShowsTheEntryNowDueAndReloadsOnceTheReloadMomentHasPassed) {
    window.reloadTimeline();
    calls.timelines[0](timeline({{0, "A"}, {10, "B"}}, 30));
    const int rendersSoFar = renders;
    // At 9:05 A is still the entry that is due, so the recheck renders nothing.
    window.recheck();
    EXPECT_EQ(renders, rendersSoFar) << "nothing changed yet";

    now = at(12);
    window.recheck();
    EXPECT_EQ(shown(), "B");
    EXPECT_EQ(calls.timelines.size(), 1u);
    ASSERT_TRUE(timer());
    // After B, the only moment left is the reload at 9:30, which from 9:12 is 18 minutes.
    EXPECT_EQ(timer()->interval(), 18 * 60 * 1000) << "set for the reload at 9:30";

    now = at(95);
    // At 10:35 the 9:30 reload has passed, so the recheck asks for a new timeline while B stays on
    // show.
    window.recheck();
    ASSERT_EQ(calls.timelines.size(), 2u) << "a new timeline is asked for";
    EXPECT_EQ(shown(), "B") << "until it comes";
    calls.timelines[1](timeline({{95, "C"}}, 125));
    EXPECT_EQ(shown(), "C");
}

// A provider whose reload moment has passed already is asked again only after a pause.
TEST_F(WidgetWindowTest, AnOverdueReloadWaitsAMoment) {
    window.reloadTimeline();
    // The reload moment is 9:01 but the clock reads 9:05, so the window arms the timer for
    // kMinimumWaitMilliseconds instead of asking again at once.
    calls.timelines[0](timeline({{0, "A"}}, 1));
    EXPECT_EQ(calls.timelines.size(), 1u);
    ASSERT_TRUE(timer());
    EXPECT_EQ(timer()->interval(), WidgetWindow::kMinimumWaitMilliseconds);
}

TEST_F(WidgetWindowTest, ASnapshotIsAPreviewWithoutATimeline) {
    window.showSnapshot();
    ASSERT_EQ(calls.snapshots.size(), 1u);
    // The snapshot is the only request, so contexts[0] is its context.
    EXPECT_TRUE(calls.contexts[0].isPreview);
    EXPECT_TRUE(window.isWaitingForProvider());
    calls.snapshots[0](std::make_shared<NamedEntry>(now, "picture"));
    EXPECT_EQ(shown(), "picture");
    EXPECT_FALSE(window.isWaitingForProvider());
    ASSERT_TRUE(timer());
    // A snapshot schedules no change: the timer exists but is idle.
    EXPECT_FALSE(timer()->isActive());
}

TEST_F(WidgetWindowTest, EachFamilyHasItsSize) {
    const std::vector<std::pair<WidgetFamily, QSize>> sizes = {
        {WidgetFamily::Small, {170, 170}}, {WidgetFamily::Medium, {364, 170}}, {WidgetFamily::Large, {364, 382}}};
    for (const auto& [family, size] : sizes) {
        const WidgetWindow sized(configuration, family, [this] { return now; });
        EXPECT_EQ(sized.size(), size);
        EXPECT_EQ(sized.minimumSize(), size);
        EXPECT_EQ(sized.maximumSize(), size);
        EXPECT_TRUE(sized.windowFlags().testFlag(Qt::FramelessWindowHint));
    }
}

}  // namespace
