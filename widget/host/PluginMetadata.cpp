/*
 * Reads and checks the metadata a Qt plug-in loader reports for a widget plug-in, before the
 * plug-in is used. The interface id must match this host's interface. The plug-in's own metadata
 * must give a non-empty bundle identifier, an app group usable as a file name, and a non-empty
 * list of distinct, non-empty kinds. The first check that fails gives a BadPlugin error.
 */
#include "widget/host/PluginMetadata.h"

#include <QJsonArray>
#include <QRegularExpression>

#include "widget/extension/WidgetBundle.h"
#include "widget/host/HostError.h"

namespace pimo::widget {

namespace {

platform::Error badMetadata(const QString& reason) { return hostError(HostErrorCode::BadPlugin, reason); }

// The app group names a folder and a socket file, so it must stay one plain file name.
bool isGroupIdentifier(const QString& group) {
    // The first character must be a letter or digit, so an empty group, ".", ".." and names
    // starting with "-" fail, and no slash can appear anywhere.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return pattern.match(group).hasMatch();
}

platform::Expected<QStringList> kindsOf(const QJsonValue& value) {
    if (!value.isArray() || value.toArray().isEmpty())
        return badMetadata(QStringLiteral("插件没有列出小组件种类（kinds）"));
    QStringList kinds;
    for (const QJsonValue& kind : value.toArray()) {
        if (!kind.isString() || kind.toString().isEmpty())
            return badMetadata(QStringLiteral("小组件种类必须是非空文本"));
        // A duplicated kind is refused, not folded into one.
        if (kinds.contains(kind.toString()))
            return badMetadata(QStringLiteral("小组件种类重复：%1").arg(kind.toString()));
        kinds.append(kind.toString());
    }
    return kinds;
}

}  // namespace

platform::Expected<PluginMetadata> PluginMetadata::read(const QJsonObject& loaderMetaData) {
    if (loaderMetaData.value(QLatin1String("IID")).toString() != QLatin1String(PIMO_WIDGET_BUNDLE_IID)) {
        return badMetadata(QStringLiteral("不是 Pimo 小组件插件"));
    }
    // A missing MetaData block reads as an empty object, which then fails the bundle identifier
    // check.
    const QJsonObject own = loaderMetaData.value(QLatin1String("MetaData")).toObject();
    PluginMetadata metadata;
    metadata.bundleIdentifier = own.value(QLatin1String("bundleIdentifier")).toString();
    if (metadata.bundleIdentifier.isEmpty()) return badMetadata(QStringLiteral("插件缺少标识（bundleIdentifier）"));
    metadata.appGroup = own.value(QLatin1String("appGroup")).toString();
    if (!isGroupIdentifier(metadata.appGroup)) {
        return badMetadata(QStringLiteral("插件的应用组（appGroup）无效：“%1”").arg(metadata.appGroup));
    }
    auto kinds = kindsOf(own.value(QLatin1String("kinds")));
    if (!kinds) return kinds.error();
    metadata.kinds = std::move(kinds.value());
    return metadata;
}

}  // namespace pimo::widget
