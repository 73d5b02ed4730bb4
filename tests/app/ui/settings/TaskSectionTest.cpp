#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/settings/ScheduledTaskRow.h"
#include "app/ui/settings/ScheduledTaskSection.h"
#include "platform/views/LineLimitedLabel.h"
#include "tests/app/ui/settings/SettingsHarness.h"
#include "tests/support/ui/HeldKey.h"

using namespace pimo;
using pimo::platform::ColorRole;
using pimo::testing::shown;

namespace {

constexpr double kHourAgo = 3600;

// Hands the next menu that shows to `look`, a main-loop turn after it shows (a menu opened with exec
// holds the caller until it closes).
struct MenuCatcher : QObject {
    MenuCatcher() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu && event->type() == QEvent::Show && look) {
            QMetaObject::invokeMethod(
                menu, [this, menu] { std::exchange(look, nullptr)(*menu); }, Qt::QueuedConnection);
        }
        return false;
    }
    std::function<void(QMenu&)> look;
};

class TaskSectionTest : public ::testing::Test, protected pimo::testing::SettingsHarness {
protected:
    // Task `number` (below 90) called `name`, every half hour, switched on, never run.
    static ScheduledTask task(int number, const std::string& name) {
        return {"00000000-0000-4000-8000-0000000000" + std::to_string(10 + number),
                name,
                "提示：" + name,
                TaskSchedule::Interval{30},
                true,
                std::nullopt,
                std::nullopt,
                false};
    }

    ScheduledTaskSection& section() { return window->taskSection(); }
    ScheduledTaskRow& row(std::size_t position) { return *section().rows().at(position); }
    // Where the keyboard is, as the user reads it: a row's name, "▶ " and the name for a row's run-now
    // button, the add button's text, else the object's name.
    std::string keyboard() {
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        for (ScheduledTaskRow* shown : section().rows()) {
            if (focused == shown) return shown->nameText().text().toStdString();
            if (focused == &shown->runNowButton()) return "▶ " + shown->nameText().text().toStdString();
        }
        if (focused == &section().addButton()) return section().addButton().text().toStdString();
        return focused ? "elsewhere: " + focused->objectName().toStdString() : "nowhere";
    }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& t : scheduler->tasks()) all.push_back(t.name);
        return all;
    }
    // Saves the open editor after typing `name` (ASCII, as keys are typed) into its empty name field.
    void saveEditorAs(const std::string& name, const std::string& prompt) {
        ScheduleTaskEditSheet* editor = window->editor();
        ASSERT_NE(editor, nullptr);
        editor->nameField().clear();
        QTest::keyClicks(&editor->nameField(), QString::fromStdString(name));
        editor->promptEditor().setPlainText(QString::fromStdString(prompt));
        editor->saveButton().click();
    }
};

TEST_F(TaskSectionTest, AnEmptyListShowsItsTextAndTheAddButton) {
    storeTasks({});
    openWindow();
    ASSERT_NE(section().emptyText(), nullptr);
    EXPECT_EQ(section().emptyText()->text(), "暂无定时任务");
    EXPECT_TRUE(section().rows().empty());
    EXPECT_EQ(section().addButton().text(), "添加定时任务");
    EXPECT_EQ(section().addButton().property("symbolName"), "plus.circle");
}

TEST_F(TaskSectionTest, TheBuiltInTasksShowFaintDotsAndNoSecondLine) {
    openWindow();
    ASSERT_EQ(section().rows().size(), 2u);
    EXPECT_EQ(row(0).nameText().text(), "每日规划");
    EXPECT_EQ(row(0).scheduleText().text(), "每天 09:00");
    EXPECT_EQ(row(1).scheduleText().text(), "每周五 18:00");
    for (std::size_t position : {0u, 1u}) {
        EXPECT_EQ(row(position).statusDot().property("colorRole"), "faint");
        EXPECT_FALSE(row(position).enableSwitch().isChecked());
        EXPECT_EQ(row(position).detailLine(), nullptr);
    }
}

TEST_F(TaskSectionTest, TheDotColourFollowsRunFirstThenSwitchThenFailure) {
    struct Case {
        bool running;
        bool enabled;
        bool failed;
        ColorRole colour;
    };
    for (const Case& c : {Case{true, false, true, ColorRole::Blue}, Case{false, false, true, ColorRole::Faint},
                          Case{false, true, true, ColorRole::Red}, Case{false, true, false, ColorRole::Green}}) {
        ScheduledTask t = task(1, "t");
        t.isEnabled = c.enabled;
        t.lastRunFailed = c.failed;
        EXPECT_EQ(taskStatusColor(t, c.running), c.colour) << c.running << c.enabled << c.failed;
    }
}

