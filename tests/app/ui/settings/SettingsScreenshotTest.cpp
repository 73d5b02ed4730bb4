#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>
#include <QTreeView>

#include "app/ui/kit/QtTranslations.h"
#include "app/ui/settings/FileDialogWorkFolderPicker.h"
#include "platform/views/LineLimitedLabel.h"
#include "tests/app/ui/settings/SettingsHarness.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryDirectory.h"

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

// The texts of `root` that are in English: those of its visible labels and buttons, its buttons' tips,
// the entries of its lists of choices, the headings of its columns and what its tables say of their
// entries. A mnemonic's letter, "(&C)", the names and paths of files and folders, and dates in the
// user's own regional format are not words of the interface.
QStringList englishTexts(QWidget& root) {
    QStringList texts;
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root)) texts << label->text();
    }
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&root)) texts << button->text() << button->toolTip();
    }
    for (QComboBox* choices : root.findChildren<QComboBox*>()) {
        if (!choices->isVisibleTo(&root)) continue;
        for (int i = 0; i < choices->count(); ++i) texts << choices->itemText(i);
    }
    for (QHeaderView* header : root.findChildren<QHeaderView*>()) {
        if (!header->isVisibleTo(&root) || !header->model()) continue;
        for (int i = 0; i < header->count(); ++i) {
            texts << header->model()->headerData(i, header->orientation()).toString();
        }
    }
    for (QTreeView* table : root.findChildren<QTreeView*>()) {
        if (!table->isVisibleTo(&root) || !table->model()) continue;
        const QAbstractItemModel& entries = *table->model();
        for (int row = 0; row < entries.rowCount(table->rootIndex()); ++row) {
            for (int column = 1; column < entries.columnCount(table->rootIndex()); ++column) {
                texts << entries.index(row, column, table->rootIndex()).data().toString();
            }
        }
    }
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList english;
    for (QString text : texts) {
        if (QFileInfo::exists(text) || QLocale::system().toDateTime(text, QLocale::ShortFormat).isValid()) continue;
        if (text.remove(mnemonic).contains(word)) english << text;
    }
    return english;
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

// The work folder's chooser, Qt's own folder dialog, reads as the rest of the window: its labels,
// buttons, tips, choices, headings and the kinds of its entries are in the interface's language, in
// its simplified characters (the traditional ones of another catalogue are Chinese too, but not ours).
TEST_F(SettingsScreenshotTest, TheFolderChooserSpeaksTheInterfacesLanguage) {
    const QtTranslations qtTexts;
    ASSERT_TRUE(qtTexts.loaded()) << "Qt's translations are installed";
    openWindow();
    // The chooser opens on the home folder: here a folder of this test's own with a folder in it,
    // made before the dialog, where the test session's home is shared with every other test of a
    // parallel run, which keep changing it while the dialog reads it.
    const pimo::testing::TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "计划");
    const pimo::testing::ScopedEnvironmentVariable home("HOME", folder.path().string());
    FileDialogWorkFolderPicker chooser;
    chooser.present(window.get(), [](const std::optional<std::filesystem::path>&) {});
    auto* dialog = window->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->directory().absolutePath().toStdString(), folder.path().string());
    auto* table = dialog->findChild<QTreeView*>();
    ASSERT_NE(table, nullptr);
    // The list shows the machine's drives until it has read the folder.
    const auto entry = [&](int column) {
        return table->model()->index(0, column, table->rootIndex()).data().toString();
    };
    // The dialog's file model reads on a thread of its own, which a busy machine may keep waiting:
    // a long bound, only against a hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(0) == QStringLiteral("计划") && !entry(2).isEmpty(); }, 60000))
        << "the folder's entry is listed with its kind; the first entry shows \"" << entry(0).toStdString() << "\" ("
        << entry(2).toStdString() << ")";

    capture(*dialog, QStringLiteral("settings-folder-chooser"));
    EXPECT_TRUE(englishTexts(*dialog).isEmpty()) << englishTexts(*dialog).join(" | ").toStdString();
    const auto label = [&](const char* name) {
        const auto* found = dialog->findChild<QLabel*>(QString::fromLatin1(name));
        return found ? found->text() : QStringLiteral("(none)");
    };
    const auto tip = [&](const char* name) {
        const auto* found = dialog->findChild<QAbstractButton*>(QString::fromLatin1(name));
        return found ? found->toolTip() : QStringLiteral("(none)");
    };
    const auto heading = [&](int column) { return table->model()->headerData(column, Qt::Horizontal).toString(); };
    const struct {
        const char* what;
        QString shown;
        const char* simplified;
    } texts[] = {
        {"where it looks", label("lookInLabel"), "查找范围："},
        {"the kind of entry", label("fileTypeLabel"), "文件类型："},
        {"back", tip("backButton"), "后退"},
        {"up", tip("toParentButton"), "父目录"},
        {"new folder", tip("newFolderButton"), "新建文件夹"},
        {"detail view", tip("detailModeButton"), "详情视图"},
        {"name heading", heading(0), "名称"},
        {"kind heading", heading(2), "类型"},
        {"the folder's kind", entry(2), "文件夹"},
    };
    for (const auto& text : texts) {
        EXPECT_EQ(text.shown.toStdString(), text.simplified) << text.what;
    }
    dialog->reject();
}

}  // namespace
