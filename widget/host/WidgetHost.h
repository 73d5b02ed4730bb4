#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/Expected.h"
#include "platform/InstanceLock.h"
#include "widget/host/WidgetCatalog.h"
#include "widget/host/WidgetPlacements.h"

namespace pimo::platform {
class WakeMonitor;
}

namespace pimo::widget {

class CoalescedReloads;
class ReloadServer;
class WidgetWindow;

// Shows the placed widgets and keeps them current: each window reads its provider's timeline when
// it opens (so no reload sent while no host ran is missed), again when the application sends the
// window's kind to the reload socket of its plug-in's app group (requests that come in a flood are
// folded into a few reloads), and again when its timeline asks for it; after a wake every window
// checks the time again.
class WidgetHost final : public QObject {
    Q_OBJECT
public:
    // Receives one line for each new view when the host reports what it shows (RenderReport).
    using RenderSink = std::function<void(const QByteArray&)>;

    // `now` is the windows' clock.
    WidgetHost(const WidgetCatalog& catalog, platform::WakeMonitor& wake, RenderSink renderSink = {},
               std::function<QDateTime()> now = &QDateTime::currentDateTime);
    ~WidgetHost() override;

    // Listens for reloads, then opens a window for each placement. A placement of a kind no
    // plug-in offers, or in a family its kind does not come in, is skipped and noted in
    // problems(). While another host runs, fails or waits until it has ended, as `whenHeld` says.
    // Fails when a socket cannot be made, or when nothing is left to show.
    platform::Expected<void> start(const std::vector<WidgetPlacement>& placements,
                                   platform::InstanceLock::WhenHeld whenHeld = platform::InstanceLock::WhenHeld::Fail);

    const QStringList& problems() const { return problems_; }
    const std::vector<std::unique_ptr<WidgetWindow>>& windows() const { return windows_; }

private:
    struct Shown {
        const CatalogWidget* widget;
        WidgetPlacement placement;
    };

    std::vector<Shown> resolve(const std::vector<WidgetPlacement>& placements);
    platform::Expected<void> listen(const std::vector<Shown>& shown, platform::InstanceLock::WhenHeld whenHeld);
    void open(const Shown& shown, int& stackedHeight);
    void reload(const QString& appGroup, const QString& kind);

    const WidgetCatalog& catalog_;
    platform::WakeMonitor& wake_;
    RenderSink renderSink_;
    std::function<QDateTime()> now_;
    std::vector<std::unique_ptr<ReloadServer>> servers_;
    std::map<QString, std::unique_ptr<CoalescedReloads>> reloads_;  // by app group
    std::vector<std::unique_ptr<WidgetWindow>> windows_;
    QStringList problems_;
};

}  // namespace pimo::widget
