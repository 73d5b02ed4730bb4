/*
 * Builds one compact JSON line, ending in a newline, from a kind, a family name and the texts of
 * the view's labels.
 */
#include "widget/host/RenderReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include "widget/host/WidgetFamilies.h"

namespace pimo::widget {

QByteArray RenderReport::line(const QString& kind, WidgetFamily family, const QWidget& view) {
    QJsonArray texts;
    // findChildren searches recursively, so labels nested inside sub-widgets are included as well.
    for (const QLabel* label : view.findChildren<QLabel*>()) texts.append(label->text());
    const QJsonObject report{{QStringLiteral("kind"), kind},
                             {QStringLiteral("family"), widgetFamilyName(family)},
                             {QStringLiteral("texts"), texts}};
    return QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace pimo::widget
