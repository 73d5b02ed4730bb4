#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/shell/PimoMacApp.h"
#include "app/shell/SingleInstance.h"
#include "app/ui/kit/AppIcon.h"
#include "app/ui/kit/QtTranslations.h"
#include "corvane/base/Logger.h"
#include "platform/LibSecretStore.h"
#include "platform/QuitSignals.h"

namespace {

const corvane::Logger& appLog() {
    static const corvane::Logger logger("com.kestrow.pimo", "app");
    return logger;
}

// SIGTERM, SIGHUP and SIGINT quit as the panel's "退出" does, through the event loop, so that the
// quit's work after it still runs. What holds them must live until that work is done: a second
// signal meanwhile, or while the process ends after it, changes nothing. Null when they cannot be
// held; they then end Pimo where it stands.
std::unique_ptr<pimo::platform::QuitSignals> holdQuitSignals() {
    auto signals = pimo::platform::QuitSignals::install();
    if (!signals) {
        appLog().error("[App] signals end Pimo without its quit: " + signals.error().localizedDescription);
        return nullptr;
    }
    return std::move(signals.value());
}

void quitOnSignals(pimo::platform::QuitSignals& signals) {
    QObject::connect(&signals, &pimo::platform::QuitSignals::received, [](int number) {
        appLog().info(std::string("[App] quitting on SIG") + sigabbrev_np(number));
        QCoreApplication::quit();
    });
    signals.listen();
}

// What a start that does not run says of the Pimo that holds the instance.
const char* whyNotStarted(pimo::SingleInstance::Held held) {
    switch (held) {
        case pimo::SingleInstance::Held::PanelShown: return "Pimo 已在运行：已打开它的面板。\n";
        case pimo::SingleInstance::Held::NoAnswer: return "Pimo 已在运行，但它没有回应：未能打开它的面板。\n";
        case pimo::SingleInstance::Held::StillQuitting: return "Pimo 正在退出，但迟迟没有结束：未能启动。\n";
    }
    return "";
}

}  // namespace

// The menu-bar application. It keeps running with every window closed: only the panel's "退出"
// ends it (or closing the panel where the desktop has no tray), or a signal that asks it to end.
int main(int argc, char** argv) {
    // From the first instant: a signal that comes before the application is built ends the start at
    // its next step, with nothing of Pimo's begun yet (a start that waits for a running Pimo's answer
    // stops waiting); one that comes while it is built quits it once its event loop runs.
    const auto quitSignals = holdQuitSignals();
    const auto quitAsked = [&quitSignals] { return quitSignals && quitSignals->arrived(); };

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PimoMac"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pimo"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(pimo::AppIcon::image(256, 1.0)));
    const pimo::QtTranslations qtTexts;
    if (!qtTexts.loaded()) appLog().error("[App] Qt's translations are missing: its dialogs speak English");

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Pimo：托盘里的个人规划助手"));
    options.addHelpOption();
    const QCommandLineOption showPanel(QStringLiteral("show-panel"),
                                       QStringLiteral("启动后把聊天面板作为普通窗口打开（没有托盘时总是如此）"));
    options.addOption(showPanel);
    options.process(application);

    // One Pimo per user: a later start shows the running one's panel and ends, or takes the place of
    // one that is quitting once it has ended.
    std::unique_ptr<pimo::SingleInstance> instance;
    if (const auto serverName = pimo::SingleInstance::defaultServerName()) {
        pimo::SingleInstance::Patience patience;
        patience.abandoned = quitAsked;
        patience.waitingForQuit = [] { std::fputs("Pimo 正在退出：等它结束后再启动。\n", stderr); };
        auto claim = pimo::SingleInstance::claim(serverName.value(), patience);
        if (!claim.instance && !quitAsked()) {
            std::fputs(whyNotStarted(claim.held), stderr);
            return claim.held == pimo::SingleInstance::Held::PanelShown ? 0 : 1;
        }
        instance = std::move(claim.instance);
    } else {
        std::fprintf(stderr, "Pimo：没有私有的运行时文件夹，无法确认是否已在运行：%s\n",
                     serverName.error().localizedDescription.c_str());
    }
    if (quitAsked()) {
        appLog().info("[App] quitting on a signal that came during the launch");
        return 0;
    }

    pimo::platform::LibSecretStore secrets;
    pimo::PimoMacApp app(secrets, {options.isSet(showPanel)});
    if (instance) {
        QObject::connect(instance.get(), &pimo::SingleInstance::showRequested, &app,
                         [&app] { app.menuBarExtra().showPanel(); });
    }
    if (quitSignals) quitOnSignals(*quitSignals);
    const int status = QApplication::exec();
    if (quitSignals) quitSignals->quitUnderWay();  // however the quit began, a signal no longer ends the process
    if (instance) instance->markQuitting();        // a later start waits for this one to end
    app.services().endAllRuns();  // no run asks the model anything more, and nothing Pimo started outlives it
    return status;
}
