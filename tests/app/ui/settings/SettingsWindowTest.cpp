#include "app/ui/settings/MacSettingsView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/kit/FocusRing.h"
#include "app/ui/settings/FileDialogWorkFolderPicker.h"
#include "platform/SecretStoreError.h"
#include "tests/app/ui/settings/SettingsHarness.h"
#include "tests/support/ui/HeldKey.h"

using namespace pimo;
using pimo::testing::shown;

namespace {

class SettingsWindowTest : public ::testing::Test, protected pimo::testing::SettingsHarness {
protected:
    MacSettingsView& open() { return openWindow(); }
    // Runs the main thread until the adopted folder's first load has ended.
    bool workspaceLoaded() {
        return runUntil([&] { return workspace.engine.hasLoadedWorkspaceOnce(); });
    }
    QStringList vendorEntries() {
        QStringList entries;
        for (int i = 0; i < window->llmCard().vendorPicker().count(); ++i) {
            entries.append(window->llmCard().vendorPicker().itemText(i));
        }
        return entries;
    }
    void chooseVendor(const QString& label) {
        QComboBox& picker = window->llmCard().vendorPicker();
        const int index = picker.findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        picker.setCurrentIndex(index);
        Q_EMIT picker.activated(index);
    }
    // Picks `folder` in the fake chooser and runs the main thread until the manager has answered.
    void pick(const std::filesystem::path& folder) {
        answerPick(folder, [&] { window->workFolderSection().chooseButton().click(); });
    }
    // Has the fake chooser answer `folder` (a cancel for none) when `ask` asks it, and runs the main
    // thread until the manager has answered.
    void answerPick(const std::optional<std::filesystem::path>& folder, const std::function<void()>& ask) {
        picker.answer = folder;
        ask();
        // The manager clears the last error at once and answers later: the folder is the root, or
        // there is an error again.
        if (folder) {
            ASSERT_TRUE(runUntil([&] { return cloudManager.rootURL() == folder || cloudManager.errorMessage(); }));
        }
        workspace.main.runPending();
    }
};

std::string nameOf(const QWidget* widget) {
    return widget ? widget->objectName().toStdString() + "/" + widget->metaObject()->className() : "nothing";
}

TEST_F(SettingsWindowTest, OneWindowIsRaisedOnEveryOpenAndConfiguresTheAgentEachTimeItIsShown) {
    storeAPIKey();
    MacSettingsView& settings = open();
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(settings.windowTitle(), "Tandel Mac端 设置");
    EXPECT_EQ(settings.size(), QSize(460, 580));
    EXPECT_EQ(settings.minimumSize(), QSize(460, 520));
    EXPECT_EQ(configurations(), 1);

    settings.present();
    EXPECT_EQ(configurations(), 1) << "already shown";
    settings.closeButton().click();
    EXPECT_FALSE(settings.isVisible());
    settings.present();
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(configurations(), 2);

    QTest::keyClick(&settings, Qt::Key_Escape);
    EXPECT_FALSE(settings.isVisible()) << "Esc closes it as it closes the panel";
}

TEST_F(SettingsWindowTest, TheSectionsStandInTheirOrder) {
    MacSettingsView& settings = open();
    QStringList headers;
    for (QLabel* header : settings.findChildren<QLabel*>(QStringLiteral("sectionHeader")))
        headers.append(header->text());
    EXPECT_EQ(headers, (QStringList{"AI 配置", "iCloud 工作目录", "定时任务", "协同 Handoff"}));
}

// The window's fixed texts beyond the headers: footers, labels, row titles and buttons.
TEST_F(SettingsWindowTest, TheFixedTextsAreTheWindowsOwn) {
    MacSettingsView& settings = open();
    const auto texts = [&](const char* name) {
        QStringList found;
        for (const QLabel* label : settings.findChildren<QLabel*>(QString::fromLatin1(name))) found << label->text();
        return found;
    };

    EXPECT_EQ(texts("sectionFooter"),
              (QStringList{"内置「每日规划」「每周回顾」默认关闭，开启后按计划在应用运行期间自动执行。"
                           "若Tandel Mac端 正在处理菜单栏对话则顺延至下一周期。",
                           "在 `handoff/年/月/日/` 下创建任务 Markdown；`handoff_status` 为 queued（或缺省）时，"
                           "Mac 端约每 60 秒扫描并自动执行。"}));
    const QStringList titles = texts("rowTitle");
    for (const char* title : {"服务商", "handoff/ 下 Markdown 数", "正在执行"})
        EXPECT_TRUE(titles.contains(QString::fromUtf8(title))) << title << " among " << titles.join('|').toStdString();
    EXPECT_EQ(texts("noFolderText"), QStringList{"尚未选择工作目录"});
    EXPECT_EQ(texts("folderNote"),
              QStringList{"Tandel Mac端 将在此目录中读写笔记、任务和规划文件。建议使用 iCloud Drive "
                          "中的专属文件夹，以便在 iPhone/iPad 上的Tandel App 协同访问。"});
    EXPECT_EQ(settings.closeButton().text(), "关闭");
    EXPECT_EQ(settings.workFolderSection().chooseButton().text(), "选择目录");
    EXPECT_EQ(settings.llmCard().saveButton().text(), "保存 AI 配置");
    EXPECT_EQ(settings.taskSection().addButton().text(), "添加定时任务");
}

TEST_F(SettingsWindowTest, TheVendorPickerPutsAStoredVendorOutsideTheFourFirst) {
    defaults.set("llm_provider", std::string("openai"));
    open();
    EXPECT_EQ(vendorEntries(), (QStringList{"OpenAI", "DeepSeek", "豆包 (Ark)", "通义千问", "自定义"}));
    EXPECT_EQ(window->llmCard().vendorPicker().currentText(), "OpenAI");

    // The entries change with the vendor: rebuilding them must not read as a second choice.
    chooseVendor("自定义");
    EXPECT_EQ(vendorEntries(), (QStringList{"DeepSeek", "豆包 (Ark)", "通义千问", "自定义"}));
    EXPECT_EQ(window->llmCard().vendorPicker().currentText(), "自定义");
    EXPECT_EQ(window->llmVM().vendor(), LLMVendor::custom);
    EXPECT_EQ(defaults.stringValue("llm_provider"), "custom");
    EXPECT_FALSE(item("profile.deepseek")) << "no spurious switch through deepseek";
}

TEST_F(SettingsWindowTest, RowsFollowTheVendor) {
    open();
    LLMSetupCardView& card = window->llmCard();
    EXPECT_TRUE(shown(card.modelRow()));
    EXPECT_FALSE(shown(card.customBaseURLField()));
    EXPECT_TRUE(shown(card.deepSeekThinking()));
    EXPECT_FALSE(shown(card.qwenThinking()));
    EXPECT_EQ(card.apiKeyField().input().field().placeholderText(), "API Key（sk-...）");
    EXPECT_EQ(card.apiKeyField().input().field().echoMode(), QLineEdit::Password);
    ASSERT_NE(card.modelRow().presetMenu(), nullptr);
    EXPECT_EQ(card.modelRow().presetMenu()->actions().size(), 2);

    chooseVendor("自定义");
    EXPECT_FALSE(shown(card.modelRow()));
    EXPECT_TRUE(shown(card.customBaseURLField()));
    EXPECT_TRUE(shown(card.customModelField()));
    EXPECT_EQ(card.customBaseURLField().field().placeholderText(), "自定义 Base URL");
    EXPECT_EQ(card.customModelField().field().placeholderText(), "模型 ID");
    EXPECT_FALSE(shown(card.deepSeekThinking()));
    EXPECT_EQ(card.apiKeyField().input().field().placeholderText(), "API Key（API Key）");

    chooseVendor("通义千问");
    EXPECT_TRUE(shown(card.qwenThinking()));
    EXPECT_TRUE(shown(card.modelRow()));
    chooseVendor("豆包 (Ark)");
    EXPECT_EQ(card.apiKeyField().input().field().placeholderText(), "API Key（火山引擎 API Key）");
    EXPECT_EQ(LLMSetupCardView::apiKeyPlaceholder(LLMVendor::anthropic), "API Key（sk-ant-...）");

    QTest::keyClicks(&card.modelRow().field().field(), "x");
    const auto presets = card.modelRow().presetMenu()->actions();
    ASSERT_FALSE(presets.isEmpty());
    EXPECT_EQ(presets.first()->text(), "x") << "a typed id leads the presets";
}

TEST_F(SettingsWindowTest, SaveIsEnabledOnlyForACompleteCard) {
    open();
    LLMSetupCardView& card = window->llmCard();
    EXPECT_FALSE(card.saveButton().isEnabled());
    QTest::keyClicks(&card.apiKeyField().input().field(), "   ");
    EXPECT_FALSE(card.saveButton().isEnabled()) << "a key of spaces";
    QTest::keyClicks(&card.apiKeyField().input().field(), "sk");
    EXPECT_TRUE(card.saveButton().isEnabled());
    card.modelRow().field().clearButton().click();
    EXPECT_FALSE(card.saveButton().isEnabled()) << "no model";

    chooseVendor("自定义");
    QTest::keyClicks(&card.apiKeyField().input().field(), "sk");
    QTest::keyClicks(&card.customModelField().field(), "m");
    EXPECT_FALSE(card.saveButton().isEnabled()) << "no base URL";
    QTest::keyClicks(&card.customBaseURLField().field(), "https://llm.example/v1");
    EXPECT_TRUE(card.saveButton().isEnabled());
}

TEST_F(SettingsWindowTest, SavingAnnouncesTheConfigurationAndShowsWhatWasStored) {
    open();
    LLMSetupCardView& card = window->llmCard();
    card.apiKeyField().visibilityButton().click();
    QTest::keyClicks(&card.apiKeyField().input().field(), "  sk-new ");
    card.modelRow().field().clearButton().click();
    QTest::keyClicks(&card.modelRow().field().field(), " deepseek-v4-pro ");
    card.saveButton().click();

    EXPECT_EQ(posted, (std::vector<std::string>{"llmConfigDidChange", "pimoHomeFeedShouldRebuild"}));
    const auto* config = std::any_cast<corvane::LLMProviderConfig>(&postedObjects.at(0));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->apiKey(), "sk-new");
    EXPECT_EQ(defaults.stringValue("llm_provider"), "deepseek");
    EXPECT_EQ(card.apiKeyField().input().field().text(), "sk-new");
    EXPECT_EQ(card.modelRow().field().field().text(), "deepseek-v4-pro") << "the normalised model";
    EXPECT_EQ(card.apiKeyField().input().field().echoMode(), QLineEdit::Normal) << "a revealed key stays revealed";
    EXPECT_FALSE(shown(card.errorText()));
}

