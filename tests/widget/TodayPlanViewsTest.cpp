/*
 * TodayPlanWidgetView builds a widget tree for one TodayPlanEntry in one family. These tests
 * inspect that tree by object name. They read label texts in the order the labels were created and
 * the dynamic properties textStyle, colorRole, symbolName and maximumLines, which carry the look
 * as names. The View helper owns both the entry and the view. Cases cover the empty snapshot, a
 * five-task plan in each family, task lines by kind and state, progress formatting, the
 * description hint, title and tags lines, per-family styles and insets, and an entry of another
 * type.
 */
#include "widget/todayplan/TodayPlanWidgetView.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QLabel>
#include <cmath>
#include <limits>

#include "widget/todayplan/TodayPlanWidget.h"

using namespace pimo;
using namespace pimo::widget;

namespace {

using Row = TodayPlanWidgetSnapshot::TaskRow;

// Shown only in the small family, when the description is empty and there is no document.
const QString kHint = QStringLiteral("尚无计划文档；请在Tandel Mac端 中选定工作区并创建当日 Daily。");

// The texts of the labels under `root`, in the order they were made.
QStringList labelTexts(const QWidget& root) {
    QStringList texts;
    // findChildren searches the whole subtree, not just direct children.
    for (const QLabel* label : root.findChildren<QLabel*>()) texts.append(label->text());
    return texts;
}

// A default Date, since the view's output here does not depend on the snapshot's date.
TodayPlanWidgetSnapshot emptySnapshot() { return TodayPlanWidgetSnapshot::empty(corvane::Date{}); }

// A plan of five tasks: a ticked simple one, a linked one with 2 of 5 done, a ticked linked one,
// a linked one whose plan has no items and an open simple one.
TodayPlanWidgetSnapshot fiveTasks() {
    TodayPlanWidgetSnapshot snapshot;
    snapshot.hasDocument = true;
    snapshot.documentTitle = "发布日计划";
    // Four tags, so the cut to three in the medium family shows.
    snapshot.tags = {"a", "b", "c", "d"};
    snapshot.description = "今天把 1.0 发布收尾。";
    // 0.125 becomes 12.5 percent and is shown as 13%, so halves round up.
    snapshot.progress = 0.125;
    // Each row is title, linked, ticked, nested done and nested total. The fifth task is there to
    // show the medium family's cut at four.
    snapshot.tasks = {{"写发布说明", false, true, 0, 0},
                      {"子计划", true, false, 2, 5},
                      {"已勾选的子计划", true, true, 1, 3},
                      {"空计划", true, false, 0, 0},
                      {"回复邮件", false, false, 0, 0}};
    return snapshot;
}

class View {
public:
    View(const TodayPlanWidgetSnapshot& snapshot, WidgetFamily family)
        : entry_(QDateTime::currentDateTime(), snapshot), view_(entry_, family) {}

    // The texts of the labels under the child `parent`, or of the whole view.
    QStringList texts(const char* parent = nullptr) const {
        // With no name the whole view is searched; a missing named child gives an empty list.
        const QWidget* root = parent ? child<QWidget>(parent) : &view_;
        return root ? labelTexts(*root) : QStringList();
    }
    template <class T = QWidget>
    T* child(const char* name) const {
        return view_.findChild<T*>(QLatin1String(name));
    }
    QList<QWidget*> all(const char* name) const { return view_.findChildren<QWidget*>(QLatin1String(name)); }
    const QWidget& widget() const { return view_; }

private:
    TodayPlanEntry entry_;
    TodayPlanWidgetView view_;
};

QString property(const QWidget* widget, const char* name) {
    // An absent widget yields the text "<missing>", so a comparison fails instead of dereferencing
    // null.
    return widget ? widget->property(name).toString() : QStringLiteral("<missing>");
}

}  // namespace

