#include "app/ui/chat/MenuBarView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "app/ui/chat/ChatInputBar.h"
#include "app/ui/chat/ChatInputField.h"
#include "app/ui/chat/MessageRow.h"
#include "app/ui/kit/ConfirmationDialog.h"
#include "app/ui/kit/SymbolButton.h"
#include "corvane/runtime/AgentContext.h"
#include "platform/Bookmark.h"
#include "platform/views/LineLimitedLabel.h"
#include "tests/app/ui/chat/ChatPanelHarness.h"
#include "tests/support/ui/HeldKey.h"
#include "tests/support/ui/TextInk.h"

using namespace pimo;
using corvane::AgentStep;
using pimo::testing::pumpUntil;

namespace {

// The panel over the harness's view model, for a configured agent and a chosen workspace unless a
// test wants the setup card.
class ChatPanelTest : public pimo::testing::ChatPanelHarness {
protected:
    void makeReady() {
        storeAPIKey();
        select(workspace);
        panel.show();
        // The showing restores the stored root in the background; one that ended after a test's
        // own step would adopt that root again.
        settleBackgroundWork();
        ASSERT_TRUE(pumpUntil([&] { return session.isReady(); }));
        // The session hands the chat its workspace a turn after configuring the agent.
        ASSERT_TRUE(pumpUntil([&] { return viewModel.activeWorkspaceKey().has_value(); }));
        ASSERT_TRUE(chat().isVisible());
    }

    template <class T = QWidget>
    T& find(const char* name) const {
        auto* found = panel.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return *found;
    }
    QWidget& chat() const { return find("chat"); }
    ChatInputField& field() const { return panel.inputBar().field(); }
    SymbolButton& button(const char* name) const { return find<SymbolButton>(name); }

    // The texts of the message rows shown, top to bottom.
    QStringList rowTexts() const {
        QStringList texts;
        for (const auto* row : panel.findChildren<MessageRow*>()) {
            const auto* text = row->findChild<QLabel*>(QStringLiteral("messageText"));
            if (row->isVisibleTo(&panel)) texts << (text ? text->text() : QStringLiteral("<no text>"));
        }
        return texts;
    }

    // Types like a keyboard with an input method: one key event per character, carrying its text.
    void type(const QString& text) {
        for (const QChar character : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QApplication::sendEvent(&field(), &key);
        }
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&field(), static_cast<Qt::Key>(key), modifiers);
    }
    // Sends through the field and lets the agent answer with `answer`.
    void converse(const QString& question, const std::string& answer) {
        type(question);
        press(Qt::Key_Return);
        ASSERT_TRUE(pumpUntil([&] { return viewModel.isProcessing(); }));
        agent.yield(AgentStep::completed({answer}));
        agent.finish();
        ASSERT_TRUE(pumpUntil([&] { return !viewModel.isProcessing(); }));
        if (!answer.empty()) {
            ASSERT_TRUE(pumpUntil([&] { return viewModel.messages().back().content == answer; }));
        }
    }

    ConfirmationDialog* dialog() const { return panel.confirmationDialog(); }
    void save(QWidget& widget, const char* name) {
        for (int turn = 0; turn < 3; ++turn) settle();  // the layout follows the last change
        EXPECT_TRUE(widget.grab().save(screenshotPath(QString::fromLatin1(name))));
        EXPECT_EQ(panel.width(), MenuBarView::kWidth);
    }

    MenuBarView panel{viewModel, session};
};

TEST_F(ChatPanelTest, TypingAndReturnSendsAndTheAnswerAppears) {
    makeReady();
    type(QStringLiteral("今天先做什么？"));
    press(Qt::Key_Return);
    ASSERT_EQ(agent.tasks, std::vector<std::string>{"今天先做什么？"});
    EXPECT_TRUE(field().text().isEmpty()) << "the sent text leaves the field";

    agent.yield(AgentStep::content("先写周报，"));
    agent.yield(AgentStep::content("再整理今天的计划。"));
    agent.yield(AgentStep::completed({""}));
    agent.finish();
    ASSERT_TRUE(pumpUntil([&] { return rowTexts().size() == 2; }));
    EXPECT_EQ(rowTexts(), (QStringList{"今天先做什么？", "先写周报，再整理今天的计划。"}));
    const auto rows = panel.findChildren<MessageRow*>();
    EXPECT_EQ(rows[0]->property("role").toString(), "user");
    EXPECT_EQ(rows[1]->property("role").toString(), "assistant");
    EXPECT_EQ(rows[0]->findChild<QLabel*>("messageIcon")->property("symbolName").toString(), "person.circle.fill");
    EXPECT_EQ(rows[1]->findChild<QLabel*>("messageText")->property("colorRole").toString(), "secondary");
    save(panel, "chat-panel-answer");
}

