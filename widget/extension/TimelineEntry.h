#pragma once

#include <QDateTime>
#include <utility>

namespace pimo::widget {

// What a widget shows from `date` on. Each kind of widget derives its own entry with the data its
// views draw; the host only reads the date.
class TimelineEntry {
public:
    explicit TimelineEntry(QDateTime date) : date_(std::move(date)) {}
    virtual ~TimelineEntry() = default;

    const QDateTime& date() const { return date_; }

private:
    QDateTime date_;
};

}  // namespace pimo::widget
