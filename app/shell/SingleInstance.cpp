#include "app/shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <cerrno>

#include "corvane/base/Logger.h"
#include "platform/RuntimeFolder.h"

namespace pimo {
namespace {

constexpr QByteArrayView kShowPanel = "show-panel";
constexpr QByteArrayView kShown = "shown";
constexpr int kRetryMilliseconds = 50;

const corvane::Logger& instanceLog() {
    static const corvane::Logger logger("com.kestrow.pimo", "app");
    return logger;
}

// Whether the connected socket got the running start's word that it showed its panel before the
// deadline. A running start that hangs, or that closes the connection without a word, did not; an
// abandoned start waits no longer.
bool awaitShown(QLocalSocket& socket, const QDeadlineTimer& deadline, const std::function<bool()>& abandoned) {
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired() || abandoned()) return false;
        socket.waitForReadyRead(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, kRetryMilliseconds)));
    }
    return socket.readLine(platform::LocalRequestServer::kLongestLine).trimmed() == kShown;
}

// Asks the running start to show its panel; whether it answered that it did. It listens right
// after taking the lock, so a refused connection is tried again until the deadline. The waits are
// short, so that an abandoned start stops soon.
bool askToShowPanel(const QString& serverName, int reachMilliseconds, const std::function<bool()>& abandoned) {
    const QDeadlineTimer deadline(reachMilliseconds);
    while (!deadline.hasExpired() && !abandoned()) {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        if (socket.waitForConnected(kRetryMilliseconds * 4)) {
            socket.write(kShowPanel.toByteArray() + '\n');
            return awaitShown(socket, deadline, abandoned);
        }
        QThread::msleep(kRetryMilliseconds);
    }
    return false;
}

}  // namespace

platform::Expected<QString> SingleInstance::defaultServerName() {
    const auto folder = platform::privateRuntimeFolder();
    if (!folder) return folder.error();
    return QString::fromStdString((folder.value() / "pimo-mac").string());
}

SingleInstance::Claim SingleInstance::claim(const QString& serverName, int reachMilliseconds,
                                            const std::function<bool()>& abandoned) {
    std::unique_ptr<SingleInstance> instance(new SingleInstance(serverName));
    const auto listening = instance->server_.listen();
    if (!listening && listening.error().isPosix(EWOULDBLOCK)) {
        const bool answered = askToShowPanel(serverName, reachMilliseconds, abandoned);
        if (!answered && !abandoned()) instanceLog().error("[App] the running Pimo did not answer");
        return {nullptr, answered};
    }
    // Without the lock or the socket there is no telling; running twice is better than not at all.
    if (!listening)
        instanceLog().error("[App] cannot listen for later starts: " + listening.error().localizedDescription);
    return {std::move(instance), false};
}

SingleInstance::SingleInstance(const QString& serverName)
    : server_(serverName, [this](const QByteArray& request) { return answer(request); }) {}

QByteArray SingleInstance::answer(const QByteArray& request) {
    if (request != kShowPanel) return {};
    instanceLog().info("[App] a later start asked for the panel");
    Q_EMIT showRequested();
    return kShown.toByteArray() + '\n';
}

}  // namespace pimo
