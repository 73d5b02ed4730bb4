#pragma once

#include <QString>
#include <QWidget>

namespace pimo::widget {

// A small line drawing named like the system symbols of the widget's design ("circle",
// "checkmark.circle.fill", "arrow.turn.down.right", "list.bullet.clipboard"), drawn in the
// widget's text colour as a square as tall as a line of its font. The name is kept in the
// "symbolName" property.
class SymbolImage final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName CONSTANT)
public:
    explicit SymbolImage(QString symbolName, QWidget* parent = nullptr);

    const QString& symbolName() const { return symbolName_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbolName_;
};

}  // namespace pimo::widget
