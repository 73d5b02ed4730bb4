/*
 * Builds the chat panel as a fixed-width column of header, divider, setup card or chat, divider
 * and footer, and keeps it in step with the session and the view model through their signals. The
 * session's root and readiness choose the status dot, its text, and whether the setup card or the
 * chat shows; the view model's messages show or hide the list, and its pending confirmation opens
 * or closes a single dialog. Each layout request refits the panel's height at its fixed width.
 * Showing the panel tells the session and places the keyboard; hiding it empties the input and
 * closes any open question, which comes back with the next show.
 */
#include "app/ui/chat/MenuBarView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/session/WorkspaceSession.h"
#include "app/ui/chat/ChatInputBar.h"
#include "app/ui/chat/ChatInputField.h"
#include "app/ui/chat/ChatMessageList.h"
#include "app/ui/chat/MenuBarViewModel.h"
#include "app/ui/chat/SetupCard.h"
#include "app/ui/kit/AppIcon.h"
#include "app/ui/kit/ConfirmationDialog.h"
#include "app/ui/kit/SymbolButton.h"
#include "platform/views/ColorRole.h"
#include "platform/views/TextStyle.h"

namespace pimo {

namespace {

// Side of the workspace status dot in device-independent pixels, shared by the pixmap and the
// label that holds it.
constexpr int kStatusDotSide = 6;

// A one-pixel horizontal rule in the widget's text colour at 12% alpha; the colour is taken once,
// when the rule is made.
QFrame* divider(const QString& name, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.12f);
    palette.setColor(QPalette::WindowText, color);
    line->setPalette(palette);
    return line;
}

// The backing pixmap is scaled by the ratio while setDevicePixelRatio keeps its logical size: at
// ratio 2 the dot gets 12x12 pixels but still lays out as 6x6, so it stays sharp on dense screens.
QPixmap dot(const QColor& color, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(kStatusDotSide, kStatusDotSide) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, kStatusDotSide, kStatusDotSide));
    return pixmap;
}

}  // namespace

MenuBarView::MenuBarView(MenuBarViewModel& viewModel, WorkspaceSession& session, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), session_(session) {
    setObjectName(QStringLiteral("menuBarView"));
    setWindowTitle(QStringLiteral("Tandel Mac端"));
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setupCard_ = new SetupCard(this);
    layout->addWidget(makeHeader());
    layout->addWidget(divider(QStringLiteral("headerDivider"), this));
    layout->addWidget(setupCard_);
    layout->addWidget(makeChat());
    layout->addWidget(divider(QStringLiteral("footerDivider"), this));
    layout->addWidget(makeFooter());

    connect(setupCard_, &SetupCard::openSettingsRequested, this, &MenuBarView::openSettingsRequested);
    // A root change moves both the header's status and the choice between setup card and chat;
    // readiness alone only moves the latter.
    connect(&session_, &WorkspaceSession::rootChanged, this, &MenuBarView::showWorkspaceStatus);
    connect(&session_, &WorkspaceSession::rootChanged, this, &MenuBarView::showBody);
    connect(&session_, &WorkspaceSession::readinessChanged, this, &MenuBarView::showBody);
    connect(&viewModel_, &MenuBarViewModel::messagesChanged, this, &MenuBarView::showMessageArea);
    connect(&viewModel_, &MenuBarViewModel::pendingConfirmationChanged, this, &MenuBarView::presentConfirmation);
    // The signals report only later changes, so these calls bring the freshly built widgets to the
    // current state.
    showWorkspaceStatus();
    showBody();
    showMessageArea();
}

MenuBarView::~MenuBarView() = default;

ConfirmationDialog* MenuBarView::confirmationDialog() const { return dialog_; }