// The keyring's words stand in the AI section; nothing is stored or announced and the card keeps
// what was typed.
TEST_F(SettingsWindowTest, AKeyringFailureIsShownAndNothingIsStored) {
    open();
    LLMSetupCardView& card = window->llmCard();
    QTest::keyClicks(&card.apiKeyField().input().field(), "sk-new");
    secrets.failEveryCall(platform::secret_store_error::makeUnavailable());
    card.saveButton().click();

    EXPECT_TRUE(shown(card.errorText()));
    EXPECT_EQ(card.errorText().text().toStdString(),
              platform::secret_store_error::makeUnavailable().localizedDescription);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(secrets.items().empty());
    EXPECT_FALSE(defaults.stringValue("llm_provider"));
    EXPECT_EQ(card.apiKeyField().input().field().text(), "sk-new");

    secrets.failEveryCall(std::nullopt);
    card.saveButton().click();
    EXPECT_FALSE(shown(card.errorText()));
    EXPECT_TRUE(item("profile.deepseek"));
}

TEST_F(SettingsWindowTest, APickedFolderBecomesTheWorkspace) {
    storeAPIKey();
    open();
    WorkFolderSection& section = window->workFolderSection();
    EXPECT_TRUE(shown(section.emptyRow()));
    EXPECT_FALSE(shown(section.folderRow()));
    EXPECT_EQ(section.chooseButton().text(), "选择目录");
    EXPECT_EQ(section.emptyRow().findChild<QLabel*>(QStringLiteral("folderSymbol"))->property("symbolName"),
              "xmark.icloud");
    QSignalSpy rebuilds(&workspace.indexer, &FileIndexer::allDocumentsChanged);
    const int before = configurations();

    pick(workspace.root);
    EXPECT_EQ(cloudManager.rootURL(), workspace.root);
    EXPECT_EQ(workspace.engine.rootURL(), workspace.root);
    EXPECT_GE(rebuilds.count(), 1);
    EXPECT_EQ(configurations(), before + 1);
    EXPECT_FALSE(shown(section.emptyRow()));
    EXPECT_TRUE(shown(section.folderRow()));
    EXPECT_EQ(section.folderName().text(), "Workspace");
    EXPECT_EQ(section.folderPath().text().toStdString(), workspace.root.string());
    EXPECT_EQ(section.folderPath().property("maximumLines"), 2);
    EXPECT_EQ(section.changeButton().text(), "更改");
    EXPECT_FALSE(shown(section.errorText()));
    EXPECT_EQ(picker.presented, 1);
    EXPECT_TRUE(workspaceLoaded());
}