TEST_F(TaskSectionTest, TheSecondLineShowsTheRunTheSummaryOrTheLastRun) {
    ScheduledTask failed = task(1, "失败的");
    failed.lastRunAt = workspace.clock.now().addingSeconds(-kHourAgo);
    failed.lastRunSummary = "出错了：网络不可用";
    failed.lastRunFailed = true;
    ScheduledTask ran = task(2, "跑过的");
    ran.lastRunAt = workspace.clock.now().addingSeconds(-kHourAgo);
    ScheduledTask idle = task(3, "待跑的");
    storeTasks({failed, ran, idle});
    openWindow();

    EXPECT_EQ(row(0).statusDot().property("colorRole"), "red");
    ASSERT_NE(row(0).detailLine(), nullptr);
    auto* summary = row(0).detailLine()->findChild<platform::LineLimitedLabel*>(QStringLiteral("summaryText"));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text(), "出错了：网络不可用");
    EXPECT_EQ(summary->maximumLines(), 2);
    EXPECT_EQ(summary->property("colorRole"), "red");
    EXPECT_EQ(summary->property("textStyle"), "caption2");

    ASSERT_NE(row(1).detailLine(), nullptr);
    auto* lastRun = row(1).detailLine()->findChild<QLabel*>(QStringLiteral("lastRunText"));
    ASSERT_NE(lastRun, nullptr);
    EXPECT_EQ(lastRun->text(), ScheduledTaskRow::lastRunText(*ran.lastRunAt));
    EXPECT_TRUE(lastRun->text().startsWith("上次执行："));
    EXPECT_GT(lastRun->text().size(), QString("上次执行：").size());
    EXPECT_EQ(lastRun->property("colorRole"), "tertiary");

    row(2).runNowButton().click();
    EXPECT_EQ(agent.tasks, std::vector<std::string>{"提示：待跑的"});
    ScheduledTaskRow& running = row(2);
    EXPECT_EQ(running.statusDot().property("colorRole"), "blue");
    EXPECT_FALSE(running.runNowButton().isEnabled());
    EXPECT_EQ(running.runNowButton().property("colorRole"), "secondary");
    EXPECT_EQ(running.runNowButton().toolTip(), "立即执行");
    ASSERT_NE(running.detailLine(), nullptr);
    EXPECT_EQ(running.detailLine()->findChild<QLabel*>(QStringLiteral("runningText"))->text(), "执行中…");
    EXPECT_TRUE(running.enableSwitch().isEnabled()) << "the switch still works";

    ASSERT_TRUE(agent.answer("今日已规划"));
    ASSERT_TRUE(runUntil([&] { return scheduler->runningTaskIds().empty(); }));
    EXPECT_EQ(row(2).statusDot().property("colorRole"), "green");
    ASSERT_NE(row(2).detailLine(), nullptr);
    EXPECT_EQ(row(2).detailLine()->findChild<QLabel*>(QStringLiteral("summaryText"))->text(), "今日已规划");
}

TEST_F(TaskSectionTest, TheSwitchStoresTheTaskAsTheSchedulerHoldsIt) {
    storeTasks({task(1, "甲"), task(2, "乙")});
    openWindow();
    row(1).enableSwitch().click();
    EXPECT_FALSE(scheduler->tasks()[1].isEnabled);
    EXPECT_FALSE(storedTasks().at(1).isEnabled);
    EXPECT_TRUE(storedTasks().at(0).isEnabled);
    EXPECT_EQ(row(1).statusDot().property("colorRole"), "faint");
}

TEST_F(TaskSectionTest, AddingThenCancellingLeavesTheListAndSavingAppends) {
    storeTasks({task(1, "甲"), task(2, "乙")});
    openWindow();
    section().addButton().click();
    ScheduleTaskEditSheet* editor = window->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleText().text(), "新建任务");
    EXPECT_EQ(editor->model().task().schedule, TaskSchedule(TaskSchedule::Daily{9, 0}));
    EXPECT_TRUE(editor->model().task().isEnabled);
    editor->cancelButton().click();
    EXPECT_EQ(names(), (std::vector<std::string>{"甲", "乙"}));

    section().addButton().click();
    saveEditorAs("new", "do it");
    EXPECT_EQ(names(), (std::vector<std::string>{"甲", "乙", "new"}));
    EXPECT_EQ(storedTasks().size(), 3u);
    EXPECT_EQ(section().rows().size(), 3u);
    EXPECT_NE(scheduler->tasks()[2].id, scheduler->tasks()[0].id);
}

