#include "widget/host/WidgetHost.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <atomic>
#include <cstring>
#include <thread>

#include "app/workspace/TodayPlanWidgetSnapshotFeed.h"
#include "platform/AppGroupContainer.h"
#include "platform/LocalSocketWidgetCenter.h"
#include "platform/WakeMonitor.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/platform/ManualSingleShotTimer.h"
#include "tests/support/workspace/WorkspaceHarness.h"
#include "widget/host/CoalescedReloads.h"
#include "widget/host/WidgetFamilies.h"

using namespace pimo;
using namespace pimo::widget;
using pimo::testing::ScopedEnvironmentVariable;
using pimo::testing::writeFile;

namespace {

constexpr int kStartMilliseconds = 30000;  // a sanitizer build starts slowly on a busy machine

// What a host reported drawing (its --verbose output).
struct Render {
    QString kind;
    QString family;
    QStringList texts;

    bool shows(const char* text) const { return texts.contains(QString::fromUtf8(text)); }
};

Render renderOf(const QByteArray& line) {
    const QJsonObject report = QJsonDocument::fromJson(line).object();
    Render render{report.value("kind").toString(), report.value("family").toString(), {}};
    for (const QJsonValue& text : report.value("texts").toArray()) render.texts.append(text.toString());
    return render;
}

void spin(int milliseconds, const std::function<bool()>& done) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A pimo-widget-host of its own, with the plug-in beside it in the build, ended when the test ends.
class HostProcess {
public:
    HostProcess(const QProcessEnvironment& environment, QStringList arguments = {}) {
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(PIMO_WIDGET_HOST),
                       QStringList{"--verbose", "--plugins", QStringLiteral(PIMO_WIDGET_PLUGINS)} + arguments);
        started_ = process_.waitForStarted(kStartMilliseconds);
    }
    ~HostProcess() { kill(); }

    bool started() const { return started_; }
    bool running() const { return process_.state() == QProcess::Running; }
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(kStartMilliseconds);
    }
    // Waits for the process to end by itself; its exit code, or nothing if it went on running.
    std::optional<int> exitCode(int milliseconds) {
        if (!process_.waitForFinished(milliseconds)) return std::nullopt;
        return process_.exitCode();
    }
    QString errors() { return QString::fromLocal8Bit(errors_ += process_.readAllStandardError()); }
    // Whether the host says `text` on standard error within `milliseconds`.
    bool says(const char* text, int milliseconds) {
        spin(milliseconds, [&] { return errors().contains(QString::fromUtf8(text)); });
        return errors().contains(QString::fromUtf8(text));
    }

    // The first render from now on that `wanted` accepts, within `milliseconds`.
    std::optional<Render> nextRender(int milliseconds, const std::function<bool(const Render&)>& wanted) {
        std::optional<Render> found;
        spin(milliseconds, [&] {
            while (!found && process_.canReadLine()) {
                const Render render = renderOf(process_.readLine());
                if (wanted(render)) found = render;
            }
            return found.has_value() || process_.state() == QProcess::NotRunning;
        });
        return found;
    }
    std::optional<Render> nextRenderShowing(int milliseconds, const char* text) {
        return nextRender(milliseconds, [text](const Render& render) { return render.shows(text); });
    }

private:
    QProcess process_;
    bool started_ = false;
    QByteArray errors_;
};

// The application's side and the host's side in one temporary desktop: the data, runtime and
// settings folders lie in the test's own folder, and the workspace is the fixture workspace whose
// plan for today is titled 发布日计划.
class WidgetHostTest : public ::testing::Test, protected pimo::testing::WorkspaceHarness {
protected:
    std::filesystem::path data = dir / "xdg" / "data";
    std::filesystem::path runtime = privateFolder(dir / "xdg" / "runtime");  // before the widget center asks
    std::filesystem::path config = dir / "xdg" / "config";
    ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", data.string()};
    ScopedEnvironmentVariable runtimeDir{"XDG_RUNTIME_DIR", runtime.string()};
    ScopedEnvironmentVariable configHome{"XDG_CONFIG_HOME", config.string()};
    std::filesystem::path snapshotFile = data / "group.com.qel.pimomac" / "today-plan-widget.json";
    platform::LocalSocketWidgetCenter widgets{
        platform::LocalSocketWidgetCenter::serverName(TodayPlanWidgetSnapshot::kAppGroupIdentifier)};
    TodayPlanWidgetSnapshotFeed feed{indexer,
                                     [this] { return std::optional(root); },
                                     widgets,
                                     std::make_unique<platform::ManualSingleShotTimer>(),
                                     [this] { return container(); },
                                     main,
                                     clock};

