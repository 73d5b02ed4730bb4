#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "platform/views/LineLimitedLabel.h"
#include "tests/app/ui/settings/SettingsHarness.h"

using namespace pimo;

namespace {

// The visible texts of `root` (labels and buttons) that got less room than they need; texts that
// wrap or cut themselves at a line limit are left out.
QStringList clippedTexts(QWidget& root) {
    QStringList clipped;
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->wordWrap() || label->text().isEmpty()) continue;
        if (qobject_cast<platform::LineLimitedLabel*>(label)) continue;
        if (label->width() < label->sizeHint().width()) clipped << label->text();
    }
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&root) || button->text().isEmpty()) continue;
        if (button->width() < button->sizeHint().width()) clipped << button->text();
    }
    return clipped;
}

// The pictures land in the build folder for people to look at. They are taken on the session's
// display (the CI's Xvfb); a Chinese font must be installed, or every Chinese character in them
// would be an empty box.
class SettingsScreenshotTest : public ::testing::Test, protected pimo::testing::SettingsHarness {
protected:
    SettingsScreenshotTest() : pictures(QStringLiteral(PIMO_BINARY_DIR "/ui-screenshots")) {
        EXPECT_TRUE(pictures.mkpath("."));
        EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    }

    // Writes what `widget` shows (all of it when `wholeForm`, the window grown to its form's height).
    void capture(QWidget& widget, const QString& name) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        QCoreApplication::processEvents();
        EXPECT_TRUE(clippedTexts(widget).isEmpty())
            << name.toStdString() << ": " << clippedTexts(widget).join(" | ").toStdString();
        const QString file = pictures.filePath(name + QStringLiteral(".png"));
        QFile::remove(file);
        EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
    }
    void captureWholeForm(const QString& name) {
        auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("formScroll"));
        ASSERT_NE(scroll, nullptr);
        const int extra = window->height() - scroll->viewport()->height();
        window->resize(window->width(), scroll->widget()->sizeHint().height() + extra);
        capture(*window, name);
    }

    QDir pictures;
};

TEST_F(SettingsScreenshotTest, TheSettingsWindowWithoutAFolder) {
    openWindow();
    capture(*window, QStringLiteral("settings-no-folder"));
    captureWholeForm(QStringLiteral("settings-no-folder-whole"));
}

TEST_F(SettingsScreenshotTest, TheSettingsWindowWithAFolderAndThreeTasks) {
    ScheduledTask daily{"00000000-0000-4000-8000-000000000011",
                        "每日规划",
                        "请为今天执行每日规划。",
                        TaskSchedule::Daily{9, 0},
                        true,
                        workspace.clock.now().addingSeconds(-7200),
                        std::string("已创建今日 daily note，并整理了昨日未完成的 3 项任务。"),
                        false};
    ScheduledTask weekly{
        "00000000-0000-4000-8000-000000000012",
        "每周回顾",
        "请执行每周回顾。",
        TaskSchedule::Weekly{6, 18, 0},
        true,
        workspace.clock.now().addingSeconds(-86400),
        std::string("出错了：网络不可用，请检查网络连接后重试。模型服务在 120 秒内没有响应，本次回顾未能完成，"
                    "下个周期会再次执行。"),
        true};
    ScheduledTask inbox{"00000000-0000-4000-8000-000000000013",
                        "整理收件箱",
                        "整理 Inbox 文件夹。",
                        TaskSchedule::Interval{90},
                        true,
                        std::nullopt,
                        std::nullopt,
                        false};
    storeTasks({daily, weekly, inbox});
    for (const char* name : {"2026/12/a.md", "2026/12/b.md", "2026/12/c.md"}) {
        pimo::testing::writeFile(workspace.root / "handoff" / name, "---\nhandoff_status: done\n---\n");
    }
    picker.answer = workspace.root;
    openWindow();
    window->pickWorkFolder();
    ASSERT_TRUE(runUntil([&] { return workspace.engine.hasLoadedWorkspaceOnce(); }));
    handoffScheduler->configure(cloudManager);
    ASSERT_TRUE(runUntil(
        [&] { return handoffScheduler->discoveredHandoffFileCount() == 3 && !handoffScheduler->isRunCycleActive(); }));
    handoffScheduler->setFileRunning((workspace.root / "handoff/2026/12/a.md").string(), true);
    handoffScheduler->setFileRunning((workspace.root / "handoff/2026/12/b.md").string(), true);
    scheduler->runTask(inbox);
    ASSERT_FALSE(scheduler->runningTaskIds().empty());

    capture(*window, QStringLiteral("settings-folder-tasks"));
    captureWholeForm(QStringLiteral("settings-folder-tasks-whole"));
}

TEST_F(SettingsScreenshotTest, TheScheduleEditorForEachTriggerKind) {
    openWindow();
    struct Scene {
        const char* name;
        TaskSchedule schedule;
    };
    for (const Scene& scene : {Scene{"schedule-editor-daily", TaskSchedule::Daily{7, 30}},
                               Scene{"schedule-editor-weekly", TaskSchedule::Weekly{6, 18, 0}},
                               Scene{"schedule-editor-interval", TaskSchedule::Interval{45}}}) {
        window->editTask(
            {"00000000-0000-4000-8000-000000000021", "每周回顾",
             "请执行每周回顾：总结本周完成的工作和未完成事项，提炼经验与收获，为下周制定初步计划并列出重点目标。",
             scene.schedule, true, std::nullopt, std::nullopt, false});
        ASSERT_NE(window->editor(), nullptr);
        capture(*window->editor(), QString::fromLatin1(scene.name));
        window->editor()->cancelButton().click();
    }
    window->addTask();
    capture(*window->editor(), QStringLiteral("schedule-editor-new"));
}

}  // namespace