TEST_F(TaskSectionTest, AnEditKeepsItsPlace) {
    storeTasks({task(1, "甲"), task(2, "乙"), task(3, "丙")});
    openWindow();
    QTest::mouseClick(&row(1).nameText(), Qt::LeftButton);
    ScheduleTaskEditSheet* editor = window->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->model().task().name, "乙");
    saveEditorAs("second", "p");
    EXPECT_EQ(names(), (std::vector<std::string>{"甲", "second", "丙"}));
    EXPECT_EQ(storedTasks().at(1).name, "second");
}

// The menu's "删除" and the Delete key on a row that has the keyboard are one action: each deletes
// exactly that task and stores the shorter list, asking nothing; a held Delete deletes one task. The
// keyboard then rests on the row now in that place, else on the last row, else on the add button.
TEST_F(TaskSectionTest, RowsAreDeletedFromTheirMenuOrWithTheDeleteKey) {
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const std::vector<ScheduledTask> three{task(1, "甲"), task(2, "乙"), task(3, "丙")};
    const struct {
        const char* how;
        std::vector<ScheduledTask> tasks;
        std::size_t position;
        int deleteRepeats;  // of Delete held down; none for the menu
        std::vector<std::string> left;
        std::string keyboard;  // the name of the row that has the keyboard after, or the add button's text
    } deletions[] = {
        {"menu", three, 1, -1, {"甲", "丙"}, "丙"},
        {"key", three, 1, 0, {"甲", "丙"}, "丙"},
        {"held key", three, 0, 3, {"乙", "丙"}, "乙"},
        {"key on the last row", three, 2, 0, {"甲", "乙"}, "乙"},
        {"menu on the only row", {task(1, "甲")}, 0, -1, {}, "添加定时任务"},
        {"key on the only row", {task(1, "甲")}, 0, 0, {}, "添加定时任务"},
    };
    for (const auto& deletion : deletions) {
        SCOPED_TRACE(deletion.how);
        scheduler->setTasks(deletion.tasks);
        scheduler->saveTasks();
        ScheduledTaskRow& shown = row(deletion.position);
        shown.setFocus(Qt::TabFocusReason);  // a right-click gives the row the keyboard too
        ASSERT_EQ(QApplication::focusWidget(), &shown);
        QAction* remove = shown.findChild<QAction*>(QStringLiteral("deleteAction"));
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(remove->text(), "删除");
        EXPECT_EQ(shown.contextMenuPolicy(), Qt::ActionsContextMenu);
        if (deletion.deleteRepeats < 0)
            remove->trigger();
        else
            pimo::testing::holdKeyOnFocus(Qt::Key_Delete, deletion.deleteRepeats);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing asked";
        EXPECT_EQ(names(), deletion.left);
        std::vector<std::string> stored;
        for (const ScheduledTask& t : storedTasks()) stored.push_back(t.name);
        EXPECT_EQ(stored, deletion.left);
        EXPECT_EQ(keyboard(), deletion.keyboard);
    }
}

// The row's menu reads "删除" alone, as a menu of that one plain entry would: the Delete key is no
// word of the menu, though it deletes the row all the same (above).
TEST_F(TaskSectionTest, TheRowsMenuShowsNoShortcut) {
    storeTasks({task(1, "甲")});
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QMenu plain;
    plain.addAction(QStringLiteral("删除"));
    plain.ensurePolished();

    // The menu opens as the menu key or a right-click opens it, and is looked at once it shows.
    MenuCatcher catcher;
    QImage shown;
    QSize shownSize;
    catcher.look = [&](QMenu& menu) {
        shownSize = menu.sizeHint();
        shown = menu.grab().toImage();
        menu.close();
    };
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, row(0).rect().center(),
                              row(0).mapToGlobal(row(0).rect().center()));
    QCoreApplication::sendEvent(&row(0), &menuKey);
    ASSERT_FALSE(shown.isNull()) << "no menu shown";
    EXPECT_EQ(shownSize.width(), plain.sizeHint().width());
    EXPECT_EQ(shownSize.height(), plain.sizeHint().height());
    EXPECT_TRUE(shown.convertToFormat(QImage::Format_RGB32) ==
                plain.grab().toImage().convertToFormat(QImage::Format_RGB32))
        << "it looks as the plain entry";
    const QDir pictures(QStringLiteral(PIMO_BINARY_DIR "/ui-screenshots"));
    pictures.mkpath(QStringLiteral("."));
    EXPECT_TRUE(shown.save(pictures.filePath(QStringLiteral("settings-task-menu.png"))));
}

