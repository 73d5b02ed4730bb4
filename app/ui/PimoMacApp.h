#pragma once

#include <QObject>

#include "app/ui/AppServices.h"
#include "app/ui/MenuBarExtra.h"
#include "app/ui/MenuBarView.h"

namespace pimo::platform {
class SecretStore;
}

namespace pimo {

// The application: its services, built in start-up order, and its scene, the chat panel in the
// tray. The start-up sequence runs once, from the event loop's first turn; a panel that is an
// ordinary window shows when it has run.
class PimoMacApp final : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Show the panel at once as an ordinary window (it always is where there is no tray).
        bool panelAsWindow = false;
    };

    // `secrets` (the desktop keyring) must outlive the application.
    PimoMacApp(platform::SecretStore& secrets, Options options, QObject* parent = nullptr);
    ~PimoMacApp() override;

    AppServices& services() { return services_; }
    MenuBarView& panel() { return panel_; }
    MenuBarExtra& menuBarExtra() { return menuBarExtra_; }

Q_SIGNALS:
    void startUpFinished();

private:
    AppServices services_;
    MenuBarView panel_;
    MenuBarExtra menuBarExtra_;
};

}  // namespace pimo
