#pragma once

#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace pimo {

class MenuBarViewModel;

// The conversation as the panel shows it: the last four messages, oldest first, and under them,
// while a run goes, the status line with its spinner. At most 130 pixels tall; it scrolls, but
// never by itself.
class ChatMessageList final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kShownMessages = 4;
    static constexpr int kMaximumHeight = 130;

    explicit ChatMessageList(MenuBarViewModel& viewModel, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMessages();
    void showStatus();

    MenuBarViewModel& viewModel_;
    QVBoxLayout* rows_;
    QWidget* statusRow_;
    QLabel* statusText_;
};

}  // namespace pimo
