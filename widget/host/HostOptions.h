#pragma once

#include <QString>
#include <QStringList>

#include "platform/Expected.h"
#include "widget/extension/WidgetFamily.h"

namespace pimo::widget {

// The command line of pimo-widget-host:
//   pimo-widget-host [--plugins DIR] [--config FILE] [--verbose] [--wait]
//   pimo-widget-host --render-once --family small|medium|large --out FILE.png [--kind KIND] [--plugins DIR]
struct HostOptions {
    enum class Mode { Host, RenderOnce, Help };

    Mode mode = Mode::Host;
    // Empty: the defaults (the "plugins" folder beside the program, the placements file).
    QString pluginFolder;
    QString placementsFile;
    bool verbose = false;
    // While another host runs: wait without a word until it has ended and take its place, instead
    // of saying so and exiting.
    bool waitForOtherHost = false;
    // For --render-once; an empty kind is the first kind the plug-ins offer.
    QString kind;
    WidgetFamily family = WidgetFamily::Medium;
    QString outputFile;

    // The arguments after the program's name.
    static platform::Expected<HostOptions> parse(const QStringList& arguments);
    static QString usage();
};

}  // namespace pimo::widget
