#include "app/ui/settings/ScheduleTaskEditSheet.h"

#include <gtest/gtest.h>

#include <QTest>
#include <optional>
#include <vector>

#include "app/ui/settings/ScheduleEditorModel.h"
#include "tests/app/ui/settings/SettingsHarness.h"

using namespace pimo;
using pimo::testing::shown;
using TimeOfDay = ScheduleEditorModel::TimeOfDay;

namespace {

ScheduledTask taskWith(TaskSchedule schedule, std::string name = "周报", std::string prompt = "写周报") {
    return {"6A3E0F4C-2B1D-4E8F-9A7B-1C2D3E4F5A6B",
            std::move(name),
            std::move(prompt),
            schedule,
            true,
            corvane::Date::fromUnixSeconds(1714978800),
            std::string("已完成"),
            true};
}

ScheduledTask newTask() { return taskWith(TaskSchedule::Daily{9, 0}, "", ""); }

// A sheet with its saves recorded; deleted by the test, not by closing.
class ScheduleEditorTest : public ::testing::Test {
protected:
    ScheduleTaskEditSheet& open(ScheduledTask task) {
        sheet = new ScheduleTaskEditSheet(
            std::move(task), [this](const ScheduledTask& saved) { saves.push_back(saved); }, &parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose, false);
        sheet->open();
        return *sheet;
    }
    void chooseKind(const QString& text) {
        const int index = sheet->kindPicker().findText(text);
        ASSERT_GE(index, 0);
        Q_EMIT sheet->kindPicker().activated(index);
    }

    ~ScheduleEditorTest() override { delete sheet; }

    QWidget parent;
    ScheduleTaskEditSheet* sheet = nullptr;
    std::vector<ScheduledTask> saves;
};

TEST_F(ScheduleEditorTest, ANewTaskStartsDailyAtNineWithTheOtherKindsAtTheirDefaults) {
    ScheduleTaskEditSheet& editor = open(newTask());
    EXPECT_EQ(editor.titleText().text(), "新建任务");
    EXPECT_FALSE(editor.saveButton().isEnabled());
    EXPECT_EQ(editor.kindPicker().currentText(), "每天");
    QStringList kinds;
    for (int i = 0; i < editor.kindPicker().count(); ++i) kinds.append(editor.kindPicker().itemText(i));
    EXPECT_EQ(kinds, (QStringList{"每天", "每周", "固定间隔"}));
    EXPECT_EQ(editor.dailyTimeEdit().time(), QTime(9, 0));
    EXPECT_EQ(editor.dailyTimeEdit().displayFormat(), "HH:mm");
    EXPECT_EQ(editor.previewText().text(), "每天 09:00");
    EXPECT_TRUE(shown(editor.dailyTimeRow()));
    EXPECT_FALSE(shown(editor.weekdayRow()));
    EXPECT_FALSE(shown(editor.intervalStepper()));
    EXPECT_GE(editor.minimumWidth(), 420);
    EXPECT_GE(editor.promptEditor().minimumHeight(), 80);

    chooseKind("每周");
    EXPECT_TRUE(shown(editor.weekdayRow()));
    EXPECT_TRUE(shown(editor.weeklyTimeRow()));
    EXPECT_FALSE(shown(editor.dailyTimeRow()));
    EXPECT_EQ(editor.weekdayPicker().currentText(), "周一");
    EXPECT_EQ(editor.weeklyTimeEdit().time(), QTime(9, 0));
    EXPECT_EQ(editor.previewText().text(), "每周一 09:00");
    chooseKind("固定间隔");
    EXPECT_TRUE(shown(editor.intervalStepper()));
    EXPECT_EQ(editor.intervalStepper().label().text(), "每 60 分钟");
    EXPECT_EQ(editor.previewText().text(), "每 1 小时");
}

TEST_F(ScheduleEditorTest, SaveNeedsANameAndAPromptThatAreNotBlank) {
    ScheduleTaskEditSheet& editor = open(newTask());
    QTest::keyClicks(&editor.nameField(), "  ");
    EXPECT_EQ(editor.titleText().text(), "编辑任务") << "any character makes it an edit";
    EXPECT_FALSE(editor.saveButton().isEnabled());
    QTest::keyClicks(&editor.promptEditor(), "p");
    EXPECT_FALSE(editor.saveButton().isEnabled()) << "a name of spaces";

    editor.nameField().clear();
    QTest::keyClicks(&editor.nameField(), " a ");
    editor.promptEditor().setPlainText(" \n ");
    EXPECT_FALSE(editor.saveButton().isEnabled()) << "a prompt of spaces and line breaks";
    editor.promptEditor().setPlainText("p");
    ASSERT_TRUE(editor.saveButton().isEnabled());
    editor.saveButton().click();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].name, " a ") << "as typed, untrimmed";
    EXPECT_EQ(saves[0].prompt, "p");
    EXPECT_FALSE(editor.isVisible()) << "saving closes the sheet";
}

