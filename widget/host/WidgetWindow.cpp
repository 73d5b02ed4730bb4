/*
 * Each window owns a provider made from its configuration and tells its answers apart by request
 * number. A timeline that arrives is stored, and its due entry is shown with a fresh view from the
 * factory. A single-shot coarse timer is then set for the next change, and recheck() runs when
 * that timer fires and after wakes.
 */
#include "widget/host/WidgetWindow.h"

#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <limits>

#include "widget/host/TimelinePlayback.h"
#include "widget/host/WidgetFamilies.h"

namespace pimo::widget {

WidgetWindow::WidgetWindow(const WidgetConfiguration& configuration, WidgetFamily family, Clock now, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus),
      configuration_(configuration),
      family_(family),
      now_(std::move(now)),
      provider_(configuration.makeProvider()),
      nextChange_(this) {
    setObjectName(QStringLiteral("widgetWindow"));
    setWindowTitle(configuration.displayName);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(widgetFamilySize(family));
    nextChange_.setObjectName(QStringLiteral("nextChange"));
    nextChange_.setSingleShot(true);
    nextChange_.setTimerType(Qt::CoarseTimer);
    connect(&nextChange_, &QTimer::timeout, this, &WidgetWindow::recheck);
}

std::uint64_t WidgetWindow::startRequest() {
    // Numbers start at 1, so 0 can mean that nothing is awaited. A new request replaces the
    // awaited one, so an answer to the older request is dropped.
    awaited_ = ++lastRequest_;
    return awaited_;
}

bool WidgetWindow::finishRequest(std::uint64_t request) {
    if (request != awaited_) return false;
    awaited_ = 0;
    return true;
}

void WidgetWindow::reloadTimeline() {
    const std::uint64_t request = startRequest();
    QPointer<WidgetWindow> self(this);
    // QPointer keeps the callback from touching a window destroyed before the provider answered.
    provider_->getTimeline({family_, false}, [self, request](Timeline timeline) {
        if (self) self->timelineArrived(request, std::move(timeline));
    });
    // The placeholder shows only before any entry has been shown, so a reload keeps the current
    // view on screen.
    if (!shown_) showEntry(provider_->placeholder({family_, false}));
}

void WidgetWindow::recheck() {
    const QDateTime now = now_();
    // A passed reload moment leads straight to a new request instead of showing entries of the old
    // timeline.
    if (timeline_.reloadAfter.isValid() && timeline_.reloadAfter <= now) {
        reloadTimeline();
        return;
    }
    const auto due = TimelinePlayback::entryAt(timeline_, now);
    if (due && due != shown_) showEntry(due);
    scheduleNextChange();
}

void WidgetWindow::showSnapshot() {
    const std::uint64_t request = startRequest();
    QPointer<WidgetWindow> self(this);
    provider_->getSnapshot({family_, true}, [self, request](std::shared_ptr<const TimelineEntry> entry) {
        // A snapshot also takes a request number, so it supersedes a pending timeline request; a
        // null entry finishes the request but shows nothing.
        if (self && self->finishRequest(request) && entry) self->showEntry(entry);
    });
}

void WidgetWindow::timelineArrived(std::uint64_t request, Timeline timeline) {
    if (!finishRequest(request)) return;
    timeline_ = std::move(timeline);
    const auto due = TimelinePlayback::entryAt(timeline_, now_());
    if (due) showEntry(due);
    scheduleNextChange();
}

void WidgetWindow::showEntry(const std::shared_ptr<const TimelineEntry>& entry) {
    shown_ = entry;
    view_ = configuration_.makeView(*entry, family_);
    view_->setParent(this);
    view_->setGeometry(rect());
    view_->show();
    Q_EMIT rendered(view_.get());
}

void WidgetWindow::scheduleNextChange() {
    const auto next = TimelinePlayback::nextChange(timeline_, now_());
    if (!next) {
        nextChange_.stop();
        return;
    }
    // A moment already passed gives a negative wait, which is raised to 1000 ms. A wait beyond
    // INT_MAX ms, about 24.8 days, is capped so that it fits QTimer's int.
    const qint64 wait =
        std::clamp<qint64>(now_().msecsTo(*next), kMinimumWaitMilliseconds, std::numeric_limits<int>::max());
    nextChange_.start(static_cast<int>(wait));
}

void WidgetWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.15f);
    painter.setPen(edge);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace pimo::widget