QWidget* MenuBarView::makeHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));

    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("headerIcon"));
    // The icon is rendered for the device pixel ratio the panel has when the header is built.
    icon->setPixmap(AppIcon::image(kHeaderIconSide, devicePixelRatioF()));
    icon->setFixedSize(kHeaderIconSide, kHeaderIconSide);

    auto* title = new QLabel(QStringLiteral("Tandel Mac端"), header);
    title->setObjectName(QStringLiteral("titleLabel"));
    platform::applyTextStyle(*title, platform::TextStyle::Headline, QFont::DemiBold);

    statusDot_ = new QLabel(header);
    statusDot_->setObjectName(QStringLiteral("workspaceStatusDot"));
    statusDot_->setFixedSize(kStatusDotSide, kStatusDotSide);
    statusText_ = new QLabel(header);
    statusText_->setObjectName(QStringLiteral("workspaceStatusText"));
    platform::applyTextStyle(*statusText_, platform::TextStyle::Caption2);
    platform::applyColorRole(*statusText_, platform::ColorRole::Secondary);

    auto* close = new SymbolButton(QStringLiteral("closeButton"), QStringLiteral("xmark.circle.fill"),
                                   platform::TextStyle::Body, platform::ColorRole::Secondary, header);
    close->setAccessibleName(QStringLiteral("关闭面板"));
    close->setToolTip(QStringLiteral("关闭"));
    connect(close, &QToolButton::clicked, this, &MenuBarView::dismiss);

    auto* status = new QHBoxLayout;
    status->setSpacing(4);
    status->addWidget(statusDot_, 0, Qt::AlignVCenter);
    status->addWidget(statusText_, 0, Qt::AlignVCenter);
    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(8);
    trailing->addLayout(status);
    trailing->addWidget(close, 0, Qt::AlignVCenter);

    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addLayout(trailing);
    return header;
}

QWidget* MenuBarView::makeChat() {
    // The message list, its divider and the input bar live in one container, so showBody can swap
    // the whole chat against the setup card with one visibility change.
    chat_ = new QWidget(this);
    chat_->setObjectName(QStringLiteral("chat"));
    messageList_ = new ChatMessageList(viewModel_, chat_);
    messageDivider_ = divider(QStringLiteral("messageDivider"), chat_);
    inputBar_ = new ChatInputBar(viewModel_, chat_);
    // The list is handed to the input bar as its resting place, which takeKeyboard in showEvent
    // and showMessageArea relies on.
    inputBar_->setRestingPlace(messageList_);
    auto* layout = new QVBoxLayout(chat_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(messageList_);
    layout->addWidget(messageDivider_);
    layout->addWidget(inputBar_);
    return chat_;
}

QWidget* MenuBarView::makeFooter() {
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto* clear = new SymbolButton(QStringLiteral("clearButton"), QStringLiteral("trash"), platform::TextStyle::Caption,
                                   platform::ColorRole::Secondary, footer);
    clear->setText(QStringLiteral("清除"));
    clear->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* settings = new SymbolButton(QStringLiteral("settingsButton"), QStringLiteral("gearshape"),
                                      platform::TextStyle::Caption, platform::ColorRole::Secondary, footer);
    settings->setToolTip(QStringLiteral("设置"));
    auto* quit = new SymbolButton(QStringLiteral("quitButton"), QString(), platform::TextStyle::Caption,
                                  platform::ColorRole::Secondary, footer);
    quit->setText(QStringLiteral("退出"));
    quit->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Clear acts on the view model directly; settings and quit only leave the panel as its own
    // signals, for its owner to act on.
    connect(clear, &QToolButton::clicked, &viewModel_, &MenuBarViewModel::clearConversation);
    connect(settings, &QToolButton::clicked, this, &MenuBarView::openSettingsRequested);
    connect(quit, &QToolButton::clicked, this, &MenuBarView::quitRequested);

    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(clear);
    layout->addStretch(1);
    layout->addWidget(settings);
    layout->addWidget(quit);
    return footer;
}

// As tall as the content needs at the panel's width: the content never widens the panel.
bool MenuBarView::event(QEvent* event) {
    // A layout request follows any change of a child's size hint or visibility, such as the list
    // growing or the setup card hiding, so the height is refitted before the base handling.
    if (event->type() == QEvent::LayoutRequest) fitHeight();
    return QWidget::event(event);
}

void MenuBarView::fitHeight() {
    QLayout* content = layout();
    // Activating first makes the layout compute now, so the heights read below are current rather
    // than those of the last pass.
    content->activate();
    // With wrapping content the height is the one the whole layout, margins included, needs at 340
    // pixels; setFixedHeight then keeps the panel at exactly that.
    setFixedHeight(content->hasHeightForWidth() ? content->totalHeightForWidth(kWidth)
                                                : content->totalSizeHint().height());
}

void MenuBarView::showWorkspaceStatus() {
    const bool hasRoot = session_.root().has_value();
    const auto role = hasRoot ? platform::ColorRole::Green : platform::ColorRole::Orange;
    statusDot_->setPixmap(dot(platform::colorOf(role, palette()), devicePixelRatioF()));
    // The chosen role is also recorded as a string property beside the pixmap.
    statusDot_->setProperty("colorRole", hasRoot ? QStringLiteral("green") : QStringLiteral("orange"));
    statusText_->setText(hasRoot ? QStringLiteral("iCloud 已连接") : QStringLiteral("未设置目录"));
}

void MenuBarView::showBody() {
    const bool ready = session_.isReady();
    // The setup card and the chat are exclusive: one of them always shows.
    setupCard_->setVisible(!ready);
    chat_->setVisible(ready);
}

void MenuBarView::showMessageArea() {
    const bool hasMessages = !viewModel_.messages().empty();
    // A list that hides with the keyboard hands it on to the next control, a button: the input bar
    // takes it back, to the field or, while a run goes, to where it rests.
    const QWidget* focused = focusWidget();
    // The focused widget may be the list or a row inside it; this must be read before hiding,
    // since hiding moves the keyboard on.
    const bool listHadKeyboard = focused && (focused == messageList_ || messageList_->isAncestorOf(focused));
    messageList_->setVisible(hasMessages);
    messageDivider_->setVisible(hasMessages);
    if (!hasMessages && listHadKeyboard) inputBar_->takeKeyboard();
}

// MARK: showing and hiding

void MenuBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    session_.panelShown();
    // The keyboard starts where the panel asks for something: the input field (its resting place
    // while a run goes), or the setup card.
    if (chat_->isVisibleTo(this))
        inputBar_->takeKeyboard();
    else
        setupCard_->setFocus();
    // A question closed when the panel hid, or one that came while it was hidden, opens now, since
    // presentConfirmation does nothing while the panel is invisible.
    presentConfirmation();
}

