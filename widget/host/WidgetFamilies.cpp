/*
 * One table links each family to its name and its size, and every lookup scans it linearly.
 */
#include "widget/host/WidgetFamilies.h"

#include <array>

namespace pimo::widget {

namespace {

struct FamilyInfo {
    WidgetFamily family;
    const char* name;
    QSize size;
};

constexpr std::array<FamilyInfo, 3> kFamilies{{
    {WidgetFamily::Small, "small", QSize(170, 170)},
    {WidgetFamily::Medium, "medium", QSize(364, 170)},
    {WidgetFamily::Large, "large", QSize(364, 382)},
}};

const FamilyInfo& infoOf(WidgetFamily family) {
    for (const FamilyInfo& info : kFamilies) {
        if (info.family == family) return info;
    }
    // A family that is not in the table falls back to the medium entry at index 1.
    return kFamilies[1];
}

}  // namespace

QString widgetFamilyName(WidgetFamily family) { return QString::fromLatin1(infoOf(family).name); }

// Matching is exact and case-sensitive, so "Small" finds nothing.
std::optional<WidgetFamily> widgetFamilyNamed(const QString& name) {
    for (const FamilyInfo& info : kFamilies) {
        if (name == QLatin1String(info.name)) return info.family;
    }
    return std::nullopt;
}

QSize widgetFamilySize(WidgetFamily family) { return infoOf(family).size; }

}  // namespace pimo::widget