TEST_F(ChatPanelTest, ShiftReturnBreaksTheLineAndTheFieldGrowsToFourLines) {
    makeReady();
    const int oneLine = field().height();
    type(QStringLiteral("第一行"));
    press(Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("第二行"));
    EXPECT_EQ(field().text(), "第一行\n第二行");
    EXPECT_TRUE(agent.tasks.empty());
    EXPECT_GT(field().height(), oneLine);
    for (int line = 3; line <= 6; ++line) {
        press(Qt::Key_Return, Qt::ShiftModifier);
        type(QString::number(line));
    }
    const int fourLines = field().height();
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field().height(), fourLines) << "no taller than four lines";
}

TEST_F(ChatPanelTest, TheClearButtonShowsWithTextAndEmptiesTheField) {
    makeReady();
    SymbolButton& clear = button("clearInputButton");
    EXPECT_FALSE(clear.isVisible());
    EXPECT_EQ(field().trailingInset(), 0);
    type(QStringLiteral("x"));
    EXPECT_TRUE(clear.isVisible());
    EXPECT_EQ(clear.accessibleName(), "清除所有文字");
    EXPECT_EQ(field().trailingInset(), ChatInputField::kTrailingInset);
    QTest::mouseClick(&clear, Qt::LeftButton);
    EXPECT_TRUE(field().text().isEmpty());
    EXPECT_FALSE(clear.isVisible());
    EXPECT_FALSE(field().hasFocus());

    // Pressed from the keyboard it hides under the keyboard, which goes back to the field, not on
    // to "清除".
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    field().setFocus();
    type(QStringLiteral("x"));
    QTest::keyClick(&field(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &clear);
    QTest::keyClick(&clear, Qt::Key_Space);
    EXPECT_TRUE(field().text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), &field());
}

TEST_F(ChatPanelTest, ABlankInputCannotBeSent) {
    makeReady();
    SymbolButton& send = button("sendButton");
    EXPECT_FALSE(send.isEnabled());
    type(QStringLiteral("  "));
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_FALSE(send.isEnabled());
    EXPECT_EQ(send.property("colorRole").toString(), "secondary");
    press(Qt::Key_Return);
    EXPECT_TRUE(agent.tasks.empty());

    type(QStringLiteral("好"));
    EXPECT_TRUE(send.isEnabled());
    EXPECT_EQ(send.property("colorRole").toString(), "blue");
    EXPECT_EQ(send.property("symbolName").toString(), "arrow.up.circle.fill");
    QTest::mouseClick(&send, Qt::LeftButton);
    EXPECT_EQ(agent.tasks, std::vector<std::string>{"好"});
}

TEST_F(ChatPanelTest, WhileARunGoesTheStatusLineFollowsItAndStopCancelsIt) {
    makeReady();
    converse(QStringLiteral("第一问"), "第一答");  // the status line shows under messages only
    type(QStringLiteral("第二问"));
    press(Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return viewModel.isProcessing(); }));
    QLabel& status = find<QLabel>("statusText");
    EXPECT_TRUE(find("statusRow").isVisible());
    EXPECT_EQ(status.text(), "处理中...");
    EXPECT_FALSE(field().isEnabled());
    EXPECT_FALSE(button("sendButton").isVisible());
    SymbolButton& stop = button("stopButton");
    EXPECT_TRUE(stop.isVisible());
    EXPECT_EQ(stop.property("colorRole").toString(), "red");

    const std::vector<std::pair<AgentStep, QString>> steps{
        {AgentStep::thinking("嗯"), "思考中…"},
        {AgentStep::toolCalling("search", nlohmann::json::object()), "调用 search..."},
        {AgentStep::observation("search", corvane::ToolResult::success("ok")), "处理中..."},
        {AgentStep::content("好"), "回复中..."},
    };
    for (const auto& [step, text] : steps) {
        agent.yield(step);
        EXPECT_TRUE(pumpUntil([&, &text = text] { return status.text() == text; })) << text.toStdString();
    }
    save(panel, "chat-panel-running");

    QTest::mouseClick(&stop, Qt::LeftButton);
    EXPECT_EQ(agent.cancels, 1);
    ASSERT_TRUE(pumpUntil([&] { return !find("statusRow").isVisible(); }));
    EXPECT_TRUE(field().isEnabled());
    EXPECT_TRUE(button("sendButton").isVisible());
}