// Qt's plain buttons take only Space outside a dialog; the window lets Enter press them too, once
// however long it is held.
TEST_F(SettingsWindowTest, EnterPressesTheFocusedButton) {
    storeAPIKey();
    open();
    pick(workspace.root);
    picker.answer = std::nullopt;
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QAbstractButton* const visibility = &window->llmCard().apiKeyField().visibilityButton();
    QAbstractButton* const change = &window->workFolderSection().changeButton();
    const struct {
        QAbstractButton* button;
        int repeats;  // of Enter held down
    } presses[] = {{visibility, 0}, {change, 0}, {visibility, 3}, {change, 3}, {&window->closeButton(), 3}};
    for (const auto& press : presses) {
        QAbstractButton* const button = press.button;
        SCOPED_TRACE(button->objectName().toStdString() + " " + button->text().toStdString() +
                     " repeats=" + std::to_string(press.repeats));
        ASSERT_TRUE(button->isVisible());
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), button);
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        pimo::testing::holdKey(button, Qt::Key_Return, Qt::NoModifier, press.repeats);
        EXPECT_EQ(clicks.count(), 1);
    }
    EXPECT_FALSE(window->isVisible()) << "Enter on 关闭 closed the window";
}

TEST_F(SettingsWindowTest, ACancelledPickChangesNothing) {
    storeAPIKey();
    open();
    const int before = configurations();
    picker.answer.reset();
    window->workFolderSection().chooseButton().click();
    workspace.main.runPending();
    EXPECT_EQ(picker.presented, 1);
    EXPECT_FALSE(cloudManager.rootURL());
    EXPECT_FALSE(workspace.engine.rootURL());
    EXPECT_EQ(configurations(), before);
}

