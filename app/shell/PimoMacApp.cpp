/*
 * Builds the services, the tray shell with its panel factory and the folder picker, which falls
 * back to the file dialog. Start-up runs from the event loop, and the settings window is made on
 * its first opening and reused after that.
 */
#include "app/shell/PimoMacApp.h"

#include <QTimer>

#include "app/ui/settings/FileDialogWorkFolderPicker.h"

namespace pimo {

PimoMacApp::PimoMacApp(platform::SecretStore& secrets, Options options, QObject* parent)
    : QObject(parent),
      services_(secrets),
      menuBarExtra_([this] { return makePanel(); }, options.panelAsWindow),
      folderPicker_(options.folderPicker ? std::move(options.folderPicker)
                                         : std::make_shared<FileDialogWorkFolderPicker>()) {
    // Deferred to the event loop so that startUpFinished reaches connections made after
    // construction.
    QTimer::singleShot(0, this, [this] {
        services_.startUp([this] {
            Q_EMIT startUpFinished();
            if (menuBarExtra_.panelIsWindow()) menuBarExtra_.showPanel();
        });
    });
}

PimoMacApp::~PimoMacApp() = default;

std::unique_ptr<MenuBarView> PimoMacApp::makePanel() {
    auto panel = std::make_unique<MenuBarView>(services_.menuBarViewModel(), services_.session());
    connect(panel.get(), &MenuBarView::openSettingsRequested, this, &PimoMacApp::openSettings);
    return panel;
}

void PimoMacApp::openSettings() {
    if (!settings_) {
        settings_ = std::make_unique<MacSettingsView>(MacSettingsView::Services{
            services_.session(),
            services_.cloudManager(),
            services_.llmSettings(),
            services_.scheduler(),
            &services_.handoffScheduler(),
            *folderPicker_,
        });
    }
    settings_->present();
}

}  // namespace pimo