TEST(TodayPlanViewsTest, TheEmptySnapshotInEachFamily) {
    const View small(emptySnapshot(), WidgetFamily::Small);
    // The small family shows the header, the hint and a dash for progress.
    EXPECT_EQ(small.texts(), (QStringList{"计划", kHint, "—"}));
    EXPECT_EQ(property(small.child("description"), "colorRole"), "tertiary");

    const View medium(emptySnapshot(), WidgetFamily::Medium);
    // The medium family splits into a document column and a task column, which are checked
    // separately.
    EXPECT_EQ(medium.texts("documentColumn"), (QStringList{"计划", "暂无描述", "—"}));
    EXPECT_EQ(medium.texts("taskColumn"), (QStringList{"任务", "暂无"}));
    EXPECT_EQ(property(medium.child("noTasks"), "textStyle"), "callout");
    EXPECT_EQ(property(medium.child("noTasks"), "colorRole"), "tertiary");

    const View large(emptySnapshot(), WidgetFamily::Large);
    EXPECT_EQ(large.texts(), (QStringList{"计划", "暂无描述", "—", "任务", "暂无"}));
    // The empty-tasks text is callout style in the medium family and body style in the large one.
    EXPECT_EQ(property(large.child("noTasks"), "textStyle"), "body");
}

TEST(TodayPlanViewsTest, FiveTasksInEachFamily) {
    const View small(fiveTasks(), WidgetFamily::Small);
    // The small family shows neither tags nor tasks.
    EXPECT_EQ(small.texts(), (QStringList{"计划", "发布日计划", "今天把 1.0 发布收尾。", "进度 13%"}));

    const View medium(fiveTasks(), WidgetFamily::Medium);
    EXPECT_EQ(medium.texts("documentColumn"),
              (QStringList{"计划", "发布日计划", "a · b · c", "今天把 1.0 发布收尾。", "进度 13%"}));
    EXPECT_EQ(medium.texts("taskColumn"),
              (QStringList{"任务", "写发布说明", "子计划", "2/5", "已勾选的子计划", "1/3", "空计划"}));
    EXPECT_EQ(medium.all("taskRow").size(), 4);

    const View large(fiveTasks(), WidgetFamily::Large);
    EXPECT_EQ(large.texts(),
              (QStringList{"计划", "发布日计划", "a · b · c · d", "今天把 1.0 发布收尾。", "进度 13%", "任务",
                           "写发布说明", "子计划", "2/5", "已勾选的子计划", "1/3", "空计划", "回复邮件"}));
    EXPECT_EQ(large.all("taskRow").size(), 5);
}

// Only a ticked simple task is done: faint, struck through and with a check. A linked task keeps
// its arrow in the accent colour whether ticked or not, as its own plan tells how far it is.
TEST(TodayPlanViewsTest, TaskLinesByKindAndState) {
    struct Case {
        Row row;
        const char* symbol;
        const char* symbolColor;
        const char* titleColor;
        bool struckThrough;
        std::optional<QString> count;
    };
    // A count appears only for a linked task whose nested total is nonzero. A simple task shows
    // none even when it carries counts.
    const std::vector<Case> cases = {
        {{"开放", false, false, 0, 0}, "circle", "accent", "primary", false, std::nullopt},
        {{"完成", false, true, 0, 0}, "checkmark.circle.fill", "secondary", "secondary", true, std::nullopt},
        {{"链接", true, false, 2, 5}, "arrow.turn.down.right", "accent", "primary", false, "2/5"},
        {{"已勾选链接", true, true, 2, 5}, "arrow.turn.down.right", "accent", "primary", false, "2/5"},
        {{"空链接", true, false, 0, 0}, "arrow.turn.down.right", "accent", "primary", false, std::nullopt},
        {{"简单带数", false, false, 1, 2}, "circle", "accent", "primary", false, std::nullopt},
    };
    for (const Case& c : cases) {
        TodayPlanWidgetSnapshot snapshot = fiveTasks();
        // With a single task, child() can only find that row's symbol, title and count.
        snapshot.tasks = {c.row};
        const View large(snapshot, WidgetFamily::Large);
        const QString title = QString::fromStdString(c.row.title);
        const QWidget* symbol = large.child("taskSymbol");
        EXPECT_EQ(property(symbol, "symbolName"), c.symbol) << c.row.title;
        EXPECT_EQ(property(symbol, "colorRole"), c.symbolColor) << c.row.title;
        EXPECT_EQ(property(symbol, "textStyle"), "caption") << c.row.title;
        const auto* titleLabel = large.child<QLabel>("taskTitle");
        ASSERT_TRUE(titleLabel);
        EXPECT_EQ(titleLabel->text(), title);
        EXPECT_EQ(property(titleLabel, "colorRole"), c.titleColor) << c.row.title;
        EXPECT_EQ(titleLabel->font().strikeOut(), c.struckThrough) << c.row.title;
        const auto* count = large.child<QLabel>("taskCount");
        EXPECT_EQ(count ? std::optional(count->text()) : std::nullopt, c.count) << c.row.title;
    }
}

