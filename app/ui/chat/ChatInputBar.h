#pragma once

#include <QWidget>

namespace pimo {

class ChatInputField;
class MenuBarViewModel;
class SymbolButton;

// The input bar under the conversation: the text field and, beside it, the send button, or the
// stop button while a run goes (the field is disabled then). Send is enabled, and blue, only for a
// text that is not blank.
//
// The keyboard never follows Qt from a control that is disabled or hidden under it to whatever
// comes next: while a run goes it rests where no key acts (the conversation while it shows, else
// the panel itself), never on a button, so letters, Space and Return typed then stop nothing (the
// stop button takes the keyboard only from Tab); when the run ends it is back in the field.
class ChatInputBar final : public QWidget {
    Q_OBJECT

public:
    explicit ChatInputBar(MenuBarViewModel& viewModel, QWidget* parent = nullptr);

    ChatInputField& field() const { return *field_; }
    // Sends the typed text, trimmed, and empties the field; nothing for a blank text.
    void send();

    // Where the keyboard rests while a run goes, whenever `place` is shown.
    void setRestingPlace(QWidget* place) { restingPlace_ = place; }
    // Gives the keyboard to the field, or while a run goes to the resting place.
    void takeKeyboard();

private:
    void showProcessing();
    void inputChanged();
    // Where the keyboard rests while a run goes: the resting place while it shows, else the window.
    QWidget* restingPlace() const;
    bool holdsKeyboard(const QWidget* widget) const;

    MenuBarViewModel& viewModel_;
    ChatInputField* field_;
    SymbolButton* sendButton_;
    SymbolButton* stopButton_;
    QWidget* restingPlace_ = nullptr;
};

}  // namespace pimo
