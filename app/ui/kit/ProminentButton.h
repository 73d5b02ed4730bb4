#pragma once

#include <QPushButton>
#include <QString>

namespace pimo {

// A button in the bordered-prominent style, for the one action a screen leads to: white text on
// the accent colour, faded while disabled. While it has the keyboard a ring in the text colour
// stands round it; without the keyboard it has no frame at all (a default button's frame would
// look like a ring all the time). Space or Enter presses it. Its style is kept in the "buttonStyle"
// property.
class ProminentButton final : public QPushButton {
    Q_OBJECT

public:
    explicit ProminentButton(const QString& text, QWidget* parent = nullptr);
};

}  // namespace pimo