    static std::filesystem::path privateFolder(const std::filesystem::path& path) {
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    void SetUp() override {
        std::filesystem::create_directories(config);
        pimo::testing::buildFixtureWorkspace(root, cloud);
        load();
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(dir.path().string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }
    static std::optional<std::filesystem::path> container() {
        return platform::appGroupContainerURL(TodayPlanWidgetSnapshot::kAppGroupIdentifier);
    }
    // The application's refresh: the feed's worker writes today's plan and posts the reload, which
    // this thread, the main thread, sends.
    void requestRefresh() {
        feed.refresh();
        ASSERT_TRUE(feed.waitUntilIdle(std::chrono::seconds(20)));
        main.runPending();
    }
    // The refresh, and the sending on this thread's event loop.
    void refresh() {
        requestRefresh();
        spin(100, [] { return false; });
    }
    void writeTodaysPlan() {
        TodayPlanWidgetSnapshotFeed::write(
            TodayPlanWidgetSnapshotFeed::make(indexer.todayDocument(), *indexer.allDocuments(), root, clock.now()),
            container());
    }
    void writeSnapshot(const TodayPlanWidgetSnapshot& snapshot) {
        TodayPlanWidgetSnapshotFeed::write(snapshot, container());
        widgets.reloadTimelines(TodayPlanWidgetSnapshot::kWidgetKind);
        spin(100, [] { return false; });
    }
    static TodayPlanWidgetSnapshot titled(const char* title) {
        TodayPlanWidgetSnapshot snapshot = TodayPlanWidgetSnapshot::empty(corvane::Date{});
        snapshot.hasDocument = true;
        snapshot.documentTitle = title;
        return snapshot;
    }
};

const auto kEmptyWidget = [](const Render& render) { return render.shows("暂无描述") && render.shows("—"); };

// The empty widget's own timeline asks for its next reload half an hour later, so a redraw showing
// the plan before that came from the application's reload.
TEST_F(WidgetHostTest, ARunningHostRedrawsOnTheApplicationsReload) {
    HostProcess host(environment());
    ASSERT_TRUE(host.started());
    const auto first = host.nextRender(kStartMilliseconds, kEmptyWidget);
    ASSERT_TRUE(first) << host.errors().toStdString();
    EXPECT_EQ(first->kind, "TodayPlanWidget");
    EXPECT_EQ(first->family, "medium");

    requestRefresh();
    const auto plan = host.nextRenderShowing(kStartMilliseconds, "发布日计划");
    ASSERT_TRUE(plan) << host.errors().toStdString();
    EXPECT_EQ(plan->texts,
              (QStringList{"计划", "发布日计划", "发布 · focus", "今天把 1.0 发布收尾。\n### 备注\n保持专注",
                           "进度 67%", "任务", "写发布说明", "回归测试", "子计划", "3/4", "循环", "2/3"}));

    // A file that is not a whole snapshot shows as a day without a plan, and the host lives on.
    writeFile(snapshotFile, R"({"schemaVersion":2,"updatedAt":)");
    widgets.reloadTimelines(TodayPlanWidgetSnapshot::kWidgetKind);
    ASSERT_TRUE(host.nextRender(kStartMilliseconds, kEmptyWidget));
    EXPECT_TRUE(host.running());
    refresh();
    EXPECT_TRUE(host.nextRenderShowing(kStartMilliseconds, "发布日计划"));
}

// The host reads the file when it starts, so a reload sent while none ran is never missed: not
// when the application came first, and not when the host was killed and started again.
TEST_F(WidgetHostTest, NoReloadIsLostWhileNoHostRuns) {
    refresh();  // nobody listens yet
    auto host = std::make_unique<HostProcess>(environment());
    ASSERT_TRUE(host->nextRenderShowing(kStartMilliseconds, "发布日计划")) << host->errors().toStdString();

    host->kill();
    writeSnapshot(titled("第二版"));
    host = std::make_unique<HostProcess>(environment());
    ASSERT_TRUE(host->nextRenderShowing(kStartMilliseconds, "第二版")) << host->errors().toStdString();

    writeSnapshot(titled("第三版"));  // the killed host's socket was replaced
    EXPECT_TRUE(host->nextRenderShowing(kStartMilliseconds, "第三版")) << host->errors().toStdString();
}

TEST_F(WidgetHostTest, ASecondHostLeavesTheFirstInCharge) {
    HostProcess first(environment());
    ASSERT_TRUE(first.nextRender(kStartMilliseconds, kEmptyWidget)) << first.errors().toStdString();
    HostProcess second(environment());
    EXPECT_EQ(second.exitCode(kStartMilliseconds), 1);
    EXPECT_TRUE(second.says("已有小组件宿主在", kStartMilliseconds)) << second.errors().toStdString();
    refresh();
    EXPECT_TRUE(first.nextRenderShowing(kStartMilliseconds, "发布日计划"));
}

// The lock decides, never a probe: of hosts started together exactly one keeps running.
TEST_F(WidgetHostTest, OfHostsStartedTogetherExactlyOneRuns) {
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<HostProcess>> hosts;
        for (int i = 0; i < 3; ++i) hosts.push_back(std::make_unique<HostProcess>(environment()));
        const auto ended = [&] {
            return std::count_if(hosts.begin(), hosts.end(), [](const auto& host) { return !host->running(); });
        };
        spin(kStartMilliseconds, [&] { return ended() >= 2; });
        ASSERT_EQ(ended(), 2) << "round " << round;
        for (auto& host : hosts) {
            if (!host->running()) {
                EXPECT_TRUE(host->says("已有小组件宿主在", 5000)) << host->errors().toStdString();
            }
        }
        // The one left is in charge: it draws what the application asks for.
        const auto survivor =
            std::find_if(hosts.begin(), hosts.end(), [](const auto& host) { return host->running(); });
        refresh();
        EXPECT_TRUE((*survivor)->nextRenderShowing(kStartMilliseconds, "发布日计划"))
            << (*survivor)->errors().toStdString();
        std::filesystem::remove(snapshotFile);
    }
}

// Hosts told to wait take turns: of several started together one shows the widgets and the others
// wait without a word; when it ends, one of them takes over, reads the plan and takes reloads.
TEST_F(WidgetHostTest, HostsToldToWaitTakeTurnsWithoutAWord) {
    std::vector<std::unique_ptr<HostProcess>> hosts;
    for (int i = 0; i < 3; ++i) hosts.push_back(std::make_unique<HostProcess>(environment(), QStringList{"--wait"}));
    // The host among `waiting` that draws what `wanted` accepts first; it leaves the list.
    const auto firstToDraw = [](std::vector<std::unique_ptr<HostProcess>>& waiting,
                                const std::function<bool(const Render&)>& wanted) {
        std::unique_ptr<HostProcess> found;
        spin(kStartMilliseconds, [&] {
            for (auto host = waiting.begin(); host != waiting.end() && !found; ++host) {
                if ((*host)->nextRender(0, wanted)) {
                    found = std::move(*host);
                    waiting.erase(host);
                }
            }
            return found != nullptr;
        });
        return found;
    };

    const auto inCharge = firstToDraw(hosts, kEmptyWidget);
    ASSERT_TRUE(inCharge);
    refresh();
    ASSERT_TRUE(inCharge->nextRenderShowing(kStartMilliseconds, "发布日计划")) << inCharge->errors().toStdString();

    inCharge->kill();
    const auto next = firstToDraw(hosts, [](const Render& render) { return render.shows("发布日计划"); });
    ASSERT_TRUE(next) << hosts.front()->errors().toStdString();
    writeSnapshot(titled("第二版"));
    EXPECT_TRUE(next->nextRenderShowing(kStartMilliseconds, "第二版")) << next->errors().toStdString();

    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_TRUE(hosts.front()->running());
    for (HostProcess* waited : {next.get(), hosts.front().get()}) {
        EXPECT_FALSE(waited->errors().contains("pimo-widget-host:")) << waited->errors().toStdString();
    }
}

// A flood of reload requests costs a few redraws: at most one per spacing of the coalescer, and the
// last request is always served.
TEST_F(WidgetHostTest, AFloodOfReloadsGivesABoundedNumberOfRenders) {
    const WidgetCatalog catalog = WidgetCatalog::load(QStringLiteral(PIMO_WIDGET_PLUGINS));
    platform::WakeMonitor wake;
    std::vector<Render> renders;
    WidgetHost host(catalog, wake, [&](const QByteArray& line) { renders.push_back(renderOf(line)); });
    ASSERT_TRUE(host.start(WidgetPlacements::defaults()));
    writeTodaysPlan();

    constexpr int kLines = 20000;
    const std::string name = platform::LocalSocketWidgetCenter::serverName(TodayPlanWidgetSnapshot::kAppGroupIdentifier)
                                 .value()
                                 .toStdString();
    std::atomic<int> sent{0};
    QElapsedTimer flood;
    flood.start();
    std::thread sender([&] {
        for (int i = 0; i < kLines; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, name.c_str(), sizeof(address.sun_path) - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                ::write(fd, "TodayPlanWidget\n", 16) == 16)
                ++sent;
            ::close(fd);
        }
    });
    spin(120000, [&] { return sent.load() == kLines; });
    sender.join();
    ASSERT_EQ(sent, kLines);
    const std::size_t rendersAtEnd = renders.size();
    spin(10000, [&] { return renders.size() > rendersAtEnd && renders.back().shows("发布日计划"); });
    const qint64 elapsed = flood.elapsed();

