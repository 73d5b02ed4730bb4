#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "widget/extension/WidgetConfiguration.h"

class QPluginLoader;

namespace pimo::widget {

// One kind of widget that a loaded plug-in offers, with the app group of its plug-in.
struct CatalogWidget {
    WidgetConfiguration configuration;
    QString appGroup;
};

// The widgets of the plug-ins in one folder. Each file is checked before it is used: its metadata
// first (without running any of its code), then that the widgets it offers are exactly the kinds
// it declared, each with at least one family. A file that fails is skipped, and why is kept. The
// plug-ins stay loaded for the life of the process, as the widgets run their code.
class WidgetCatalog {
public:
    static WidgetCatalog load(const QString& folder);

    WidgetCatalog();
    WidgetCatalog(WidgetCatalog&&) noexcept;
    WidgetCatalog& operator=(WidgetCatalog&&) noexcept;
    ~WidgetCatalog();

    const std::vector<CatalogWidget>& widgets() const { return widgets_; }
    // The widget of `kind`, or nothing.
    const CatalogWidget* find(const QString& kind) const;
    // One line for each file that was skipped: its name and the reason.
    const QStringList& problems() const { return problems_; }

private:
    void add(const QString& file);

    std::vector<std::unique_ptr<QPluginLoader>> loaders_;
    std::vector<CatalogWidget> widgets_;
    QStringList problems_;
};

}  // namespace pimo::widget