// Tab reaches each row (the window's walk of its controls holds it). Enter or Space on a row opens
// its editor when the key is let go: once, however long it is held, and nothing of a held key
// reaches the editor, where Enter would save it and Space would type.
TEST_F(TaskSectionTest, EnterOrSpaceOnARowOpensItsEditor) {
    storeTasks({task(1, "甲"), task(2, "乙")});
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const struct {
        Qt::Key key;
        int repeats;
        std::size_t position;
    } presses[] = {{Qt::Key_Return, 0, 0},
                   {Qt::Key_Enter, 0, 1},
                   {Qt::Key_Space, 0, 1},
                   {Qt::Key_Return, 3, 1},
                   {Qt::Key_Space, 3, 0}};
    for (const auto& press : presses) {
        SCOPED_TRACE(std::to_string(press.key) + " repeats=" + std::to_string(press.repeats));
        ScheduledTaskRow& shown = row(press.position);
        const QString name = shown.nameText().text();
        window->activateWindow();  // back from the last editor
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        shown.setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), &shown);
        QSignalSpy edits(&section(), &ScheduledTaskSection::editRequested);
        pimo::testing::holdKeyOnFocus(press.key, press.repeats, press.key == Qt::Key_Space ? " " : "");
        EXPECT_EQ(edits.count(), 1);
        ScheduleTaskEditSheet* editor = window->editor();
        if (!editor) {
            ADD_FAILURE() << "no editor: saved and closed";
            continue;
        }
        EXPECT_EQ(editor->nameField().text(), name) << "nothing typed into it";
        editor->cancelButton().click();
        QCoreApplication::processEvents();
        EXPECT_EQ(names(), (std::vector<std::string>{"甲", "乙"}));
    }
}

// Enter saves the open editor when it goes down; held a moment longer, its repeats and its release
// come to the row, which has the keyboard back. Only a press of its own arms a row, so the editor
// stays closed.
TEST_F(TaskSectionTest, AnEnterHeldToSaveTheEditorLeavesItClosed) {
    storeTasks({task(1, "甲"), task(2, "乙")});
    openWindow();
    const struct {
        Qt::Key key;
        int repeats;
    } holds[] = {{Qt::Key_Return, 3}, {Qt::Key_Enter, 1}};
    for (const auto& hold : holds) {
        SCOPED_TRACE(std::to_string(hold.key) + " repeats=" + std::to_string(hold.repeats));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        row(1).setFocus(Qt::TabFocusReason);
        QSignalSpy edits(&section(), &ScheduledTaskSection::editRequested);
        pimo::testing::holdKeyOnFocus(hold.key, 0);
        ScheduleTaskEditSheet* editor = window->editor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
        const std::string renamed = scheduler->tasks()[1].name + "x";
        QTest::keyClick(&editor->nameField(), Qt::Key_X);
        ASSERT_TRUE(editor->isAncestorOf(QApplication::focusWidget()));
        QTest::simulateEvent(QApplication::focusWidget(), /*press=*/true, hold.key, Qt::NoModifier, QString(),
                             /*repeat=*/false);
        EXPECT_EQ(scheduler->tasks()[1].name, renamed) << "saved on the press";
        window->activateWindow();  // as the desktop does when the editor closes
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_EQ(keyboard(), renamed);
        for (int repeat = 0; repeat < hold.repeats; ++repeat) {
            QTest::simulateEvent(&row(1), false, hold.key, Qt::NoModifier, QString(), /*repeat=*/true);
            QTest::simulateEvent(&row(1), true, hold.key, Qt::NoModifier, QString(), /*repeat=*/true);
        }
        QTest::simulateEvent(&row(1), false, hold.key, Qt::NoModifier, QString(), /*repeat=*/false);
        QCoreApplication::processEvents();
        EXPECT_EQ(edits.count(), 1) << "opened once, by the key that opened it";
        EXPECT_TRUE(!window->editor() || !window->editor()->isVisible());
    }
}