    ASSERT_FALSE(renders.empty());
    EXPECT_TRUE(renders.back().shows("发布日计划"));
    // The start, then at most one reload per spacing while the flood lasted, and the last one.
    EXPECT_LE(static_cast<qint64>(renders.size()), 3 + elapsed / CoalescedReloads::kSpacingMilliseconds)
        << renders.size() << " renders in " << elapsed << " ms";
}

TEST_F(WidgetHostTest, TheWidgetsPlacedInTheSettingsFileAreShown) {
    writeFile(config / "pimo" / "widgets.json",
              R"({"widgets":[{"kind":"TodayPlanWidget","family":"small","x":10,"y":10},)"
              R"({"kind":"Weather","family":"small"},{"kind":"TodayPlanWidget","family":"large"}]})");
    HostProcess host(environment());
    QStringList families;
    host.nextRender(kStartMilliseconds, [&](const Render& render) {
        families.append(render.family);
        return families.size() == 2;
    });
    EXPECT_EQ(families, (QStringList{"small", "large"}));
    EXPECT_TRUE(host.says("没有插件提供小组件“Weather”", kStartMilliseconds)) << host.errors().toStdString();
}

TEST_F(WidgetHostTest, ABrokenSettingsFileFallsBackToTheDefaultWidget) {
    writeFile(config / "pimo" / "widgets.json", R"({"widgets":[{"kind":"TodayPlanWidget","family":"huge"}]})");
    HostProcess host(environment());
    const auto render = host.nextRender(kStartMilliseconds, kEmptyWidget);
    ASSERT_TRUE(render) << host.errors().toStdString();
    EXPECT_EQ(render->family, "medium");
    EXPECT_TRUE(host.says("未知的尺寸“huge”", kStartMilliseconds)) << host.errors().toStdString();
}

