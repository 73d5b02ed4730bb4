#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace pimo::widget {

// Folds reload requests together so that a flood of them costs a few redraws: a request for a kind
// that is already pending adds nothing, and the pending kinds are reloaded together, at the next
// turn of the event loop, but no sooner than kSpacingMilliseconds after the last ones were done. The first
// request after a quiet spell is therefore served at once, and the last one of a flood is always
// served. Main thread.
class CoalescedReloads final : public QObject {
    Q_OBJECT
public:
    static constexpr int kSpacingMilliseconds = 250;

    // `reload` is called with each pending kind.
    explicit CoalescedReloads(std::function<void(const QString& kind)> reload, QObject* parent = nullptr);

    void request(const QString& kind);

private:
    void run();

    std::function<void(const QString&)> reload_;
    QStringList pending_;
    QTimer timer_;
    QElapsedTimer sinceLastRun_;
};

}  // namespace pimo::widget
