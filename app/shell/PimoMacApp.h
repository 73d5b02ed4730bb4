#pragma once

#include <QObject>
#include <memory>

#include "app/shell/AppServices.h"
#include "app/shell/MenuBarExtra.h"
#include "app/ui/chat/MenuBarView.h"
#include "app/ui/settings/MacSettingsView.h"
#include "app/ui/settings/WorkFolderPicker.h"

namespace pimo::platform {
class SecretStore;
}

namespace pimo {

// The application: its services, built in start-up order, and its scene, the chat panel in the
// tray and the settings window. The start-up sequence runs once, from the event loop's first turn;
// a panel that is an ordinary window shows when it has run. The panel's "设置" (and its setup
// card's "打开设置") open the one settings window, made on the first open and raised on every one.
// The window configures the agent (and with it the handoff scan) as the panel does, and shows the
// handoff scheduler's status in its handoff section.
class PimoMacApp final : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Show the panel at once as an ordinary window (it always is where there is no tray).
        bool panelAsWindow = false;
        // Asks for the work folder; null for the desktop's folder dialog.
        std::shared_ptr<WorkFolderPicker> folderPicker{};
    };

    // `secrets` (the desktop keyring) must outlive the application.
    PimoMacApp(platform::SecretStore& secrets, Options options, QObject* parent = nullptr);
    ~PimoMacApp() override;

    AppServices& services() { return services_; }
    // The chat panel, made on its first showing (or now).
    MenuBarView& panel() { return menuBarExtra_.panel(); }
    MenuBarExtra& menuBarExtra() { return menuBarExtra_; }

    // Shows the settings window, or raises it when it is open already.
    void openSettings();
    // The settings window, null until it is first opened.
    MacSettingsView* settingsWindow() { return settings_.get(); }

Q_SIGNALS:
    void startUpFinished();

private:
    std::unique_ptr<MenuBarView> makePanel();

    AppServices services_;
    MenuBarExtra menuBarExtra_;
    std::shared_ptr<WorkFolderPicker> folderPicker_;
    std::unique_ptr<MacSettingsView> settings_;
};

}  // namespace pimo
