#include <QApplication>
#include <QCommandLineParser>

#include "app/shell/PimoMacApp.h"
#include "app/ui/kit/AppIcon.h"
#include "platform/LibSecretStore.h"

// The menu-bar application. It keeps running with every window closed: only the panel's "退出"
// ends it (or closing the panel where the desktop has no tray).
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PimoMac"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pimo"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(pimo::AppIcon::image(256, 1.0)));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Pimo：托盘里的个人规划助手"));
    options.addHelpOption();
    const QCommandLineOption showPanel(QStringLiteral("show-panel"),
                                       QStringLiteral("启动后把聊天面板作为普通窗口打开（没有托盘时总是如此）"));
    options.addOption(showPanel);
    options.process(application);

    pimo::platform::LibSecretStore secrets;
    pimo::PimoMacApp app(secrets, {options.isSet(showPanel)});
    return QApplication::exec();
}