// The status line shows its text whole, underscores and descenders too, whatever the list's height:
// under a single question, and at the end of a full list that the user scrolled down.
TEST_F(ChatPanelTest, TheStatusLineShowsItsTextWhole) {
    makeReady();
    const std::vector<std::pair<AgentStep, QString>> steps{
        {AgentStep::thinking("嗯"), "思考中…"},
        {AgentStep::content("好"), "回复中..."},
        {AgentStep::toolCalling("icloud_file", nlohmann::json::object()), "调用 icloud_file..."},
        {AgentStep::toolCalling("task_archive", nlohmann::json::object()), "调用 task_archive..."},
        {AgentStep::toolCalling("cursor_agent", nlohmann::json::object()), "调用 cursor_agent..."},
    };
    const std::string longAnswer =
        "今天先整理收件箱里的三封邮件，然后把周报的提纲写好发给团队，下午再根据会议记录更新项目计划和风险清单，"
        "最后检查明天的日程安排，确认每个会议都有准备好的材料和需要讨论的问题清单。";
    const struct {
        const char* picture;
        int earlierExchanges;  // with a long answer each, before the question
    } scenes[] = {{"chat-panel-status-short", 0}, {"chat-panel-status-full", 2}};
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.picture);
        for (int exchange = 0; exchange < scene.earlierExchanges; ++exchange)
            converse(QStringLiteral("问"), longAnswer);
        type(QStringLiteral("帮我安排今天的工作"));
        press(Qt::Key_Return);
        ASSERT_TRUE(pumpUntil([&] { return viewModel.isProcessing(); }));
        auto& list = find<QScrollArea>("messageScrollArea");
        QLabel& status = find<QLabel>("statusText");
        for (const auto& [step, text] : steps) {
            agent.yield(step);
            ASSERT_TRUE(pumpUntil([&, &text = text] { return status.text() == text; })) << text.toStdString();
            for (int turn = 0; turn < 3; ++turn) settle();  // the layout follows the new text
            list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
            const QRect viewport(list.viewport()->mapTo(&panel, QPoint(0, 0)), list.viewport()->size());
            const QRect box = QRect(status.mapTo(&panel, QPoint(0, 0)), status.size()).intersected(viewport);
            const QImage shown = panel.grab().toImage().copy(box);
            const QColor background = QColor::fromRgb(pimo::testing::backgroundOf(shown));
            const QImage whole =
                pimo::testing::wholeText(text, status.font(), status.palette().color(QPalette::WindowText), background);
            const auto shownInk = pimo::testing::inkExtent(shown), wholeInk = pimo::testing::inkExtent(whole);
            EXPECT_EQ(shownInk.rows, wholeInk.rows) << text.toStdString();
            EXPECT_EQ(shownInk.columns, wholeInk.columns) << text.toStdString();
        }
        if (scene.earlierExchanges > 0) {
            EXPECT_GT(list.verticalScrollBar()->maximum(), 0) << "the list is full";
        }
        save(panel, scene.picture);
        agent.finish();
        ASSERT_TRUE(pumpUntil([&] { return !viewModel.isProcessing(); }));
    }
}

