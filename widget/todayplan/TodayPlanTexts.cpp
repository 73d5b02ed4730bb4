/*
 * Builds the progress, tag and nested-count texts that the views show.
 */
#include "widget/todayplan/TodayPlanTexts.h"

#include <QStringList>
#include <cmath>

namespace pimo::widget {

namespace {

// Percentages beyond these do not fit the 64-bit integer the text is formatted from.
constexpr double kLargestPercentage = 9.2e18;

}  // namespace

QString TodayPlanTexts::progress(const TodayPlanWidgetSnapshot& snapshot) {
    const QString none = QString::fromUtf8(kNoProgress);
    // `!(progress > 0)` is also true for NaN, so NaN with no tasks gives the dash, while progress
    // 0 with tasks gives "进度 0%".
    if (!(snapshot.progress > 0) && snapshot.tasks.empty()) return none;
    // std::round rounds halves away from zero: a progress of 0.125 gives 12.5, which becomes 13.
    const double percent = std::round(snapshot.progress * 100);
    // Out-of-range values are rejected before the cast, because converting such a double to long
    // long is undefined.
    if (!std::isfinite(percent) || std::abs(percent) > kLargestPercentage) return none;
    return QStringLiteral("进度 %1%").arg(static_cast<long long>(percent));
}

QString TodayPlanTexts::tags(const std::vector<std::string>& tags, std::optional<std::size_t> limit) {
    QStringList shown;
    for (const std::string& tag : tags) {
        // A limit of 0 leaves the list empty, which gives an empty string.
        if (limit && static_cast<std::size_t>(shown.size()) == *limit) break;
        shown.append(QString::fromStdString(tag));
    }
    return shown.join(QStringLiteral(" · "));
}

std::optional<QString> TodayPlanTexts::nestedCount(const TodayPlanWidgetSnapshot::TaskRow& row) {
    if (!row.isComplex || row.nestedTotal < 1) return std::nullopt;
    return QStringLiteral("%1/%2").arg(row.nestedDone).arg(row.nestedTotal);
}

}  // namespace pimo::widget
