/*
 * Entry point of pimo-widget-host: it parses the arguments, answers help or bad usage before Qt
 * starts, then runs the host program inside a QApplication.
 */
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "widget/host/HostOptions.h"
#include "widget/host/HostProgram.h"

using pimo::widget::HostOptions;

int main(int argc, char** argv) {
    QStringList arguments;
    // argv[0], the program's name, is skipped because parse takes only the arguments after it.
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const auto options = HostOptions::parse(arguments);
    if (!options) {
        std::fprintf(stderr, "pimo-widget-host: %s\n\n%s", options.error().localizedDescription.c_str(),
                     HostOptions::usage().toLocal8Bit().constData());
        // Bad usage exits with 2, apart from the 1 that runHostProgram gives when a run fails.
        return 2;
    }
    if (options.value().mode == HostOptions::Mode::Help) {
        std::fputs(HostOptions::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    // A picture needs no display: drawn off screen unless told otherwise.
    if (options.value().mode == HostOptions::Mode::RenderOnce) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pimo-widget-host"));
    // Closing every widget window does not end the host.
    QApplication::setQuitOnLastWindowClosed(false);
    return pimo::widget::runHostProgram(options.value());
}
