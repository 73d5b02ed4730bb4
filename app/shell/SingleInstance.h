#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "platform/InstanceLock.h"

namespace pimo {

// One Pimo per user. The first start takes a lock that it holds for its life and listens on a
// local socket beside it; a later start finds the lock taken, asks the running one through the
// socket to show its panel, and ends. The lock decides, so of several starts at once exactly one
// runs, and one that crashed or was killed leaves nothing behind that keeps the next one out.
// Main thread.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // The socket's name: "pimo-mac" in XDG_RUNTIME_DIR, else in the temporary folder.
    static QString defaultServerName();

    // This start as the one that runs: it listens for later starts from now on. Nothing when
    // another runs; that one has been asked to show its panel (as far as it could be reached).
    static std::unique_ptr<SingleInstance> claim(const QString& serverName);

Q_SIGNALS:
    // A later start asked for the panel.
    void showRequested();

private:
    explicit SingleInstance(std::optional<platform::InstanceLock> lock);
    void listen(const QString& serverName);
    void accept();

    std::optional<platform::InstanceLock> lock_;  // none when no lock file can be had
    QLocalServer server_;
};

}  // namespace pimo
