#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace pimo {

class SymbolButton;

// The panel's text field: plain text that grows from one to four lines, Return submits and
// Shift+Return breaks the line. While it holds text, a clear button sits at its bottom-trailing
// corner and the text keeps 28 pixels away from the trailing edge.
class ChatInputField final : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int kMaximumLines = 4;
    static constexpr int kTrailingInset = 28;

    explicit ChatInputField(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    SymbolButton& clearButton() const { return *clearButton_; }
    // How far the text keeps from the trailing edge.
    int trailingInset() const { return viewportMargins().right(); }

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void textEdited();
    void fitHeight();
    int visualLineCount() const;
    void placeClearButton();

    SymbolButton* clearButton_;
};

}  // namespace pimo
