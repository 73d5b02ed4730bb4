/*
 * A multi-line chat entry that grows with its wrapped text up to kMaximumLines. Return submits and
 * Shift+Return inserts a newline. A clear button at the bottom-trailing corner shows only while
 * there is text, and the right viewport margin widens then so text does not run under it. Each
 * text change reruns textEdited, which refits the height and repositions the button. A width
 * change also refits, because the text wraps again.
 */
#include "app/ui/chat/ChatInputField.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/kit/SymbolButton.h"
#include "platform/views/TextStyle.h"

namespace pimo {

namespace {

constexpr int kClearButtonInset = 4;

}  // namespace

ChatInputField::ChatInputField(QWidget* parent)
    : QPlainTextEdit(parent),
      clearButton_(new SymbolButton(QStringLiteral("clearInputButton"), QStringLiteral("xmark.circle.fill"),
                                    platform::TextStyle::Body, platform::ColorRole::Secondary, this)) {
    setObjectName(QStringLiteral("inputField"));
    setPlaceholderText(QStringLiteral("向Tandel Mac端 发消息..."));
    platform::applyTextStyle(*this, platform::TextStyle::Callout);
    setFrameShape(QFrame::NoFrame);
    // Tab moves focus instead of typing a tab, which the bar's keyboard rules rely on.
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The vertical policy is fixed because fitHeight sets the height, not the layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));

    clearButton_->setAccessibleName(QStringLiteral("清除所有文字"));
    clearButton_->hide();
    // A click leaves the field without the keyboard. Pressed from the keyboard, the button hides
    // under it: the keyboard goes back to the field rather than on to the next control.
    connect(clearButton_, &QToolButton::clicked, this, [this] {
        const bool fromKeyboard = window()->focusWidget() == clearButton_;
        if (fromKeyboard) setFocus(Qt::OtherFocusReason);
        clear();
        if (!fromKeyboard) clearFocus();
    });
    connect(this, &QPlainTextEdit::textChanged, this, &ChatInputField::textEdited);
    // Run once, so the empty field starts at one line with the clear button hidden.
    textEdited();
}

void ChatInputField::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return and Enter both submit without touching the text. The connected bar decides whether to
    // send and clear it.
    if (isReturn && event->modifiers().testFlag(Qt::ShiftModifier)) {
        insertPlainText(QStringLiteral("\n"));
    } else if (isReturn) {
        Q_EMIT submitted();
    } else {
        QPlainTextEdit::keyPressEvent(event);
    }
}

void ChatInputField::textEdited() {
    const bool hasText = !document()->isEmpty();
    clearButton_->setVisible(hasText);
    // kTrailingInset is reserved on the right only while the clear button shows.
    setViewportMargins(0, 0, hasText ? kTrailingInset : 0, 0);
    fitHeight();
}

void ChatInputField::fitHeight() {
    // Example: three wrapped lines with 16-pixel line spacing and a margin of 2 give 3×16+4 = 52,
    // plus twice the frame width. An empty document still counts as one line, and beyond
    // kMaximumLines the height stops growing.
    const int lines = std::clamp(visualLineCount(), 1, kMaximumLines);
    const qreal height = lines * fontMetrics().lineSpacing() + 2 * document()->documentMargin();
    setFixedHeight(static_cast<int>(std::ceil(height)) + 2 * frameWidth());
    placeClearButton();
}

int ChatInputField::visualLineCount() const {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // A block not yet laid out, or one with no lines, counts as one line.
        lines += layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
    }
    return lines;
}

void ChatInputField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        fitHeight();  // the text wraps anew
    } else {
        placeClearButton();
    }
}

// At the bottom-trailing corner, inset 4; centred on a field too low for that.
void ChatInputField::placeClearButton() {
    const QSize size = clearButton_->sizeHint();
    // Takes the larger of the centred and the bottom-inset positions. For a 30-pixel field and a
    // 16-pixel button, centred is 7 and bottom-inset is 10, so the button sits at 10. For a
    // 20-pixel field, 2 beats 0.
    const int top = std::max((height() - size.height()) / 2, height() - size.height() - kClearButtonInset);
    clearButton_->setGeometry(width() - size.width() - kClearButtonInset, top, size.width(), size.height());
}

}  // namespace pimo
