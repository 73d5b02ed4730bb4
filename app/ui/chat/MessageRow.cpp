/*
 * Builds one chat message row: an icon chosen by the message's role sits beside a caption-styled
 * text of at most kMaximumLines lines, and both are top-aligned in a horizontal layout. The user's
 * row gets a blue person symbol and primary-coloured text. Every other role gets the application's
 * icon and secondary-coloured text.
 */
#include "app/ui/chat/MessageRow.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/ui/kit/AppIcon.h"
#include "app/ui/kit/SymbolIcon.h"
#include "app/ui/kit/SymbolLabel.h"
#include "platform/views/ColorRole.h"
#include "platform/views/LineLimitedLabel.h"
#include "platform/views/TextStyle.h"

namespace pimo {

namespace {

// Only Role::user takes the symbol; any other role falls through to the application's icon, so a
// role added later would show as the assistant does.
QWidget* iconOf(MacChatMessage::Role role, QWidget* parent) {
    if (role == MacChatMessage::Role::user) {
        return new SymbolLabel(QStringLiteral("messageIcon"), QStringLiteral("person.circle.fill"),
                               SymbolIcon::sideFor(platform::TextStyle::Caption), platform::ColorRole::Blue, parent);
    }
    auto* icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("messageIcon"));
    // Rendered at the label's own device pixel ratio so it stays sharp on dense screens; the fixed
    // size then holds it at kIconSide (14) logical pixels.
    icon->setPixmap(AppIcon::image(MessageRow::kIconSide, icon->devicePixelRatioF()));
    icon->setFixedSize(MessageRow::kIconSide, MessageRow::kIconSide);
    return icon;
}

}  // namespace

MessageRow::MessageRow(const MacChatMessage& message, QWidget* parent) : QWidget(parent) {
    const bool fromUser = message.role == MacChatMessage::Role::user;
    setObjectName(QStringLiteral("messageRow"));
    // Only the user role is recorded as "user"; every other role is recorded as "assistant".
    setProperty("role", fromUser ? QStringLiteral("user") : QStringLiteral("assistant"));
    setProperty("messageId", QString::fromStdString(message.id));

    auto* text = new platform::LineLimitedLabel(QString::fromStdString(message.content), kMaximumLines, this);
    text->setObjectName(QStringLiteral("messageText"));
    // The text cannot be selected or clicked into.
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    platform::applyTextStyle(*text, platform::TextStyle::Caption);
    platform::applyColorRole(*text, fromUser ? platform::ColorRole::Primary : platform::ColorRole::Secondary);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Stretch 0 keeps the icon at its own width and stretch 1 gives the text the rest; AlignTop
    // keeps the icon level with the first line when the text runs to three lines.
    layout->addWidget(iconOf(message.role, this), 0, Qt::AlignTop);
    layout->addWidget(text, 1, Qt::AlignTop);
}

}  // namespace pimo
