/*
 * Lays out the chat field with send and stop buttons and keeps them in step with the view model's
 * processing state. Only one button shows at a time, and the field is disabled while processing.
 * Send is enabled and blue only for non-blank text. Sending trims the text and hands it to the
 * view model. Keyboard focus is moved by hand before a focused control is disabled or hidden: to
 * the resting place during a run, and back to the field afterwards.
 */
#include "app/ui/chat/ChatInputBar.h"

#include <QHBoxLayout>

#include "app/ui/chat/ChatInputField.h"
#include "app/ui/chat/MenuBarViewModel.h"
#include "app/ui/kit/SymbolButton.h"
#include "corvane/base/Text.h"

namespace pimo {

namespace {

// send and inputChanged both use this trim, so they judge blankness the same way.
std::string trimmed(const QString& text) { return corvane::text::trimWhitespaceAndNewlines(text.toStdString()); }

}  // namespace

ChatInputBar::ChatInputBar(MenuBarViewModel& viewModel, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      field_(new ChatInputField(this)),
      sendButton_(new SymbolButton(QStringLiteral("sendButton"), QStringLiteral("arrow.up.circle.fill"),
                                   platform::TextStyle::Title3, platform::ColorRole::Secondary, this)),
      stopButton_(new SymbolButton(QStringLiteral("stopButton"), QStringLiteral("stop.circle.fill"),
                                   platform::TextStyle::Title3, platform::ColorRole::Red, this)) {
    setObjectName(QStringLiteral("inputBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(field_, 1, Qt::AlignBottom);
    layout->addWidget(sendButton_, 0, Qt::AlignBottom);
    layout->addWidget(stopButton_, 0, Qt::AlignBottom);

    connect(field_, &ChatInputField::submitted, this, &ChatInputBar::send);
    connect(field_, &QPlainTextEdit::textChanged, this, &ChatInputBar::inputChanged);
    connect(sendButton_, &QToolButton::clicked, this, &ChatInputBar::send);
    connect(stopButton_, &QToolButton::clicked, &viewModel_, &MenuBarViewModel::stop);
    connect(&viewModel_, &MenuBarViewModel::isProcessingChanged, this, &ChatInputBar::showProcessing);
    // Both run once here, so the first visibility and send state match the view model and the
    // empty field.
    showProcessing();
    inputChanged();
}

void ChatInputBar::send() {
    const std::string text = trimmed(field_->text());
    if (text.empty()) return;
    // The send button turns disabled as the field empties: a keyboard on it goes back to the field.
    if (holdsKeyboard(sendButton_)) field_->setFocus(Qt::OtherFocusReason);
    field_->clear();
    viewModel_.send(text);
}

void ChatInputBar::takeKeyboard() {
    QWidget* target = field_->isEnabled() ? field_ : restingPlace();
    target->setFocus(Qt::OtherFocusReason);
}

// The order matters: the keyboard moves before the control that holds it is disabled or hidden.
void ChatInputBar::showProcessing() {
    if (viewModel_.isProcessing()) {
        const QWidget* focused = window()->focusWidget();
        stopButton_->setVisible(true);
        // The keyboard moves only if something inside this bar holds it. Focus elsewhere in the
        // window is left alone.
        if (isVisible() && focused && isAncestorOf(focused)) restingPlace()->setFocus(Qt::OtherFocusReason);
        sendButton_->setVisible(false);
        field_->setEnabled(false);
        return;
    }
    field_->setEnabled(true);
    sendButton_->setVisible(true);
    if (isVisible()) field_->setFocus(Qt::OtherFocusReason);  // wherever the keyboard went meanwhile
    stopButton_->setVisible(false);
}

QWidget* ChatInputBar::restingPlace() const {
    // isVisibleTo(window()) checks that the place would show inside the window. When the
    // conversation is hidden, the window itself takes the keyboard.
    if (restingPlace_ && restingPlace_->isVisibleTo(window())) return restingPlace_;
    return window();
}

bool ChatInputBar::holdsKeyboard(const QWidget* widget) const { return window()->focusWidget() == widget; }

void ChatInputBar::inputChanged() {
    const bool sendable = !trimmed(field_->text()).empty();
    sendButton_->setEnabled(sendable);
    // The colour tracks the enabled state: blue when sendable, the secondary role otherwise.
    sendButton_->setColorRole(sendable ? platform::ColorRole::Blue : platform::ColorRole::Secondary);
}

}  // namespace pimo