// Counts the layout requests a widget receives.
struct LayoutRequests : QObject {
    explicit LayoutRequests(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
    int count = 0;
};

// A streamed answer brings a step per fragment, and nearly all of them leave the status line as it
// was: those ask the panel for no new layout.
TEST_F(ChatPanelTest, StepsThatLeaveTheStatusLineAsItWasAskForNoLayout) {
    makeReady();
    type(QStringLiteral("问"));
    press(Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return viewModel.isProcessing(); }));
    agent.yield(AgentStep::content("第"));
    ASSERT_TRUE(pumpUntil([&] { return find<QLabel>("statusText").text() == "回复中..."; }));
    for (int turn = 0; turn < 3; ++turn) settle();  // the new text's layout reaches the panel

    LayoutRequests requests(*find("messageScrollArea").parentWidget());
    for (std::size_t fragment = 2; fragment <= 20; ++fragment) {
        agent.yield(AgentStep::content("字"));
        ASSERT_TRUE(pumpUntil([&] { return viewModel.currentSteps().size() == fragment; }));
        settle();
    }
    EXPECT_EQ(requests.count, 0);
    agent.yield(AgentStep::thinking("嗯"));
    EXPECT_TRUE(pumpUntil([&] { return find<QLabel>("statusText").text() == "思考中…"; }));
    for (int turn = 0; turn < 3; ++turn) settle();
    EXPECT_GE(requests.count, 1) << "a new text lays the list out again";
}

TEST_F(ChatPanelTest, TheLastFourMessagesShow) {
    makeReady();
    EXPECT_FALSE(find<QScrollArea>("messageScrollArea").isVisible());
    EXPECT_FALSE(find("messageDivider").isVisible());
    converse(QStringLiteral("一"), "");
    EXPECT_EQ(rowTexts(), QStringList{"一"});
    EXPECT_TRUE(find("messageDivider").isVisible());
    for (const char* text : {"二", "三", "四", "五"}) converse(QString::fromUtf8(text), "");
    EXPECT_EQ(viewModel.messages().size(), 5u);
    EXPECT_EQ(rowTexts(), (QStringList{"二", "三", "四", "五"}));
    EXPECT_LE(find<QScrollArea>("messageScrollArea").height(), 130);

    find<QToolButton>("clearButton").click();
    EXPECT_TRUE(rowTexts().isEmpty());
    EXPECT_FALSE(find<QScrollArea>("messageScrollArea").isVisible());
}