// A pick asked for from the keyboard leaves the keyboard on the folder's button, whichever it is
// then: "更改" after a folder was adopted, "选择目录" after a cancel or a folder that could not be
// adopted. The key pressed next, as the one that closed the chooser pressed again, asks for a folder
// again and never acts on the first timed task, whose controls follow the folder's in the window.
TEST_F(SettingsWindowTest, AfterAPickTheKeyboardStaysOnTheFoldersButton) {
    storeAPIKey();
    open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    WorkFolderSection& section = window->workFolderSection();
    QPushButton* const choose = &section.chooseButton();
    QPushButton* const change = &section.changeButton();
    const struct {
        const char* what;
        QPushButton* from;
        Qt::Key key;
        std::optional<std::filesystem::path> answer;
        QPushButton* keyboard;  // where the keyboard is after the pick
    } picks[] = {
        {"cancelled with no folder", choose, Qt::Key_Return, std::nullopt, choose},
        {"adopted", choose, Qt::Key_Space, workspace.root, change},
        {"cancelled with a folder", change, Qt::Key_Return, std::nullopt, change},
        {"not adoptable", change, Qt::Key_Space, workspace.dir / "gone", choose},
        {"adopted again", choose, Qt::Key_Return, workspace.root, change},
    };
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.what);
        ASSERT_TRUE(pick.from->isVisible());
        pick.from->setFocus(Qt::TabFocusReason);
        const int asked = picker.presented;
        answerPick(pick.answer, [&] { QTest::keyClick(QApplication::focusWidget(), pick.key); });
        EXPECT_EQ(picker.presented, asked + 1);
        EXPECT_EQ(QApplication::focusWidget(), pick.keyboard)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");

        for (const Qt::Key again : {Qt::Key_Return, Qt::Key_Space}) {
            answerPick(std::nullopt, [&] { QTest::keyClick(QApplication::focusWidget(), again); });
        }
        EXPECT_EQ(picker.presented, asked + 3) << "each key asked for a folder again";
        EXPECT_TRUE(agent.tasks.empty()) << "no key ran a task";
        EXPECT_EQ(QApplication::focusWidget(), pick.keyboard);
    }
    EXPECT_TRUE(workspaceLoaded());
}

