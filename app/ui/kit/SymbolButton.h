#pragma once

#include <QString>
#include <QToolButton>

#include "platform/views/ColorRole.h"
#include "platform/views/TextStyle.h"

namespace pimo {

// A plain button (no bezel) that shows a symbol (none for an empty name), and a text beside it when
// it has one. Tab reaches it, a ring shows while it has the keyboard, and Space or Enter presses
// it. The symbol's name, text style and colour role are kept in the "symbolName", "textStyle" and
// "colorRole" properties.
class SymbolButton final : public QToolButton {
    Q_OBJECT

public:
    SymbolButton(const QString& objectName, const QString& symbolName, platform::TextStyle style,
                 platform::ColorRole role, QWidget* parent = nullptr);

    // Redraws the symbol in another colour role.
    void setColorRole(platform::ColorRole role);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString symbolName_;
    platform::TextStyle style_;
};

}  // namespace pimo
