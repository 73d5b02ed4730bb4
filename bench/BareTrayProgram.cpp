// The floor of the tray start-up comparison (scripts/bench-tray.sh): the least a Qt program in the
// tray is, a QApplication with one QSystemTrayIcon, run the way PimoMac runs.
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(28, 28);
    picture.fill(Qt::darkCyan);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.show();
    return QApplication::exec();
}