void MenuBarView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Whatever hid the panel, the unsent text goes with it.
    inputBar_->field().clearFocus();
    inputBar_->field().clear();
    closeConfirmation();  // hiding answers nothing: the question comes back with the panel
}

void MenuBarView::keyPressEvent(QKeyEvent* event) {
    // Esc closes the panel like the close button; every other key takes the base path.
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuBarView::dismiss() {
    inputBar_->field().clear();
    inputBar_->field().clearFocus();
    hide();
}

// MARK: the question of a tool call

void MenuBarView::presentConfirmation() {
    const auto& pending = viewModel_.pendingConfirmation();
    // An open dialog whose question has gone or been replaced by another id closes before anything
    // else.
    if (dialog_ && (!pending || pending->request.id != dialog_->requestId())) closeConfirmation();
    // Nothing opens while no question waits, a dialog already shows, the panel is hidden, or the
    // user already answered this id. Example: answering "a" records "a"; while the view model
    // still reports "a" it stays closed, and when "b" arrives it opens.
    if (!pending || dialog_ || !isVisible() || pending->request.id == answeredRequestId_) return;
    dialog_ = new ConfirmationDialog(pending->request, this);
    // The dialog deletes itself once closed, and the QPointer dialog_ then reads null, so the next
    // call can open a new one.
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog_, &ConfirmationDialog::answered, this, [this](const std::string& requestId, bool approved) {
        answeredRequestId_ = requestId;  // until the agent's next question arrives, this one still shows as pending
        viewModel_.answerConfirmation(requestId, approved);
    });
    // open() returns at once; the answer arrives later through the answered signal.
    dialog_->open();
}

void MenuBarView::closeConfirmation() {
    if (!dialog_) return;
    ConfirmationDialog* closing = dialog_;
    // dialog_ is cleared before closing so any call that comes in during close sees no dialog.
    dialog_ = nullptr;
    // Disconnecting first means a question closed this way is never sent to answerConfirmation: it
    // stays pending and comes back.
    closing->disconnect(this);
    closing->close();
}

}  // namespace pimo
