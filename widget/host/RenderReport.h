#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include "widget/extension/WidgetFamily.h"

namespace pimo::widget {

// What a widget shows, as one line of JSON for someone watching the host:
//   {"kind":"TodayPlanWidget","family":"medium","texts":["计划","暂无描述","—","任务","暂无"]}
// The texts are those of the view's labels, in the order they were made. They are the user's
// plan, so the host writes them only when asked to (--verbose).
struct RenderReport {
    static QByteArray line(const QString& kind, WidgetFamily family, const QWidget& view);
};

}  // namespace pimo::widget
