#include "widget/host/CoalescedReloads.h"

#include <algorithm>
#include <utility>

namespace pimo::widget {

CoalescedReloads::CoalescedReloads(std::function<void(const QString& kind)> reload, QObject* parent)
    : QObject(parent), reload_(std::move(reload)) {
    timer_.setSingleShot(true);
    // A coarse timer may fire a little early, and the spacing is a least.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &CoalescedReloads::run);
}

void CoalescedReloads::request(const QString& kind) {
    if (!pending_.contains(kind)) pending_.append(kind);
    if (timer_.isActive()) return;
    const qint64 sinceLast = sinceLastRun_.isValid() ? sinceLastRun_.elapsed() : kSpacingMilliseconds;
    timer_.start(static_cast<int>(std::max<qint64>(0, kSpacingMilliseconds - sinceLast)));
}

void CoalescedReloads::run() {
    const QStringList kinds = std::exchange(pending_, {});
    for (const QString& kind : kinds) reload_(kind);
    // Counted from the end of the redraws, so that a slow redraw never eats into the quiet spell.
    sinceLastRun_.start();
}

}  // namespace pimo::widget