// The pictures land in the build folder for people to look at; a Chinese font must be installed,
// or every Chinese character in them would be an empty box.
TEST_F(WidgetHostTest, RenderOnceDrawsEachFamilyIntoAPicture) {
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    const QDir pictures(QStringLiteral(PIMO_BINARY_DIR "/widget-screenshots"));
    ASSERT_TRUE(pictures.mkpath("."));
    for (const bool withPlan : {true, false}) {
        if (withPlan) {
            writeTodaysPlan();
        } else {
            std::filesystem::remove(snapshotFile);
        }
        for (WidgetFamily family : {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large}) {
            const QString name = widgetFamilyName(family);
            const QString file =
                pictures.filePath(QStringLiteral("today-plan-%1%2.png").arg(withPlan ? "" : "empty-", name));
            QFile::remove(file);
            QProcess render;
            render.setProcessEnvironment(environment());
            render.start(QStringLiteral(PIMO_WIDGET_HOST), {"--render-once", "--family", name, "--out", file,
                                                            "--plugins", QStringLiteral(PIMO_WIDGET_PLUGINS)});
            ASSERT_TRUE(render.waitForFinished(kStartMilliseconds)) << name.toStdString();
            EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
            const QImage image(file);
            EXPECT_EQ(image.size(), widgetFamilySize(family) * 2) << file.toStdString();
        }
    }
}

// Timers stand still while the machine sleeps; after a wake an overdue timeline is read again.
TEST_F(WidgetHostTest, AfterAWakeAnOverdueTimelineIsReadAgain) {
    const WidgetCatalog catalog = WidgetCatalog::load(QStringLiteral(PIMO_WIDGET_PLUGINS));
    ASSERT_EQ(catalog.widgets().size(), 1u) << catalog.problems().join('\n').toStdString();
    platform::WakeMonitor wake;
    QDateTime now = QDateTime::currentDateTime();
    std::vector<Render> renders;
    WidgetHost host(
        catalog, wake, [&](const QByteArray& line) { renders.push_back(renderOf(line)); }, [&] { return now; });
    ASSERT_TRUE(host.start(WidgetPlacements::defaults()));
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_TRUE(kEmptyWidget(renders.back()));

    writeTodaysPlan();  // written, but no reload sent
    now = now.addSecs(29 * 60);
    Q_EMIT wake.didWake();
    EXPECT_EQ(renders.size(), 1u) << "the timeline is still current";
    now = now.addSecs(2 * 60);
    Q_EMIT wake.didWake();
    ASSERT_EQ(renders.size(), 2u);
    EXPECT_TRUE(renders.back().shows("发布日计划"));
}

}  // namespace