TEST_F(ChatPanelTest, ALongMessageShowsAtMostThreeLines) {
    makeReady();
    converse(QStringLiteral("长"), std::string(40, 'x') + " " + std::string(400, 'y'));
    const auto rows = panel.findChildren<MessageRow*>();
    ASSERT_FALSE(rows.isEmpty());
    const auto* text = rows.back()->findChild<platform::LineLimitedLabel*>("messageText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->maximumLines(), 3);
    EXPECT_LE(text->height(), 3 * text->fontMetrics().lineSpacing() + 2);
}

TEST_F(ChatPanelTest, TheConfirmButtonsAnswerTheRequestingGate) {
    makeReady();
    for (const bool confirm : {true, false}) {
        auto asking = std::make_shared<corvane::AgentContext>();
        auto answer = agent.ask(asking, "删除文件", "确定要删除“旧计划.md”吗？", "删除", true);
        ASSERT_TRUE(pumpUntil([&] { return dialog() && dialog()->isVisible(); }));
        ConfirmationDialog& shown = *dialog();
        EXPECT_EQ(shown.windowTitle(), "删除文件");
        EXPECT_EQ(shown.informativeText(), "确定要删除“旧计划.md”吗？");
        EXPECT_EQ(shown.windowModality(), Qt::WindowModal);
        auto* confirmButton = shown.findChild<QPushButton*>("confirmButton");
        ASSERT_TRUE(confirmButton);
        EXPECT_EQ(confirmButton->text(), "删除");
        EXPECT_EQ(confirmButton->property("buttonRole").toString(), "destructive");
        EXPECT_EQ(shown.buttonRole(confirmButton), QMessageBox::DestructiveRole);
        if (confirm) save(shown, "chat-panel-confirmation");

        QTest::mouseClick(confirm ? confirmButton : shown.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(answer.get(), confirm);
        ASSERT_TRUE(pumpUntil([&] { return !dialog(); }));
    }
}

TEST_F(ChatPanelTest, HidingKeepsTheQuestionAndShowingAsksItAgain) {
    makeReady();
    auto asking = std::make_shared<corvane::AgentContext>();
    auto answer = agent.ask(asking, "执行 Cursor Agent", "在工作区中运行？", "运行", false);
    ASSERT_TRUE(pumpUntil([&] { return dialog() && dialog()->isVisible(); }));
    const std::string id = dialog()->requestId();
    EXPECT_EQ(dialog()->findChild<QPushButton*>("confirmButton")->property("buttonRole").toString(), "");

    panel.hide();
    ASSERT_TRUE(pumpUntil([&] { return !dialog(); }));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "nothing answered";

    panel.show();
    ASSERT_TRUE(pumpUntil([&] { return dialog() && dialog()->isVisible(); }));
    EXPECT_EQ(dialog()->requestId(), id);
    QTest::keyClick(dialog(), Qt::Key_Escape);
    EXPECT_FALSE(answer.get()) << "Esc in the dialog is its cancel";
}

TEST_F(ChatPanelTest, EscEmptiesTheInputAndClosesThePanel) {
    makeReady();
    type(QStringLiteral("没发出去的话"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(field().text().isEmpty());
    panel.show();
    EXPECT_TRUE(field().text().isEmpty());

    type(QStringLiteral("也没发"));
    QTest::mouseClick(&button("closeButton"), Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(button("closeButton").accessibleName(), "关闭面板");
    EXPECT_EQ(button("closeButton").toolTip(), "关闭");
}

// From the input field Tab walks every control of the panel, input first, then the footer, the
// close button and the conversation, and back to the field; each takes the keyboard without a
// mouse and shows that it has it, and Shift+Tab walks back.
TEST_F(ChatPanelTest, TabReachesEveryControlInOrder) {
    makeReady();
    converse(QStringLiteral("你好"), "在的");
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    type(QStringLiteral("草稿"));
    field().setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &field());

    QStringList order;
    for (int step = 0; step < 8; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
        if (order.back() == QLatin1String("settingsButton")) save(panel, "chat-panel-keyboard-focus");
    }
    EXPECT_EQ(order, QStringList({"clearInputButton", "sendButton", "clearButton", "settingsButton", "quitButton",
                                  "closeButton", "messageScrollArea", "inputField"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "messageScrollArea");

    for (const char* name : {"clearButton", "settingsButton", "quitButton", "closeButton", "sendButton"}) {
        EXPECT_EQ(button(name).focusPolicy(), Qt::TabFocus) << name;
        EXPECT_TRUE(button(name).styleSheet().contains(":focus")) << name << " shows its focus";
    }
    QSignalSpy settingsOpened(&panel, &MenuBarView::openSettingsRequested);
    button("settingsButton").setFocus();
    QTest::keyClick(&button("settingsButton"), Qt::Key_Space);
    EXPECT_EQ(settingsOpened.count(), 1) << "Space presses the focused button";
}

// While a run goes the field is disabled and the keyboard rests on the conversation, never on
// "清除": a Space typed to begin the next sentence scrolls at most, and the conversation stays
// whole. When the run ends the keyboard is back in the field. The same whether the message went
// out by Return or by the send button pressed from the keyboard.
TEST_F(ChatPanelTest, WhileARunGoesTheKeyboardRestsOnTheConversation) {
    makeReady();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    const auto focused = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "<none>";
    };
    struct Case {
        const char* how;
        std::function<void()> send;
    };
    const Case cases[] = {
        {"Return in the field",
         [&] {
             type(QStringLiteral("第一问"));
             press(Qt::Key_Return);
         }},
        {"the send button, reached with Tab and pressed with Space",
         [&] {
             type(QStringLiteral("第二问"));
             QTest::keyClick(&field(), Qt::Key_Tab);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             ASSERT_EQ(focused(), "sendButton");
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(focused(), "inputField") << c.how;
        c.send();
        ASSERT_TRUE(pumpUntil([&] { return viewModel.isProcessing(); })) << c.how;
        settle();
        EXPECT_FALSE(field().isEnabled());
        EXPECT_EQ(focused(), "messageScrollArea") << c.how;
        if (QString(c.how).startsWith("Return")) save(panel, "chat-panel-running-keyboard");

        const auto before = shown();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        EXPECT_EQ(shown(), before) << c.how << ": the conversation stays whole";
        EXPECT_EQ(agent.cancels, 0) << c.how;

        agent.yield(AgentStep::completed({"答"}));
        agent.finish();
        ASSERT_TRUE(pumpUntil([&] { return !viewModel.isProcessing(); })) << c.how;
        EXPECT_EQ(focused(), "inputField") << c.how << ": the keyboard is back in the field";
    }
}

// A timed task's run, over an empty conversation (after a start, or after "清除") or over one that
// "清除" empties while the run goes: the keyboard rests where no key acts, never on a button, so
// letters, Space (also the one that picks an input-method candidate) and Return typed meanwhile
// leave the run going; the stop button takes the keyboard only from Tab. When the run ends the
// keyboard is back in the field, wherever it went meanwhile, and what is typed next reaches it.
TEST_F(ChatPanelTest, KeysTypedDuringATimedRunLeaveItGoing) {
    // Where the panel's keyboard is: the window's focus, which the offscreen platform does not give
    // back to the application when a window is shown again.
    const auto keyboard = [&] { return panel.focusWidget(); };
    const auto typeKey = [&](Qt::Key key, const QString& text) {
        for (const auto kind : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(kind, key, Qt::NoModifier, text);
            QApplication::sendEvent(keyboard(), &event);
        }
    };
    struct Case {
        const char* name;
        std::function<void()> before;  // the conversation as the run finds it
        std::function<void()> during;  // what happens to it while the run goes
    };
    // The offscreen platform keeps the application's keyboard only until the first showing again, so
    // the clearing, which relies on it, comes first.
    const Case cases[] = {
        {"a conversation cleared during the run", [&] { converse(QStringLiteral("你好"), "在的"); },
         [&] {
             button("clearButton").click();
             settle();
         }},
        {"an empty conversation", [] {}, [] {}},
    };
    makeReady();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        ASSERT_EQ(keyboard(), &field());
        agent.startTimedRun();
        ASSERT_TRUE(pumpUntil([&] { return viewModel.isProcessing(); }));
        c.during();
        for (int showing = 0; showing < 2; ++showing) {
            ASSERT_NE(keyboard(), nullptr);
            EXPECT_FALSE(qobject_cast<QAbstractButton*>(keyboard()))
                << "rests on " << keyboard()->objectName().toStdString();
            typeKey(Qt::Key_A, QStringLiteral("a"));
            typeKey(Qt::Key_Space, QStringLiteral(" "));
            typeKey(Qt::Key_Return, QStringLiteral("\r"));
            settle();
            EXPECT_EQ(agent.cancels, 0);
            EXPECT_TRUE(viewModel.isProcessing());
            panel.hide();
            panel.show();  // opened again while the run goes
        }

        // Tab reaches the stop button, and from there the keyboard may wander to the footer.
        for (int step = 0; step < 10 && keyboard() != &button("stopButton"); ++step) {
            QTest::keyClick(keyboard(), Qt::Key_Tab);
        }
        EXPECT_EQ(keyboard(), &button("stopButton"));
        QTest::keyClick(keyboard(), Qt::Key_Tab);
        agent.setRunning(false);
        ASSERT_TRUE(pumpUntil([&] { return !viewModel.isProcessing(); }));
        EXPECT_EQ(keyboard(), &field());
        for (const QChar character : QStringLiteral("下一条")) typeKey(Qt::Key_unknown, QString(character));
        EXPECT_EQ(field().text(), QStringLiteral("下一条"));
        field().clear();
    }
}

// Enter (and the keypad's Enter) presses a footer button that has the keyboard, as Space does.
TEST_F(ChatPanelTest, EnterPressesTheFocusedFooterButton) {
    makeReady();
    converse(QStringLiteral("你好"), "在的");
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    QSignalSpy settingsOpened(&panel, &MenuBarView::openSettingsRequested);
    QSignalSpy quit(&panel, &MenuBarView::quitRequested);
    struct Case {
        const char* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> pressed;
        int repeats = 0;  // of the key held down
    };
    const Case cases[] = {
        {"settingsButton", Qt::Key_Return, Qt::NoModifier, [&] { return settingsOpened.count() == 1; }},
        {"quitButton", Qt::Key_Enter, Qt::KeypadModifier, [&] { return quit.count() == 1; }},
        {"clearButton", Qt::Key_Return, Qt::NoModifier, [&] { return viewModel.messages().empty(); }},
        // A held Enter presses once, not once per repeat.
        {"quitButton", Qt::Key_Return, Qt::NoModifier, [&] { return quit.count() == 2; }, 3},
        {"quitButton", Qt::Key_Enter, Qt::KeypadModifier, [&] { return quit.count() == 3; }, 3},
    };
    for (const Case& c : cases) {
        button(c.button).setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), &button(c.button));
        pimo::testing::holdKey(&button(c.button), c.key, c.modifiers, c.repeats);
        EXPECT_TRUE(c.pressed()) << c.button << " repeats=" << c.repeats;
    }
    QTest::keyClick(&button("settingsButton"), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(settingsOpened.count(), 1) << "Shift+Enter is not a press";
}

TEST_F(ChatPanelTest, TheSetupCardShowsUntilConfiguredWithAFolder) {
    panel.show();
    settle();
    QWidget& card = find("setupCard");
    EXPECT_TRUE(card.isVisible());
    EXPECT_FALSE(chat().isVisible());
    EXPECT_EQ(find<QLabel>("workspaceStatusText").text(), "未设置目录");
    EXPECT_EQ(find<QLabel>("workspaceStatusDot").property("colorRole").toString(), "orange");
    EXPECT_EQ(find<QLabel>("setupSymbol").property("symbolName").toString(), "gear.badge.questionmark");
    save(panel, "chat-panel-setup-card");
    QSignalSpy settingsAsked(&panel, &MenuBarView::openSettingsRequested);
    QTest::mouseClick(&find<QPushButton>("openSettingsButton"), Qt::LeftButton);
    QTest::mouseClick(&button("settingsButton"), Qt::LeftButton);
    EXPECT_EQ(settingsAsked.count(), 2);

    select(workspace);  // a folder, but no key yet
    EXPECT_EQ(find<QLabel>("workspaceStatusText").text(), "iCloud 已连接");
    EXPECT_EQ(find<QLabel>("workspaceStatusDot").property("colorRole").toString(), "green");
    EXPECT_TRUE(card.isVisible());

    storeAPIKey();
    panel.hide();
    panel.show();  // each showing reads the stored settings again
    EXPECT_TRUE(session.isConfigured());
    EXPECT_FALSE(card.isVisible());
    EXPECT_TRUE(chat().isVisible());

    QSignalSpy quit(&panel, &MenuBarView::quitRequested);
    QTest::mouseClick(&find<QToolButton>("quitButton"), Qt::LeftButton);
    EXPECT_EQ(quit.count(), 1);
}

// From its first showing on, the panel loads a new root's tree and index and configures the agent.
TEST_F(ChatPanelTest, ANewRootIsLoadedIndexedAndConfigured) {
    storeAPIKey();
    panel.show();
    settle();
    const auto memoryBefore = services.plannerSetup.chatSessionMemory();
    select(otherWorkspace);
    EXPECT_EQ(engine.rootURL(), otherWorkspace);
    EXPECT_NE(services.plannerSetup.chatSessionMemory(), memoryBefore) << "configured for the new workspace";
    ASSERT_FALSE(graph.indexings().empty());
    EXPECT_EQ(graph.indexings().back().root, otherWorkspace);
}

// Every fixed text of the panel, on the widget that shows it.
TEST_F(ChatPanelTest, TheFixedTextsAreThePanelsOwn) {
    panel.show();
    settle();
    struct Case {
        const char* widget;
        const char* property;
        const char* text;
    };
    const Case cases[] = {
        {"titleLabel", "text", "Tandel Mac端"},
        {"inputField", "placeholderText", "向Tandel Mac端 发消息..."},
        {"setupTitle", "text", "需要初始配置"},
        {"setupHint", "text", "设置 API Key 和 iCloud 工作目录后即可开始使用"},
        {"openSettingsButton", "text", "打开设置"},
        {"workspaceStatusText", "text", "未设置目录"},
        {"closeButton", "accessibleName", "关闭面板"},
        {"closeButton", "toolTip", "关闭"},
        {"clearInputButton", "accessibleName", "清除所有文字"},
        {"clearButton", "text", "清除"},
        {"settingsButton", "toolTip", "设置"},
        {"quitButton", "text", "退出"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find(c.widget).property(c.property).toString(), QString::fromUtf8(c.text))
            << c.widget << " " << c.property;
    }
}

// Each showing restores the root from the bookmark stored then, so a folder chosen elsewhere in the
// meantime is the one the panel shows next.
TEST_F(ChatPanelTest, EachShowingRestoresTheStoredBookmark) {
    storeAPIKey();
    defaults.set(CloudSyncManager::kFolderBookmarkKey, platform::Bookmark::create(workspace).value());
    panel.show();
    ASSERT_TRUE(pumpUntil([&] { return cloudManager.rootURL() == workspace; }));
    panel.hide();
    defaults.set(CloudSyncManager::kFolderBookmarkKey, platform::Bookmark::create(otherWorkspace).value());
    settle();
    EXPECT_EQ(cloudManager.rootURL(), workspace) << "nothing is restored while hidden";

    panel.show();
    ASSERT_TRUE(pumpUntil([&] { return cloudManager.rootURL() == otherWorkspace; }));
    ASSERT_TRUE(pumpUntil([&] { return engine.rootURL() == otherWorkspace; }));
}

// A root that goes away leaves the tree, the index and the agent as they were.
TEST_F(ChatPanelTest, AChangeToNoRootCallsNothing) {
    storeAPIKey();
    panel.show();
    select(workspace);
    settleBackgroundWork();
    const auto memoryBefore = services.plannerSetup.chatSessionMemory();
    const auto indexed = graph.indexings().size();

    bool done = false;
    cloudManager.selectFolder(dir / "gone", [&] { done = true; });  // no bookmark: the root is cleared
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_FALSE(cloudManager.rootURL());
    settleBackgroundWork();

    EXPECT_EQ(engine.rootURL(), workspace);
    EXPECT_EQ(services.plannerSetup.chatSessionMemory(), memoryBefore) << "the agent is not configured again";
    EXPECT_EQ(graph.indexings().size(), indexed);
}

// A root lost while the panel is open: the session announces that the chat is no longer ready, and
// the panel shows its setup card again.
TEST_F(ChatPanelTest, ALostRootBringsTheSetupCardBack) {
    makeReady();
    QWidget& card = find("setupCard");
    ASSERT_FALSE(card.isVisible());
    QSignalSpy readiness(&session, &WorkspaceSession::readinessChanged);

    bool done = false;
    cloudManager.selectFolder(dir / "gone", [&] { done = true; });  // no bookmark: the root is cleared
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    settle();

    EXPECT_EQ(readiness.count(), 1);
    EXPECT_FALSE(session.isReady());
    EXPECT_TRUE(card.isVisible());
    EXPECT_FALSE(chat().isVisible());
}

// A scheduled task's run over an empty conversation: no message area and no status line, only the
// stop button in place of the send button.
TEST_F(ChatPanelTest, AScheduledRunOverAnEmptyConversationShowsOnlyTheStopButton) {
    makeReady();
    ASSERT_TRUE(viewModel.messages().empty());
    agent.setRunning(true);
    ASSERT_TRUE(pumpUntil([&] { return viewModel.isProcessing(); }));
    settle();

    EXPECT_FALSE(find("messageScrollArea").isVisible());
    EXPECT_FALSE(find("statusRow").isVisibleTo(&panel));
    EXPECT_TRUE(button("stopButton").isVisible());
    EXPECT_FALSE(button("sendButton").isVisible());
    agent.setRunning(false);
    ASSERT_TRUE(pumpUntil([&] { return !viewModel.isProcessing(); }));
    EXPECT_TRUE(button("sendButton").isVisible());
}

}  // namespace
