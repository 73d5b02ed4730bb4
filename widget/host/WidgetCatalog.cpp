/*
 * Loads every .so file of a folder, in name order, as a widget plug-in. Metadata is read through
 * QPluginLoader before instance() runs plug-in code. After that, the bundle's widgets are checked
 * against the declared kinds, and each widget with a new kind is added together with its plug-in's
 * app group. Failures go to problems_ as the file name and a reason. Loaders are kept in loaders_
 * while their widgets are in use.
 */
#include "widget/host/WidgetCatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <algorithm>

#include "platform/Expected.h"
#include "widget/extension/WidgetBundle.h"
#include "widget/host/HostError.h"
#include "widget/host/PluginMetadata.h"

namespace pimo::widget {

namespace {

// The widgets a plug-in offers, if they are the ones its metadata declared.
platform::Expected<std::vector<WidgetConfiguration>> declaredWidgets(const WidgetBundle& bundle,
                                                                     const PluginMetadata& metadata) {
    std::vector<WidgetConfiguration> widgets = bundle.widgets();
    QStringList offered;
    for (const WidgetConfiguration& widget : widgets) {
        // A widget without a family or without either factory rejects the whole plug-in.
        if (widget.supportedFamilies.empty() || !widget.makeProvider || !widget.makeView) {
            return hostError(HostErrorCode::BadPlugin, QStringLiteral("小组件“%1”不完整").arg(widget.kind));
        }
        offered.append(widget.kind);
    }
    QStringList declared = metadata.kinds;
    // Sorting compares the lists as multisets, so a kind offered twice, or declared but not
    // offered, makes them differ.
    offered.sort();
    declared.sort();
    if (offered != declared)
        return hostError(HostErrorCode::BadPlugin, QStringLiteral("插件提供的小组件与其声明的种类不符"));
    return widgets;
}

}  // namespace

WidgetCatalog::WidgetCatalog() = default;
WidgetCatalog::WidgetCatalog(WidgetCatalog&&) noexcept = default;
WidgetCatalog& WidgetCatalog::operator=(WidgetCatalog&&) noexcept = default;
WidgetCatalog::~WidgetCatalog() = default;

WidgetCatalog WidgetCatalog::load(const QString& folder) {
    WidgetCatalog catalog;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) catalog.add(file.absoluteFilePath());
    return catalog;
}

const CatalogWidget* WidgetCatalog::find(const QString& kind) const {
    const auto it = std::find_if(widgets_.begin(), widgets_.end(),
                                 [&](const CatalogWidget& widget) { return widget.configuration.kind == kind; });
    return it == widgets_.end() ? nullptr : &*it;
}

void WidgetCatalog::add(const QString& file) {
    const auto skip = [&](const QString& reason) { problems_.append(QFileInfo(file).fileName() + "：" + reason); };
    auto loader = std::make_unique<QPluginLoader>(file);
    auto metadata = PluginMetadata::read(loader->metaData());
    if (!metadata) return skip(QString::fromStdString(metadata.error().localizedDescription));
    auto* bundle = qobject_cast<WidgetBundle*>(loader->instance());
    if (!bundle) return skip(QStringLiteral("无法载入（%1）").arg(loader->errorString()));
    auto widgets = declaredWidgets(*bundle, metadata.value());
    if (!widgets) return skip(QString::fromStdString(widgets.error().localizedDescription));
    for (WidgetConfiguration& widget : widgets.value()) {
        // A kind already in the catalog, from an earlier file in name order, is skipped and noted,
        // while the plug-in's other widgets are still added.
        if (find(widget.kind)) {
            skip(QStringLiteral("小组件“%1”已由另一个插件提供").arg(widget.kind));
            continue;
        }
        widgets_.push_back({std::move(widget), metadata.value().appGroup});
    }
    // A loader is kept only when its plug-in passed the checks, even when all of its kinds turned
    // out to be taken.
    loaders_.push_back(std::move(loader));
}

}  // namespace pimo::widget
