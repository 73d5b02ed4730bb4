#pragma once

#include <QTimer>
#include <QWidget>

namespace pimo {

// A small spinning arc that tells a run is going, drawn at 0.6 of its 14 × 14 frame (the scale is
// kept in the "scaleEffect" property). It turns only while shown.
class ActivityIndicator final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 14;
    static constexpr double kScale = 0.6;

    explicit ActivityIndicator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer turn_;
    int angle_ = 0;
};

}  // namespace pimo