// The keyboard goes to the folder's button when the picked folder is adopted, or turns out not to be,
// only while it is still where the pick left it. When the user moves on while the folder is being
// checked, by Tab, Shift+Tab or a click, the keyboard stays where it went.
TEST_F(SettingsWindowTest, APickThatEndsAfterTheUserMovedOnLeavesTheKeyboardWhereItWent) {
    storeAPIKey();
    open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    WorkFolderSection& section = window->workFolderSection();
    QPushButton* const choose = &section.chooseButton();
    QPushButton* const change = &section.changeButton();
    QLineEdit* const keyField = &window->llmCard().apiKeyField().input().field();
    const struct {
        const char* what;
        QPushButton* from;
        std::filesystem::path answer;
        std::function<void()> moveOn;
    } picks[] = {
        {"adopted after a Tab", choose, workspace.root,
         [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }},
        {"not adoptable after a click", change, workspace.dir / "gone",
         [&] { QTest::mouseClick(keyField, Qt::LeftButton); }},
        {"adopted after a Shift+Tab", choose, workspace.root,
         [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier); }},
    };
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.what);
        ASSERT_TRUE(pick.from->isVisible());
        pick.from->setFocus(Qt::TabFocusReason);
        const std::optional<std::filesystem::path> before = cloudManager.rootURL();
        QWidget* movedTo = nullptr;
        answerPick(pick.answer, [&] {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            ASSERT_EQ(cloudManager.rootURL(), before) << "the folder is still being checked";
            pick.moveOn();
            movedTo = QApplication::focusWidget();
        });
        ASSERT_NE(cloudManager.rootURL(), before) << "the pick has ended";
        ASSERT_NE(movedTo, pick.from);
        EXPECT_EQ(QApplication::focusWidget(), movedTo)
            << nameOf(QApplication::focusWidget()) << " instead of " << nameOf(movedTo);
    }
    EXPECT_TRUE(workspaceLoaded());
}

// Once a folder is adopted the keyboard rests on "更改", and shows there the ring the task rows and the
// symbol buttons show, round the button: the same line in the same colour at its edges, where the
// button without the keyboard has none, and the button itself within it as it is without the keyboard.
TEST_F(SettingsWindowTest, AnAdoptedFoldersChangeShowsTheRingOfTheOtherControls) {
    storeAPIKey();
    open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    WorkFolderSection& section = window->workFolderSection();
    QPushButton& change = section.changeButton();
    section.chooseButton().setFocus(Qt::TabFocusReason);
    answerPick(workspace.root, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); });
    ASSERT_EQ(QApplication::focusWidget(), &change) << nameOf(QApplication::focusWidget());
    const QImage ringed = change.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ScheduledTaskRow& row = *window->taskSection().rows().at(0);
    row.setFocus(Qt::TabFocusReason);
    const QImage rowRinged = row.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage plain = change.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ringed.size(), plain.size());

    const QColor ring = rowRinged.pixelColor(rowRinged.width() / 2, 0);
    const int w = ringed.width(), h = ringed.height();
    const struct {
        const char* edge;
        QPoint at;
    } edges[] = {{"top", {w / 2, 0}}, {"bottom", {w / 2, h - 1}}, {"left", {0, h / 2}}, {"right", {w - 1, h / 2}}};
    for (const auto& edge : edges) {
        EXPECT_EQ(ringed.pixelColor(edge.at).name().toStdString(), ring.name().toStdString()) << edge.edge;
        EXPECT_NE(plain.pixelColor(edge.at).name().toStdString(), ring.name().toStdString()) << edge.edge;
    }
    const QRect button =
        ringed.rect().marginsRemoved(QMargins(kFocusRingInset, kFocusRingInset, kFocusRingInset, kFocusRingInset));
    EXPECT_TRUE(ringed.copy(button) == plain.copy(button)) << "the ring is the one mark of the keyboard";
    EXPECT_TRUE(workspaceLoaded());
}

