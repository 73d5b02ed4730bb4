/*
 * Reads the placements file. A missing file gives the default medium today-plan widget. A file
 * that cannot be opened, is not JSON, lacks a "widgets" array, or holds one bad entry fails as a
 * whole, giving the file name and the first reason in list order.
 */
#include "widget/host/WidgetPlacements.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <variant>

#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"
#include "platform/ConfigFolder.h"
#include "widget/host/HostError.h"
#include "widget/host/WidgetFamilies.h"

namespace pimo::widget {

namespace {

platform::Error badPlacements(const QString& file, const QString& reason) {
    return hostError(HostErrorCode::BadPlacements, QStringLiteral("小组件布置文件 %1 有误：%2").arg(file, reason));
}

std::optional<int> coordinate(const QJsonValue& value) {
    // A coordinate must be a whole JSON number within int range: 40 is accepted, while 40.5, "40"
    // or 3e10 give nothing.
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    const bool fits = number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max();
    if (!fits || number != std::trunc(number)) return std::nullopt;
    return static_cast<int>(number);
}

// One entry of the list, or why it is not a placement.
std::variant<WidgetPlacement, QString> placementOf(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    WidgetPlacement placement;
    placement.kind = object.value(QLatin1String("kind")).toString();
    // A non-object entry reads as an empty object, so it fails here with the same message as an
    // object that lacks a kind.
    if (!value.isObject() || placement.kind.isEmpty()) return QStringLiteral("每个小组件都要有种类（kind）");
    const QString familyName = object.value(QLatin1String("family")).toString();
    const auto family = widgetFamilyNamed(familyName);
    // A missing or non-string family reads as an empty name and is reported as unknown.
    if (!family) return QStringLiteral("未知的尺寸“%1”（可用：small、medium、large）").arg(familyName);
    placement.family = *family;
    const bool hasX = object.contains(QLatin1String("x")), hasY = object.contains(QLatin1String("y"));
    // With neither x nor y the window is left to be stacked; with only one of them, or with one
    // that is not an integer, the entry is rejected.
    if (!hasX && !hasY) return placement;
    const auto x = coordinate(object.value(QLatin1String("x")));
    const auto y = coordinate(object.value(QLatin1String("y")));
    if (!x || !y) return QStringLiteral("位置 x 与 y 要一起给出，且都是整数");
    placement.position = QPoint(*x, *y);
    return placement;
}

}  // namespace

QString WidgetPlacements::defaultFile() {
    return QFile::decodeName((platform::pimoConfigFolder() / "widgets.json").c_str());
}

std::vector<WidgetPlacement> WidgetPlacements::defaults() {
    const std::string_view kind = TodayPlanWidgetSnapshot::kWidgetKind;
    return {{QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size())), WidgetFamily::Medium, std::nullopt}};
}

platform::Expected<std::vector<WidgetPlacement>> WidgetPlacements::load(const QString& file) {
    QFile input(file);
    // Only a file that does not exist falls back to the defaults; an unreadable or empty file is
    // an error.
    if (!input.exists()) return defaults();
    if (!input.open(QIODevice::ReadOnly)) return badPlacements(file, input.errorString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) return badPlacements(file, parseError.errorString());
    const QJsonValue list = document.object().value(QLatin1String("widgets"));
    // object() on a non-object document gives an empty object, so the list is read first and both
    // conditions are checked together.
    if (!document.isObject() || !list.isArray())
        return badPlacements(file, QStringLiteral("缺少小组件列表（widgets）"));
    std::vector<WidgetPlacement> placements;
    for (const QJsonValue& entry : list.toArray()) {
        auto placement = placementOf(entry);
        if (auto* reason = std::get_if<QString>(&placement)) return badPlacements(file, *reason);
        placements.push_back(std::get<WidgetPlacement>(std::move(placement)));
    }
    return placements;
}

}  // namespace pimo::widget
