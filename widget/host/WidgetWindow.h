#pragma once

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "widget/extension/WidgetConfiguration.h"

namespace pimo::widget {

// One placed widget: a frameless window of its family's size that shows the entry of its timeline
// that is due, asks its provider for a new timeline when the timeline's reload moment has passed,
// and sets a timer for the next change. Until the first timeline arrives it shows the provider's
// placeholder. An answer to an earlier request, or a second answer to one, is dropped. Timers stand still
// while the machine sleeps, so recheck() is called after a wake.
class WidgetWindow final : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // Changes of the timeline wait at least this long, so a provider whose reload moment has
    // already passed is not asked again and again.
    static constexpr int kMinimumWaitMilliseconds = 1000;

    WidgetWindow(const WidgetConfiguration& configuration, WidgetFamily family, Clock now = &QDateTime::currentDateTime,
                 QWidget* parent = nullptr);

    const QString& kind() const { return configuration_.kind; }
    WidgetFamily family() const { return family_; }
    // Whether an answer of the provider is awaited.
    bool isWaitingForProvider() const { return awaited_ != 0; }
    // The view of the entry shown now.
    QWidget* view() const { return view_.get(); }

    // Asks the provider for a new timeline; the entry shown stays until it arrives.
    void reloadTimeline();
    // Shows the entry due now, or asks for a new timeline if its reload moment has passed.
    void recheck();
    // Shows the provider's entry for now once, without a timeline: a picture of the widget.
    void showSnapshot();

Q_SIGNALS:
    // A new view is showing.
    void rendered(QWidget* view);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A number for a new request to the provider, whose answer is then the one awaited.
    std::uint64_t startRequest();
    // Whether `request` is the one awaited; it no longer is afterwards.
    bool finishRequest(std::uint64_t request);
    void timelineArrived(std::uint64_t request, Timeline timeline);
    void showEntry(const std::shared_ptr<const TimelineEntry>& entry);
    void scheduleNextChange();

    const WidgetConfiguration& configuration_;
    WidgetFamily family_;
    Clock now_;
    std::unique_ptr<TimelineProvider> provider_;
    Timeline timeline_;
    std::shared_ptr<const TimelineEntry> shown_;
    std::unique_ptr<QWidget> view_;
    QTimer nextChange_;
    // The timeline request whose answer is awaited; 0 when none is.
    std::uint64_t awaited_ = 0;
    std::uint64_t lastRequest_ = 0;
};

}  // namespace pimo::widget
