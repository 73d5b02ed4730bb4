/*
 * Builds the services, the panel and the tray entry in member order, then runs start-up from the
 * event loop's first turn. When start-up completes it emits startUpFinished and shows a
 * window-style panel.
 */
#include "app/ui/PimoMacApp.h"

#include <QTimer>

namespace pimo {

PimoMacApp::PimoMacApp(platform::SecretStore& secrets, Options options, QObject* parent)
    : QObject(parent),
      services_(secrets),
      panel_(services_.menuBarViewModel(), services_.cloudManager(), services_.fileEngine(), services_.fileIndexer()),
      menuBarExtra_(panel_, options.panelAsWindow) {
    QTimer::singleShot(0, this, [this] {
        services_.startUp([this] {
            Q_EMIT startUpFinished();
            if (menuBarExtra_.panelIsWindow()) menuBarExtra_.showPanel();
        });
    });
}

PimoMacApp::~PimoMacApp() = default;

}  // namespace pimo
