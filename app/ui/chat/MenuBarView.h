#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

class QLabel;

namespace pimo {

class ChatInputBar;
class ChatMessageList;
class ConfirmationDialog;
class MenuBarViewModel;
class SetupCard;
class WorkspaceSession;

// The chat panel, 340 pixels wide: a header with the workspace's state and a close button; the
// setup card until the agent is configured and a folder chosen, else the latest messages with the
// agent's status line and the input bar; a footer with clear, settings and quit. It asks the user
// whenever a run waits for consent to a tool call. It only shows the view model's and the session's
// state and calls their operations.
//
// Each time it is shown it tells the session (which reads the stored settings again and restores
// the workspace from its bookmark) and focuses the input; each time it is hidden the unsent text
// goes.
class MenuBarView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 340;
    static constexpr int kHeaderIconSide = 22;

    MenuBarView(MenuBarViewModel& viewModel, WorkspaceSession& session, QWidget* parent = nullptr);
    ~MenuBarView() override;

    ChatInputBar& inputBar() const { return *inputBar_; }
    // The question shown now, if any.
    ConfirmationDialog* confirmationDialog() const;

    // Empties the input and closes the panel (the close button and Esc).
    void dismiss();

Q_SIGNALS:
    void openSettingsRequested();
    void quitRequested();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeChat();
    QWidget* makeFooter();
    void fitHeight();
    void showWorkspaceStatus();
    void showBody();
    void showMessageArea();
    void presentConfirmation();
    void closeConfirmation();

    MenuBarViewModel& viewModel_;
    WorkspaceSession& session_;
    QLabel* statusDot_ = nullptr;
    QLabel* statusText_ = nullptr;
    SetupCard* setupCard_ = nullptr;
    QWidget* chat_ = nullptr;
    ChatMessageList* messageList_ = nullptr;
    QWidget* messageDivider_ = nullptr;
    ChatInputBar* inputBar_ = nullptr;
    QPointer<ConfirmationDialog> dialog_;
    std::string answeredRequestId_;
};

}  // namespace pimo
