#pragma once

#include <QLabel>
#include <QString>

#include "platform/views/ColorRole.h"

namespace pimo {

// A symbol shown as a picture of `side` logical pixels in the colour of a role; the name and the
// role are kept in the "symbolName" and "colorRole" properties.
class SymbolLabel final : public QLabel {
    Q_OBJECT

public:
    SymbolLabel(const QString& objectName, const QString& symbolName, int side, platform::ColorRole role,
                QWidget* parent = nullptr);
};

}  // namespace pimo
