/*
 * Turns parsed options into a run: it loads the plug-in catalog, then either draws one picture or
 * hosts the placed widgets until the event loop ends. Each problem is written to standard error
 * under the program's name. An empty catalog, a missing kind or a failed render gives 1, while a
 * bad placements file falls back to the defaults rather than ending the run.
 */
#include "widget/host/HostProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "platform/InstanceLock.h"
#include "platform/WakeMonitor.h"
#include "widget/host/RenderOnce.h"
#include "widget/host/WidgetCatalog.h"
#include "widget/host/WidgetHost.h"
#include "widget/host/WidgetPlacements.h"

namespace pimo::widget {

namespace {

void tell(const QString& message) { std::fprintf(stderr, "pimo-widget-host: %s\n", message.toLocal8Bit().constData()); }

int fail(const platform::Error& error) {
    tell(QString::fromStdString(error.localizedDescription));
    return 1;
}

void writeToStandardOutput(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    // Flushed after each write, so whoever reads the verbose output sees each redraw as it
    // happens, not when a buffer fills.
    std::fflush(stdout);
}

WidgetCatalog loadCatalog(const HostOptions& options) {
    // With no --plugins, the folder is "plugins" beside the executable.
    const QString folder = options.pluginFolder.isEmpty()
                               ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("plugins"))
                               : options.pluginFolder;
    WidgetCatalog catalog = WidgetCatalog::load(folder);
    // Plug-ins that fail are reported and skipped; the rest still make up the catalog.
    for (const QString& problem : catalog.problems()) tell(QStringLiteral("跳过插件 ") + problem);
    if (catalog.widgets().empty()) tell(QStringLiteral("%1 中没有可用的小组件插件").arg(folder));
    return catalog;
}

int renderOnceProgram(const HostOptions& options, const WidgetCatalog& catalog) {
    // With no --kind the first widget is drawn; front() is valid because runHostProgram has
    // already returned on an empty catalog.
    const CatalogWidget* widget = options.kind.isEmpty() ? &catalog.widgets().front() : catalog.find(options.kind);
    if (!widget) {
        tell(QStringLiteral("没有插件提供小组件“%1”").arg(options.kind));
        return 1;
    }
    if (auto rendered = renderOnce(widget->configuration, options.family, options.outputFile); !rendered) {
        return fail(rendered.error());
    }
    return 0;
}

int hostProgram(const HostOptions& options, const WidgetCatalog& catalog) {
    const QString file = options.placementsFile.isEmpty() ? WidgetPlacements::defaultFile() : options.placementsFile;
    auto placements = WidgetPlacements::load(file);
    if (!placements) {
        tell(QString::fromStdString(placements.error().localizedDescription) +
             QStringLiteral("；改为显示默认的小组件"));
        // A placements file that cannot be used is reported and replaced by the defaults, so a
        // widget still appears.
        placements = WidgetPlacements::defaults();
    }
    // A valid file may place no widgets, which counts as success with nothing to show.
    if (placements.value().empty()) {
        tell(QStringLiteral("%1 中没有布置小组件").arg(file));
        return 0;
    }
    // The wake monitor is listening before the host, which is given it, is built and started.
    platform::WakeMonitor wake;
    wake.startListening();
    WidgetHost host(catalog, wake, options.verbose ? WidgetHost::RenderSink(writeToStandardOutput) : nullptr);
    const auto whenAnotherHostRuns =
        options.waitForOtherHost ? platform::InstanceLock::WhenHeld::Wait : platform::InstanceLock::WhenHeld::Fail;
    const auto started = host.start(placements.value(), whenAnotherHostRuns);
    // The host's problems are printed whether or not start succeeded, and before start's own
    // error.
    for (const QString& problem : host.problems()) tell(problem);
    if (!started) return fail(started.error());
    // On success the host runs until the event loop quits, and exec's result becomes the exit
    // status.
    return QCoreApplication::exec();
}

}  // namespace

int runHostProgram(const HostOptions& options) {
    const WidgetCatalog catalog = loadCatalog(options);
    if (catalog.widgets().empty()) return 1;
    if (options.mode == HostOptions::Mode::RenderOnce) return renderOnceProgram(options, catalog);
    return hostProgram(options, catalog);
}

}  // namespace pimo::widget
