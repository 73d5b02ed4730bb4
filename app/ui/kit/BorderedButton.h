#pragma once

#include <QPushButton>
#include <QSize>
#include <QString>

namespace pimo {

// A button in the bordered style, for an action that stands beside what it acts on: the style's own
// push button, with room round it for the ring our controls show while they have the keyboard. The
// ring is its only mark of the keyboard: the style's own, its frame tinted a shade of the highlight,
// reads as an outline rather than as the place of the keyboard. Only its frame takes clicks. Its
// style is kept in the "buttonStyle" property.
class BorderedButton final : public QPushButton {
    Q_OBJECT

public:
    explicit BorderedButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

}  // namespace pimo