// "▶" pressed from the keyboard runs its task and is disabled while the run goes: the keyboard then
// rests on that task's row, the second or third as well as the first, and stays there when the run
// ends. A held Enter presses it once, and its repeats on the row open no editor.
TEST_F(TaskSectionTest, RunNowFromTheKeyboardLeavesTheKeyboardOnItsRow) {
    storeTasks({task(1, "甲"), task(2, "乙"), task(3, "丙")});
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QSignalSpy edits(&section(), &ScheduledTaskSection::editRequested);
    const struct {
        std::size_t position;
        Qt::Key key;
        int repeats;
    } presses[] = {{1, Qt::Key_Space, 0}, {2, Qt::Key_Return, 0}, {0, Qt::Key_Space, 0}, {2, Qt::Key_Return, 3}};
    for (const auto& press : presses) {
        SCOPED_TRACE("row " + std::to_string(press.position) + " key " + std::to_string(press.key) +
                     " repeats=" + std::to_string(press.repeats));
        const std::string name = row(press.position).nameText().text().toStdString();
        row(press.position).runNowButton().setFocus(Qt::TabFocusReason);
        ASSERT_EQ(keyboard(), "▶ " + name);
        const std::size_t runs = agent.tasks.size();
        pimo::testing::holdKeyOnFocus(press.key, press.repeats, press.key == Qt::Key_Space ? " " : "");
        ASSERT_EQ(agent.tasks.size(), runs + 1) << "one run";
        EXPECT_EQ(agent.tasks.back(), "提示：" + name);
        EXPECT_FALSE(row(press.position).runNowButton().isEnabled());
        EXPECT_EQ(keyboard(), name);

        ASSERT_TRUE(agent.answer("完成"));
        ASSERT_TRUE(runUntil([&] { return scheduler->runningTaskIds().empty(); }));
        EXPECT_EQ(keyboard(), name) << "when the run has ended";
    }
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(window->editor(), nullptr);
}

// The editor works on the task as it was when it opened. A run that ends meanwhile writes its start
// and outcome; saving the edit must keep them, or the task would be due again and run twice.
TEST_F(TaskSectionTest, ATaskThatRanWhileItsEditorWasOpenKeepsItsNewLastRun) {
    storeTasks({task(1, "甲")});
    openWindow();
    QTest::mouseClick(&row(0).nameText(), Qt::LeftButton);
    ASSERT_NE(window->editor(), nullptr);

    row(0).runNowButton().click();
    ASSERT_TRUE(agent.answer("跑完了"));
    ASSERT_TRUE(runUntil([&] { return scheduler->runningTaskIds().empty(); }));
    const corvane::Date ranAt = workspace.clock.now();

    saveEditorAs("renamed", "新提示");
    const ScheduledTask& saved = scheduler->tasks().at(0);
    EXPECT_EQ(saved.name, "renamed");
    EXPECT_EQ(saved.prompt, "新提示");
    EXPECT_EQ(saved.lastRunAt, ranAt);
    EXPECT_EQ(saved.lastRunSummary, "跑完了");
    EXPECT_EQ(storedTasks().at(0).lastRunAt, ranAt);

    const std::size_t runs = agent.tasks.size();
    scheduler->checkDueTasks();
    EXPECT_EQ(agent.tasks.size(), runs) << "not due again";
}

TEST_F(TaskSectionTest, TheHandoffRowsShowTheScan) {
    for (const char* name : {"a.md", "b.md", "c.md"}) {
        pimo::testing::writeFile(workspace.root / "handoff" / name, "---\nhandoff_status: done\n---\n");
    }
    openWindow();
    HandoffSection& handoff = *window->handoffSection();
    EXPECT_EQ(handoff.fileCount().text(), "0");
    EXPECT_FALSE(shown(handoff.runningRow()));
    EXPECT_FALSE(shown(handoff.scanSummary()));

    cloudManager.selectFolder(workspace.root);
    ASSERT_TRUE(runUntil([&] { return cloudManager.rootURL().has_value(); }));
    handoffScheduler->configure(cloudManager);
    ASSERT_TRUE(runUntil(
        [&] { return handoffScheduler->discoveredHandoffFileCount() == 3 && !handoffScheduler->isRunCycleActive(); }));
    EXPECT_EQ(handoff.fileCount().text(), "3");
    EXPECT_TRUE(shown(handoff.scanSummary()));
    EXPECT_EQ(handoff.scanSummary().text(), "已扫描 3 个文件，无待执行队列");

    handoffScheduler->setFileRunning((workspace.root / "handoff" / "a.md").string(), true);
    handoffScheduler->setFileRunning((workspace.root / "handoff" / "b.md").string(), true);
    EXPECT_TRUE(shown(handoff.runningRow()));
    EXPECT_EQ(handoff.runningRow().titleLabel().text(), "正在执行");
    EXPECT_EQ(handoff.runningCount().text(), "2 个文件");
    EXPECT_EQ(handoff.runningCount().property("colorRole"), "blue");
}

}  // namespace
