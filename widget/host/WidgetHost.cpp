/*
 * start() resolves placements against the catalog, opens one reload socket per app group before
 * any window exists, then opens and stacks the windows and makes wakes recheck them all. A reload
 * request passes through its group's CoalescedReloads to reload(). The catalog and the wake
 * monitor are held by reference, so they must outlive the host.
 */
#include "widget/host/WidgetHost.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "platform/LocalSocketWidgetCenter.h"
#include "platform/WakeMonitor.h"
#include "widget/host/CoalescedReloads.h"
#include "widget/host/HostError.h"
#include "widget/host/ReloadServer.h"
#include "widget/host/RenderReport.h"
#include "widget/host/WidgetFamilies.h"
#include "widget/host/WidgetWindow.h"

namespace pimo::widget {

namespace {

// Space between the widgets stacked along the screen's right edge, and around them.
constexpr int kStackMargin = 16;

bool supports(const WidgetConfiguration& configuration, WidgetFamily family) {
    const auto& families = configuration.supportedFamilies;
    return std::find(families.begin(), families.end(), family) != families.end();
}

}  // namespace

WidgetHost::WidgetHost(const WidgetCatalog& catalog, platform::WakeMonitor& wake, RenderSink renderSink,
                       std::function<QDateTime()> now)
    : catalog_(catalog), wake_(wake), renderSink_(std::move(renderSink)), now_(std::move(now)) {}

WidgetHost::~WidgetHost() = default;

platform::Expected<void> WidgetHost::start(const std::vector<WidgetPlacement>& placements,
                                           platform::InstanceLock::WhenHeld whenHeld) {
    const std::vector<Shown> shown = resolve(placements);
    if (shown.empty()) return hostError(HostErrorCode::NoWidget, QStringLiteral("没有可以显示的小组件"));
    // Listening comes before opening, so a host that cannot get a socket fails without showing any
    // window.
    if (auto listening = listen(shown, whenHeld); !listening) return listening;
    int stackedHeight = 0;
    // stackedHeight is shared by all open() calls, so each window without a position goes below
    // the previous stacked one.
    for (const Shown& one : shown) open(one, stackedHeight);
    connect(&wake_, &platform::WakeMonitor::didWake, this, [this] {
        for (const auto& window : windows_) window->recheck();
    });
    return {};
}

std::vector<WidgetHost::Shown> WidgetHost::resolve(const std::vector<WidgetPlacement>& placements) {
    std::vector<Shown> shown;
    for (const WidgetPlacement& placement : placements) {
        const CatalogWidget* widget = catalog_.find(placement.kind);
        if (!widget) {
            problems_.append(QStringLiteral("没有插件提供小组件“%1”").arg(placement.kind));
        } else if (!supports(widget->configuration, placement.family)) {
            problems_.append(
                QStringLiteral("小组件“%1”没有 %2 尺寸").arg(placement.kind, widgetFamilyName(placement.family)));
        } else {
            shown.push_back({widget, placement});
        }
    }
    return shown;
}

// One socket for each app group that a shown widget belongs to.
platform::Expected<void> WidgetHost::listen(const std::vector<Shown>& shown,
                                            platform::InstanceLock::WhenHeld whenHeld) {
    QStringList groups;
    for (const Shown& one : shown) {
        // Widgets of one group share one socket, and the groups keep the order in which they first
        // appear.
        if (!groups.contains(one.widget->appGroup)) groups.append(one.widget->appGroup);
    }
    for (const QString& group : groups) {
        const auto name = platform::LocalSocketWidgetCenter::serverName(group.toStdString());
        if (!name) {
            return hostError(HostErrorCode::SocketUnavailable,
                             QStringLiteral("没有私有的运行时文件夹，无法接收刷新请求：%1")
                                 .arg(QString::fromStdString(name.error().localizedDescription)));
        }
        auto server = std::make_unique<ReloadServer>(name.value());
        if (auto listening = server->listen(whenHeld); !listening) return listening;
        // The coalescer is made only after its server listens. It captures the group so that
        // reload() can tell apart windows of the same kind in different groups.
        auto& reloads = reloads_[group] =
            std::make_unique<CoalescedReloads>([this, group](const QString& kind) { reload(group, kind); });
        // Requests go to the coalescer rather than straight to reload(), so a flood of requests is
        // folded.
        connect(server.get(), &ReloadServer::reloadRequested, reloads.get(), &CoalescedReloads::request);
        servers_.push_back(std::move(server));
    }
    return {};
}

void WidgetHost::open(const Shown& shown, int& stackedHeight) {
    auto window = std::make_unique<WidgetWindow>(shown.widget->configuration, shown.placement.family, now_);
    // Reports are wired only when a sink was given, with the kind and family captured by value.
    if (renderSink_) {
        connect(window.get(), &WidgetWindow::rendered, this,
                [this, kind = shown.placement.kind, family = shown.placement.family](QWidget* view) {
                    renderSink_(RenderReport::line(kind, family, *view));
                });
    }
    if (shown.placement.position) {
        window->move(*shown.placement.position);
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // With an available area whose right edge is 1919 and top is 0, a medium window 364 wide
        // lands at x = 1920 − 16 − 364 = 1540 and y = 16; the next stacked window goes at y = 16 +
        // 170 + 16 = 202.
        window->move(area.right() + 1 - kStackMargin - window->width(), area.top() + kStackMargin + stackedHeight);
        stackedHeight += window->height() + kStackMargin;
    }
    // The timeline is requested before show(), so the placeholder view is already in place when
    // the window appears.
    window->reloadTimeline();
    window->show();
    windows_.push_back(std::move(window));
}

void WidgetHost::reload(const QString& appGroup, const QString& kind) {
    for (const auto& window : windows_) {
        // The group is looked up in the catalog by the window's kind, because windows do not hold
        // it.
        const CatalogWidget* widget = catalog_.find(window->kind());
        if (window->kind() == kind && widget && widget->appGroup == appGroup) window->reloadTimeline();
    }
}

}  // namespace pimo::widget