// With the desktop's chooser the folder is adopted while the window waits to have the keyboard
// back: when it has, the keyboard is on "更改" all the same, and the next Enter asks for a folder
// again.
TEST_F(SettingsWindowTest, AfterTheDesktopsChooserTheKeyboardIsOnChange) {
    FileDialogWorkFolderPicker dialogs;
    folderPicker = &dialogs;
    storeAPIKey();
    open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->workFolderSection().chooseButton().setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    auto* dialog = window->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    dialog->selectFile(QString::fromStdString(workspace.root.string()));
    static_cast<QDialog*>(dialog)->accept();  // as its "选择" does
    ASSERT_TRUE(runUntil([&] { return cloudManager.rootURL() == workspace.root; }));
    workspace.main.runPending();

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), &window->workFolderSection().changeButton())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(agent.tasks.empty()) << "no key ran a task";
    QFileDialog* again = nullptr;
    for (QFileDialog* shown : window->findChildren<QFileDialog*>()) {
        if (shown->isVisible()) again = shown;
    }
    ASSERT_NE(again, nullptr) << "Enter asked for a folder again";
    again->reject();
    EXPECT_TRUE(workspaceLoaded());
}

// A folder that cannot be adopted is not the workspace: the manager clears its root and says why,
// and the tree, the index and the agent stay as they were.
TEST_F(SettingsWindowTest, AFailedPickStopsAndShowsWhy) {
    storeAPIKey();
    open();
    pick(workspace.root);
    ASSERT_TRUE(workspaceLoaded());
    QSignalSpy rebuilds(&workspace.indexer, &FileIndexer::allDocumentsChanged);
    const int before = configurations();

    pick(workspace.dir / "gone");
    EXPECT_FALSE(cloudManager.rootURL());
    EXPECT_EQ(workspace.engine.rootURL(), workspace.root) << "the engine keeps the last workspace";
    EXPECT_EQ(rebuilds.count(), 0);
    EXPECT_EQ(configurations(), before);
    WorkFolderSection& section = window->workFolderSection();
    EXPECT_TRUE(shown(section.emptyRow()));
    EXPECT_TRUE(shown(section.errorText()));
    EXPECT_TRUE(section.errorText().text().startsWith("保存授权失败：")) << section.errorText().text().toStdString();

    pick(workspace.root);
    EXPECT_FALSE(shown(section.errorText())) << "cleared by the next pick";
    EXPECT_TRUE(workspaceLoaded());
}

