#include "app/ui/chat/ChatMessageList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/chat/MenuBarViewModel.h"
#include "app/ui/chat/MessageRow.h"
#include "app/ui/kit/ActivityIndicator.h"
#include "app/ui/kit/FocusRing.h"
#include "app/ui/kit/WholeLineLabel.h"
#include "platform/views/ColorRole.h"
#include "platform/views/TextStyle.h"

namespace pimo {

ChatMessageList::ChatMessageList(MenuBarViewModel& viewModel, QWidget* parent)
    : QScrollArea(parent),
      viewModel_(viewModel),
      rows_(new QVBoxLayout),
      statusRow_(new QWidget),
      statusText_(new WholeLineLabel) {
    setObjectName(QStringLiteral("messageScrollArea"));
    setFrameShape(QFrame::NoFrame);
    // Tab reaches the list, so the keyboard can scroll it, and a ring shows it has the keyboard; a
    // click on a message leaves the keyboard in the input field.
    setFocusPolicy(Qt::TabFocus);
    setStyleSheet(focusRingStyleSheet(QStringLiteral("QScrollArea#messageScrollArea")));
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMaximumHeight(kMaximumHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    statusText_->setObjectName(QStringLiteral("statusText"));
    platform::applyTextStyle(*statusText_, platform::TextStyle::Caption2);
    platform::applyColorRole(*statusText_, platform::ColorRole::Secondary);
    statusRow_->setObjectName(QStringLiteral("statusRow"));
    auto* status = new QHBoxLayout(statusRow_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    status->addWidget(new ActivityIndicator(statusRow_), 0, Qt::AlignVCenter);
    status->addWidget(statusText_, 1, Qt::AlignVCenter);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("messageStack"));
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 8, 12, 8);
    stack->setSpacing(6);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(6);
    stack->addLayout(rows_);
    stack->addWidget(statusRow_);
    stack->addStretch(1);
    setWidget(content);
    content->installEventFilter(this);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    connect(&viewModel_, &MenuBarViewModel::messagesChanged, this, &ChatMessageList::showMessages);
    connect(&viewModel_, &MenuBarViewModel::isProcessingChanged, this, &ChatMessageList::showStatus);
    connect(&viewModel_, &MenuBarViewModel::currentStepsChanged, this, &ChatMessageList::showStatus);
    showMessages();
    showStatus();
}

void ChatMessageList::showMessages() {
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& messages = viewModel_.messages();
    const auto shown = std::min<std::size_t>(messages.size(), kShownMessages);
    for (auto message = messages.end() - static_cast<std::ptrdiff_t>(shown); message != messages.end(); ++message) {
        rows_->addWidget(new MessageRow(*message, widget()));
    }
    updateGeometry();
}

// A run brings a step per streamed fragment and nearly all of them leave the line as it was: the
// list asks for a new layout only when what the line shows changed.
void ChatMessageList::showStatus() {
    const bool running = viewModel_.isProcessing();
    QString text = MenuBarViewModel::statusText(viewModel_.currentSteps());
    if (running == !statusRow_->isHidden() && text == statusText_->text()) return;
    statusRow_->setVisible(running);
    statusText_->setText(text);
    updateGeometry();
}

// As tall as the rows need, up to the maximum.
QSize ChatMessageList::sizeHint() const {
    const QWidget* content = widget();
    const int width = viewport()->width() > 0 ? viewport()->width() : content->sizeHint().width();
    const int wrapped = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    const int height = std::max(wrapped, content->minimumSizeHint().height());
    return {content->sizeHint().width(), std::min(height + 2 * frameWidth(), kMaximumHeight)};
}

// The rows' own layout settles after they are added: the area follows it.
bool ChatMessageList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void ChatMessageList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) updateGeometry();  // the rows wrap anew
}

QSize ChatMessageList::minimumSizeHint() const { return {0, std::min(sizeHint().height(), kMaximumHeight)}; }

}  // namespace pimo