TEST(TodayPlanViewsTest, ProgressLine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double progress;
        std::size_t tasks;
        const char* text;
    };
    // A dash shows for NaN, for either infinity and for 1e300. It also shows for zero or negative
    // progress when there are no tasks. With tasks, zero and negative values are printed. 1e15 is
    // printed in full as a hundred quadrillion percent.
    const std::vector<Case> cases = {
        {0.125, 0, "进度 13%"},
        {0.45, 2, "进度 45%"},
        {1.0, 3, "进度 100%"},
        {0, 3, "进度 0%"},
        {0, 0, "—"},
        {-0.5, 0, "—"},
        {-0.125, 1, "进度 -13%"},
        {0.375, 1, "进度 38%"},
        {nan, 0, "—"},
        {nan, 2, "—"},
        {infinity, 2, "—"},
        {-infinity, 2, "—"},
        {1e300, 1, "—"},
        {1e15, 1, "进度 100000000000000000%"},
    };
    for (const Case& c : cases) {
        TodayPlanWidgetSnapshot snapshot = fiveTasks();
        snapshot.progress = c.progress;
        // resize keeps only the first `tasks` rows of the five, and 0 clears them.
        snapshot.tasks.resize(c.tasks);
        // The progress text must match in every family.
        for (WidgetFamily family : {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large}) {
            const View view(snapshot, family);
            const auto* line = view.child<QLabel>("progressLine");
            ASSERT_TRUE(line);
            EXPECT_EQ(line->text(), QString::fromUtf8(c.text)) << c.progress << " with " << c.tasks << " tasks";
        }
    }
}

// In the small family an empty description gives way to a hint, which depends on whether there
// is a document; the larger families always say there is no description.
TEST(TodayPlanViewsTest, DescriptionOrItsHint) {
    struct Case {
        bool hasDocument;
        const char* description;
        WidgetFamily family;
        QString shown;
        const char* color;
    };
    // The small family's text and colour depend on whether there is a document. The medium and
    // large families show the no-description text in the primary colour either way.
    const std::vector<Case> cases = {
        {false, "有描述", WidgetFamily::Small, "有描述", "primary"},
        {false, "", WidgetFamily::Small, kHint, "tertiary"},
        {true, "", WidgetFamily::Small, "暂无描述", "tertiary"},
        {false, "", WidgetFamily::Medium, "暂无描述", "primary"},
        {false, "", WidgetFamily::Large, "暂无描述", "primary"},
        {true, "有描述", WidgetFamily::Large, "有描述", "primary"},
    };
    for (const Case& c : cases) {
        TodayPlanWidgetSnapshot snapshot = emptySnapshot();
        snapshot.hasDocument = c.hasDocument;
        snapshot.description = c.description;
        const View view(snapshot, c.family);
        const auto* description = view.child<QLabel>("description");
        ASSERT_TRUE(description);
        EXPECT_EQ(description->text(), c.shown) << c.description;
        EXPECT_EQ(property(description, "colorRole"), c.color) << c.description;
        // The hint may appear only in the small family.
        EXPECT_FALSE(view.texts().contains(kHint) && c.family != WidgetFamily::Small);
    }
}

// A title shows only with a document; an empty title still makes a line.
TEST(TodayPlanViewsTest, TitleLine) {
    struct Case {
        bool hasDocument;
        std::optional<std::string> title;
        bool shown;
    };
    // The title line needs both a document and a title; an empty title still gets its line.
    const std::vector<Case> cases = {
        {true, std::nullopt, false}, {false, "标题", false}, {true, "", true}, {true, "标题", true}};
    for (const Case& c : cases) {
        TodayPlanWidgetSnapshot snapshot = fiveTasks();
        snapshot.hasDocument = c.hasDocument;
        snapshot.documentTitle = c.title;
        for (WidgetFamily family : {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large}) {
            const View view(snapshot, family);
            const auto* title = view.child<QLabel>("documentTitle");
            EXPECT_EQ(title != nullptr, c.shown) << c.title.value_or("<none>");
            if (title) {
                // The fallback is never used here, because a shown title implies one was set.
                EXPECT_EQ(title->text(), QString::fromStdString(c.title.value_or("<none>")));
            }
        }
    }
}