// The pixels of `window` around `control` (a ring may be drawn just outside it).
QImage around(QWidget& window, const QWidget& control) {
    const QRect area(control.mapTo(&window, QPoint(0, 0)), control.size());
    return window.grab(area.adjusted(-3, -3, 3, 3)).toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of two pictures of one place differ clearly to the eye: by at least 96 of 255 in
// some colour, which a ring in a pale tint of the background does not.
int clearlyDifferentPixels(const QImage& one, const QImage& other) {
    int different = 0;
    for (int y = 0; y < std::min(one.height(), other.height()); ++y) {
        for (int x = 0; x < std::min(one.width(), other.width()); ++x) {
            const QColor a = one.pixelColor(x, y), b = other.pixelColor(x, y);
            const int distance =
                std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            different += distance >= 96;
        }
    }
    return different;
}

// Whether `b` comes after `a` in reading order: on the same line and to the right, or further down.
bool readsAfter(const QRect& a, const QRect& b) {
    const bool sameLine = b.top() <= a.bottom() && a.top() <= b.bottom();
    return sameLine ? b.left() > a.left() : b.top() > a.top();
}

// Tab walks every control of the window in the order they stand in, the title bar's first, each task
// row before its run-now button and switch, the add button after the rows it stands under, and round
// to the first. Each control shows a clear ring while it has the keyboard, the one the window opens
// with too, and "更改" of the folder chosen.
TEST_F(SettingsWindowTest, TabWalksTheControlsInReadingOrderAndEachShowsARing) {
    ScheduledTask daily{"00000000-0000-4000-8000-000000000031",
                        "每日规划",
                        "规划今天。",
                        TaskSchedule::Daily{9, 0},
                        true,
                        std::nullopt,
                        std::nullopt,
                        false};
    ScheduledTask inbox = daily;
    inbox.id = "00000000-0000-4000-8000-000000000032";
    inbox.name = "整理收件箱";
    storeTasks({daily, inbox});
    MacSettingsView& settings = open();
    pick(workspace.root);
    auto* scroll = settings.findChild<QScrollArea*>(QStringLiteral("formScroll"));
    ASSERT_NE(scroll, nullptr);
    settings.resize(settings.width(), scroll->widget()->sizeHint().height() + settings.height() -
                                          scroll->viewport()->height());  // all of it at once, nothing scrolls
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr) << "the window opens with the keyboard on a control";

    std::vector<QWidget*> stops;
    std::vector<QImage> focusedLooks;
    QStringList unringed;
    for (QWidget* stop = first; stops.size() < 40;) {
        stops.push_back(stop);
        const QImage focused = around(settings, *stop);
        QTest::keyClick(stop, Qt::Key_Tab);
        const int changed = clearlyDifferentPixels(focused, around(settings, *stop));
        // A ring round a control changes at least half of its outline clearly.
        if (changed < stop->width() + stop->height())
            unringed << stop->objectName() + "/" + stop->metaObject()->className();
        focusedLooks.push_back(focused);
        stop = QApplication::focusWidget();
        if (stop == first) break;
    }
    ASSERT_EQ(QApplication::focusWidget(), first) << "Tab comes round to the first control";
    EXPECT_TRUE(unringed.isEmpty()) << "no ring on " << unringed.join(", ").toStdString();

    QStringList order;
    for (const QWidget* stop : stops) order << stop->objectName();
    EXPECT_EQ(stops.front(), &settings.closeButton()) << order.join(", ").toStdString();
    EXPECT_EQ(stops.back(), &settings.taskSection().addButton()) << order.join(", ").toStdString();
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const QRect before(stops[i - 1]->mapTo(&settings, QPoint(0, 0)), stops[i - 1]->size());
        const QRect after(stops[i]->mapTo(&settings, QPoint(0, 0)), stops[i]->size());
        EXPECT_TRUE(readsAfter(before, after)) << order[i - 1].toStdString() << " before " << order[i].toStdString();
    }
    for (QWidget* control : settings.findChildren<QWidget*>()) {
        if (control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) &&
            !control->focusProxy()) {
            EXPECT_NE(std::find(stops.begin(), stops.end(), control), stops.end())
                << control->objectName().toStdString() << " is never reached";
        }
    }

    // One picture of every stop with its ring, the window's width each, top to bottom.
    int height = 0;
    for (const QImage& look : focusedLooks) height += look.height() + 4;
    QImage sheet(settings.width(), height, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int y = 0;
    for (const QImage& look : focusedLooks) {
        painter.drawImage(0, y, look);
        y += look.height() + 4;
    }
    painter.end();
    const QDir pictures(QStringLiteral(PIMO_BINARY_DIR "/ui-screenshots"));
    pictures.mkpath(QStringLiteral("."));
    EXPECT_TRUE(sheet.save(pictures.filePath(QStringLiteral("settings-focus-rings.png"))));
    EXPECT_TRUE(workspaceLoaded());
}

// The desktop chooser: Qt's own folder dialog, in the home folder, answering once.
TEST(FileDialogWorkFolderPickerTest, TheChooserAnswersOnceWithTheFolderOrNothing) {
    QWidget parent;
    FileDialogWorkFolderPicker picker;
    std::vector<std::optional<std::filesystem::path>> answers;
    picker.present(&parent, [&](std::optional<std::filesystem::path> folder) { answers.push_back(folder); });
    auto* dialog = parent.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "选择");
    EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath());
    EXPECT_EQ(dialog->windowTitle(), "选择Tandel Mac端 的工作目录（建议在 iCloud Drive 中新建专属文件夹）");
    dialog->reject();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(parent.findChild<QFileDialog*>(), nullptr) << "the closed dialog goes";

    pimo::testing::TemporaryDirectory dir;
    picker.present(&parent, [&](std::optional<std::filesystem::path> folder) { answers.push_back(folder); });
    dialog = parent.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(dir.path().string()));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], dir.path());
}

}  // namespace
