/*
 * Builds the card shown until setup is done: a gear-with-question-mark symbol, a headline title, a
 * wrapped secondary hint and a small prominent button, stacked in a vertical layout. Clicking the
 * button only emits openSettingsRequested. Opening the settings is left to whoever connects to
 * that signal.
 */
#include "app/ui/chat/SetupCard.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/kit/ProminentButton.h"
#include "app/ui/kit/SymbolLabel.h"
#include "platform/views/ColorRole.h"
#include "platform/views/TextStyle.h"

namespace pimo {

SetupCard::SetupCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("setupCard"));

    auto* title = new QLabel(QStringLiteral("需要初始配置"), this);
    title->setObjectName(QStringLiteral("setupTitle"));
    platform::applyTextStyle(*title, platform::TextStyle::Headline, QFont::DemiBold);

    auto* hint = new QLabel(QStringLiteral("设置 API Key 和 iCloud 工作目录后即可开始使用"), this);
    hint->setObjectName(QStringLiteral("setupHint"));
    // The hint is added without an alignment and so spans the card's width; word wrap breaks it in
    // a narrow panel, and AlignHCenter centres each wrapped line.
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    platform::applyTextStyle(*hint, platform::TextStyle::Caption);
    platform::applyColorRole(*hint, platform::ColorRole::Secondary);

    auto* open = new ProminentButton(QStringLiteral("打开设置"), this);
    open->setObjectName(QStringLiteral("openSettingsButton"));
    open->setProperty("controlSize", QStringLiteral("small"));
    // Giving focus to the card moves it to the button, so Space or Enter acts at once.
    setFocusProxy(open);
    // Signal-to-signal: the click is passed on as the card's own request.
    connect(open, &QPushButton::clicked, this, &SetupCard::openSettingsRequested);

    auto* layout = new QVBoxLayout(this);
    // Margins of 16 at the sides and 20 above and below, with 12 between items.
    layout->setContentsMargins(16, 20, 16, 20);
    layout->setSpacing(12);
    layout->addWidget(new SymbolLabel(QStringLiteral("setupSymbol"), QStringLiteral("gear.badge.questionmark"),
                                      kSymbolSide, platform::ColorRole::Secondary, this),
                      0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(hint);
    layout->addWidget(open, 0, Qt::AlignHCenter);
}

}  // namespace pimo
