#pragma once

#include <QWidget>

namespace pimo {

class ChatInputField;
class MenuBarViewModel;
class SymbolButton;

// The input bar under the conversation: the text field and, beside it, the send button, or the
// stop button while a run goes (the field is disabled then). Send is enabled, and blue, only for a
// text that is not blank.
class ChatInputBar final : public QWidget {
    Q_OBJECT

public:
    explicit ChatInputBar(MenuBarViewModel& viewModel, QWidget* parent = nullptr);

    ChatInputField& field() const { return *field_; }
    // Sends the typed text, trimmed, and empties the field; nothing for a blank text.
    void send();

private:
    void showProcessing();
    void inputChanged();

    MenuBarViewModel& viewModel_;
    ChatInputField* field_;
    SymbolButton* sendButton_;
    SymbolButton* stopButton_;
};

}  // namespace pimo