TEST(TodayPlanViewsTest, NoTagsNoTagsLine) {
    TodayPlanWidgetSnapshot snapshot = fiveTasks();
    snapshot.tags.clear();
    for (WidgetFamily family : {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large}) {
        EXPECT_FALSE(View(snapshot, family).child("tagsLine"));
    }
    // The small family omits the tags line even when there are tags.
    EXPECT_FALSE(View(fiveTasks(), WidgetFamily::Small).child("tagsLine"));
}

// The text styles, colours, line limits and insets of each family.
TEST(TodayPlanViewsTest, StylesPerFamily) {
    struct Case {
        WidgetFamily family;
        const char* element;
        const char* style;
        const char* color;
        int lines;
    };
    const std::vector<Case> cases = {
        {WidgetFamily::Small, "headerText", "caption", "secondary", 0},
        {WidgetFamily::Small, "documentTitle", "caption2", "primary", 1},
        {WidgetFamily::Small, "description", "caption2", "primary", 4},
        {WidgetFamily::Small, "progressLine", "caption", "secondary", 0},
        {WidgetFamily::Medium, "headerText", "subheadline", "primary", 0},
        {WidgetFamily::Medium, "documentTitle", "subheadline", "primary", 0},
        {WidgetFamily::Medium, "tagsLine", "caption2", "secondary", 1},
        {WidgetFamily::Medium, "description", "callout", "primary", 4},
        {WidgetFamily::Medium, "tasksHeading", "caption", "secondary", 0},
        {WidgetFamily::Large, "headerText", "subheadline", "primary", 0},
        {WidgetFamily::Large, "tagsLine", "caption", "secondary", 0},
        {WidgetFamily::Large, "description", "body", "primary", 0},
        {WidgetFamily::Large, "taskTitle", "body", "secondary", 0},
        {WidgetFamily::Large, "taskCount", "caption2", "secondary", 0},
    };
    for (const Case& c : cases) {
        const View view(fiveTasks(), c.family);
        const QWidget* element = view.child(c.element);
        ASSERT_TRUE(element) << c.element;
        EXPECT_EQ(property(element, "textStyle"), c.style) << c.element;
        EXPECT_EQ(property(element, "colorRole"), c.color) << c.element;
        // An unset property also reads as 0, so 0 here does not tell an unset limit from a limit
        // of zero.
        EXPECT_EQ(element->property("maximumLines").toInt(), c.lines) << c.element;
    }
    const View small(fiveTasks(), WidgetFamily::Small);
    const View large(fiveTasks(), WidgetFamily::Large);
    ASSERT_TRUE(small.child("headerSymbol") && small.child("documentTitle") && large.child("progressLine"));
    EXPECT_EQ(small.child("headerSymbol")->property("symbolName"), "list.bullet.clipboard");
    // Only these weights are checked: a bold title in the small family and a medium-weight
    // progress line in the large one.
    EXPECT_EQ(small.child("documentTitle")->font().weight(), QFont::Bold);
    EXPECT_EQ(large.child("progressLine")->font().weight(), QFont::Medium);
    // Each family sets the same inset on all four sides of the top layout: 12, 12 and 14.
    for (const auto& [family, inset] :
         {std::pair{WidgetFamily::Small, 12}, {WidgetFamily::Medium, 12}, {WidgetFamily::Large, 14}}) {
        const View view(fiveTasks(), family);
        ASSERT_TRUE(view.widget().layout());
        EXPECT_EQ(view.widget().layout()->contentsMargins(), QMargins(inset, inset, inset, inset));
    }
}

// An entry of another kind never reaches this view from the host; if one did, it would be drawn
// as a day without a plan rather than read as something it is not.
TEST(TodayPlanViewsTest, AForeignEntryIsDrawnAsADayWithoutAPlan) {
    // A bare TimelineEntry, not a TodayPlanEntry, so no snapshot can be read from it.
    const TimelineEntry foreign(QDateTime::currentDateTime());
    const auto view = TodayPlanWidget::configuration().makeView(foreign, WidgetFamily::Small);
    ASSERT_TRUE(view);
    // The small family's empty-snapshot texts, the same as for an empty TodayPlanEntry.
    EXPECT_EQ(labelTexts(*view), (QStringList{"计划", kHint, "—"}));
}
