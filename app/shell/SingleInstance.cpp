#include "app/shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstdlib>

#include "corvane/base/Logger.h"

namespace pimo {
namespace {

constexpr QByteArrayView kShowPanel = "show-panel\n";
// How long a later start tries to reach the running one, which listens right after taking the lock.
constexpr int kReachMilliseconds = 10000;
constexpr int kRetryMilliseconds = 50;
constexpr qint64 kLongestRequest = 64;

const corvane::Logger& instanceLog() {
    static const corvane::Logger logger("com.kestrow.pimo", "app");
    return logger;
}

// Asks the running start to show its panel; whether it could be reached.
bool askToShowPanel(const QString& serverName) {
    const QDeadlineTimer deadline(kReachMilliseconds);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        if (socket.waitForConnected(kRetryMilliseconds * 4)) {
            socket.write(kShowPanel.data(), kShowPanel.size());
            return socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
        }
        QThread::msleep(kRetryMilliseconds);
    }
    return false;
}

}  // namespace

QString SingleInstance::defaultServerName() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return QStringLiteral("pimo-mac");
    return QString::fromLocal8Bit(runtime) + QStringLiteral("/pimo-mac");
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString& serverName) {
    auto lock = platform::InstanceLock::acquire(platform::InstanceLock::fileGuarding(serverName.toStdString()));
    if (!lock && lock.error().isPosix(EWOULDBLOCK)) {
        if (!askToShowPanel(serverName)) instanceLog().error("[App] the running Pimo did not answer");
        return nullptr;
    }
    std::optional<platform::InstanceLock> held;
    if (lock) {
        held.emplace(std::move(lock.value()));
    } else {
        // Without a lock file there is no telling; running twice is better than not at all.
        instanceLog().error("[App] single-instance lock unavailable: " + lock.error().localizedDescription);
    }
    std::unique_ptr<SingleInstance> instance(new SingleInstance(std::move(held)));
    instance->listen(serverName);
    return instance;
}

SingleInstance::SingleInstance(std::optional<platform::InstanceLock> lock) : lock_(std::move(lock)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

void SingleInstance::listen(const QString& serverName) {
    if (lock_) QLocalServer::removeServer(serverName);  // left by a start that died: the lock was free
    if (!server_.listen(serverName))
        instanceLog().error("[App] cannot listen for later starts: " + server_.errorString().toStdString());
}

void SingleInstance::accept() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (peer->canReadLine()) {
                if (peer->readLine(kLongestRequest) == kShowPanel) {
                    instanceLog().info("[App] a later start asked for the panel");
                    Q_EMIT showRequested();
                }
                peer->abort();
            } else if (peer->bytesAvailable() > kLongestRequest) {
                peer->abort();
            }
        });
    }
}

}  // namespace pimo