TEST_F(ScheduleEditorTest, AWeeklyTaskKeepsItsDayAndTimeAcrossKindSwitches) {
    ScheduleTaskEditSheet& editor = open(taskWith(TaskSchedule::Weekly{6, 18, 0}));
    EXPECT_EQ(editor.kindPicker().currentText(), "每周");
    EXPECT_EQ(editor.weekdayPicker().currentText(), "周五");
    EXPECT_EQ(editor.weeklyTimeEdit().time(), QTime(18, 0));
    EXPECT_EQ(editor.dailyTimeEdit().time(), QTime(9, 0));
    EXPECT_EQ(editor.model().intervalMinutes(), 60);

    chooseKind("每天");
    EXPECT_EQ(editor.previewText().text(), "每天 09:00");
    chooseKind("每周");
    EXPECT_EQ(editor.weekdayPicker().currentText(), "周五");
    EXPECT_EQ(editor.weeklyTimeEdit().time(), QTime(18, 0));
    EXPECT_EQ(editor.previewText().text(), "每周五 18:00");

    chooseKind("每天");
    editor.dailyTimeEdit().setTime(QTime(7, 5));  // as the user's edit does
    EXPECT_EQ(editor.previewText().text(), "每天 07:05");
    editor.saveButton().click();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].schedule, TaskSchedule(TaskSchedule::Daily{7, 5})) << "the weekly values are dropped";
}

TEST_F(ScheduleEditorTest, TheStepperMovesByFiveWithinFiveAndADay) {
    ScheduleEditorModel model(taskWith(TaskSchedule::Interval{10}));
    model.stepInterval(-1);
    EXPECT_EQ(model.intervalMinutes(), 5);
    EXPECT_FALSE(model.canStepIntervalDown());
    model.stepInterval(-1);
    EXPECT_EQ(model.intervalMinutes(), 5);

    ScheduleTaskEditSheet& editor = open(taskWith(TaskSchedule::Interval{1435}));
    IntervalStepper& stepper = editor.intervalStepper();
    stepper.upButton().click();
    EXPECT_EQ(stepper.label().text(), "每 1440 分钟");
    EXPECT_FALSE(stepper.upButton().isEnabled());
    stepper.upButton().click();
    EXPECT_EQ(editor.model().intervalMinutes(), 1440);
    stepper.downButton().click();
    EXPECT_EQ(editor.model().intervalMinutes(), 1435);
    EXPECT_EQ(editor.previewText().text(), "每 23 小时");
}

// Values no control offers stay as stored until the user changes them.
TEST_F(ScheduleEditorTest, StoredValuesOutsideTheControlsSurviveAnUntouchedSave) {
    ScheduleTaskEditSheet& interval = open(taskWith(TaskSchedule::Interval{3}));
    EXPECT_EQ(interval.intervalStepper().label().text(), "每 3 分钟");
    EXPECT_EQ(interval.previewText().text(), "每 3 分钟");
    interval.saveButton().click();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].schedule, TaskSchedule(TaskSchedule::Interval{3}));
    delete std::exchange(sheet, nullptr);

    ScheduleTaskEditSheet& weekly = open(taskWith(TaskSchedule::Weekly{9, 25, 70}));
    EXPECT_EQ(weekly.weekdayPicker().currentIndex(), -1) << "no weekday is selected";
    EXPECT_EQ(weekly.previewText().text(), "每周? 25:70");
    weekly.saveButton().click();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1].schedule, TaskSchedule(TaskSchedule::Weekly{9, 25, 70}));
    delete std::exchange(sheet, nullptr);

    ScheduleTaskEditSheet& stepped = open(taskWith(TaskSchedule::Interval{3}));
    EXPECT_FALSE(stepped.intervalStepper().downButton().isEnabled()) << "already below the range";
    stepped.intervalStepper().upButton().click();
    EXPECT_EQ(stepped.model().intervalMinutes(), 8);
}

TEST_F(ScheduleEditorTest, CancellingNeverSaves) {
    ScheduleTaskEditSheet& editor = open(taskWith(TaskSchedule::Daily{8, 30}));
    QTest::keyClicks(&editor.nameField(), "x");
    chooseKind("固定间隔");
    editor.cancelButton().click();
    EXPECT_FALSE(editor.isVisible());
    delete std::exchange(sheet, nullptr);
    ScheduleTaskEditSheet& escaped = open(taskWith(TaskSchedule::Daily{8, 30}));
    QTest::keyClick(&escaped, Qt::Key_Escape);
    EXPECT_FALSE(escaped.isVisible());
    EXPECT_TRUE(saves.empty());
}

TEST_F(ScheduleEditorTest, SavingChangesOnlyNamePromptAndSchedule) {
    const ScheduledTask original = taskWith(TaskSchedule::Daily{8, 30});
    ScheduleTaskEditSheet& editor = open(original);
    QTest::keyClicks(&editor.nameField(), "2");
    editor.promptEditor().setPlainText("新指令");
    chooseKind("每周");
    Q_EMIT editor.weekdayPicker().activated(0);
    editor.saveButton().click();
    ASSERT_EQ(saves.size(), 1u);
    ScheduledTask expected = original;
    expected.name = "周报2";
    expected.prompt = "新指令";
    expected.schedule = TaskSchedule::Weekly{1, 9, 0};
    EXPECT_EQ(saves[0], expected);
}

}  // namespace
