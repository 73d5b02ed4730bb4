/*
 * Exercises three workspace watchers that report through Qt's event loop. FileWatcher calls back
 * on changes in a folder, ICloudDownloadMonitor builds a set of items still to download from a
 * metadata query, and NetworkConnectivityMonitor follows a NetworkManager-style object published
 * on the D-Bus session bus. Fake classes supply the query results and the network state, and
 * record calls where the order matters. Every asynchronous check goes through spinUntil, which
 * delivers events until a condition holds or a deadline passes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <functional>

#include "app/workspace/FileWatcher.h"
#include "app/workspace/ICloudDownloadMonitor.h"
#include "app/workspace/NetworkConnectivityMonitor.h"
#include "platform/CloudMetadataQuery.h"
#include "tests/support/TemporaryDirectory.h"

using namespace pimo;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;
using platform::CloudMetadataQuery;
using platform::UbiquitousItemDownloadingStatus;

namespace {

// Delivers events in slices of up to 20 ms, then tests the condition once more so that a change
// made during the last slice still counts. Passing a condition that is always false turns it into
// a plain wait that still delivers events; the tests use that to give unwanted notifications time
// to arrive.
bool spinUntil(const std::function<bool()>& condition, int milliseconds = 5000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// Appends each call to log, so a test can check that results were read between disable and enable.
// The log is mutable because results() is const.
class FakeQuery final : public CloudMetadataQuery {
public:
    void disableUpdates() override { log += "disable "; }
    void enableUpdates() override { log += "enable"; }
    std::vector<std::optional<Item>> results() const override {
        log += "read ";
        return items;
    }
    std::vector<std::optional<Item>> items;
    mutable std::string log;
};

// NetworkManager's overall state as it appears on the bus.
class FakeNetworkManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ state)

public:
    uint state() const { return state_; }
    // Stores the value before emitting StateChanged, so a reader of the State property sees the
    // value the signal announced.
    void setState(uint state) {
        state_ = state;
        Q_EMIT StateChanged(state);
    }

Q_SIGNALS:
    void StateChanged(uint state);

private:
    // Starts at 70, which the network test expects the monitor to describe as "connected
    // (global)".
    uint state_ = 70;
};

}  // namespace

TEST(WorkspaceWatchersTest, FileWatcherReportsChangesOfAFolderAndItsEntries) {
    TemporaryDirectory dir;
    writeFile(dir / "a.md", "one");
    FileWatcher watcher(dir.path());
    int changes = 0;
    writeFile(dir / "ignored.md", "no callback yet");
    spinUntil([] { return false; }, 100);  // a change without a callback is dropped

    watcher.setOnChange([&] { ++changes; });
    writeFile(dir / "a.md", "two");
    EXPECT_TRUE(spinUntil([&] { return changes > 0; })) << "an entry's contents changed";
    changes = 0;
    std::filesystem::remove(dir / "ignored.md");
    EXPECT_TRUE(spinUntil([&] { return changes > 0; })) << "an entry went away";

    // The 100 ms wait after the write lets any late notification arrive, so a count of zero means
    // none came.
    watcher.setPresentedItemURL(std::nullopt);
    changes = 0;
    writeFile(dir / "late.md", "");
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(changes, 0) << "no longer watching";
}

TEST(WorkspaceWatchersTest, DownloadMonitorKeepsItemsThatAreNotHereOrArriving) {
    ICloudDownloadMonitor monitor;
    monitor.queryDidUpdate();  // no query: nothing happens
    EXPECT_TRUE(monitor.downloadingItems().empty());

    FakeQuery query;
    using Item = CloudMetadataQuery::Item;
    // Only items that have a path and are either not downloaded or flagged as downloading land in
    // the set: remote.md and arriving.md. here.md is current, and unsure.md has no downloading
    // flag. The entries missing a path, a status, or everything are skipped.
    query.items = {
        Item{"/w/remote.md", UbiquitousItemDownloadingStatus::notDownloaded, false},
        Item{"/w/arriving.md", UbiquitousItemDownloadingStatus::downloaded, true},
        Item{"/w/here.md", UbiquitousItemDownloadingStatus::current, false},
        Item{"/w/unsure.md", UbiquitousItemDownloadingStatus::downloaded, std::nullopt},
        Item{std::nullopt, UbiquitousItemDownloadingStatus::notDownloaded, true},
        Item{"/w/no-status.md", std::nullopt, true},
        std::nullopt,
    };
    int published = 0;
    QObject::connect(&monitor, &ICloudDownloadMonitor::downloadingItemsChanged, [&] { ++published; });
    // The signal fires once for the first non-empty set, after setQuery and one update.
    monitor.setQuery(&query);
    monitor.queryDidUpdate();
    EXPECT_EQ(monitor.downloadingItems(), (std::set<std::filesystem::path>{"/w/arriving.md", "/w/remote.md"}));
    EXPECT_EQ(query.log, "disable read enable") << "the results are read with updates held";
    EXPECT_EQ(published, 1);

    query.items.clear();
    monitor.queryDidUpdate();
    EXPECT_TRUE(monitor.downloadingItems().empty()) << "each update replaces the set";
}

TEST(WorkspaceWatchersTest, NetworkMonitorFollowsNetworkManagersState) {
    // The fake is exported on a separately named connection, while the monitor uses the shared
    // session connection, so its requests travel over the bus.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "pimo-fake-network-manager");
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
    // The process id keeps test runs that share a session bus from claiming the same name.
    const QString service = QStringLiteral("org.pimo.test.NetworkManager.p%1").arg(::getpid());
    FakeNetworkManager manager;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/NetworkManager", &manager,
                                   QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(bus.registerService(service));

    NetworkConnectivityMonitor monitor(QDBusConnection::sessionBus(), service);
    EXPECT_FALSE(monitor.isMonitoring()) << "nothing runs until started";
    monitor.start();
    EXPECT_TRUE(monitor.isMonitoring());
    ASSERT_TRUE(spinUntil([&] { return monitor.pathDescription() == "connected (global)"; }))
        << monitor.pathDescription();
    EXPECT_TRUE(monitor.isPathSatisfied());

    // The test expects 20 to be reported as "disconnected".
    manager.setState(20);
    ASSERT_TRUE(spinUntil([&] { return !monitor.isPathSatisfied(); }));
    EXPECT_EQ(monitor.pathDescription(), "disconnected");

    // After stop, the change back to 70 must go unseen. The 200 ms wait gives a subscription that
    // was wrongly kept time to deliver it.
    monitor.stop();
    manager.setState(70);
    spinUntil([] { return false; }, 200);
    EXPECT_FALSE(monitor.isPathSatisfied()) << "a stopped monitor no longer follows";
    bus.unregisterService(service);
    QDBusConnection::disconnectFromBus("pimo-fake-network-manager");
}

#include "WorkspaceWatchersTest.moc"
