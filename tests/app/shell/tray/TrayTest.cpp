#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/agent/memory/PersonalMemoryCoordinator.h"
#include "app/agent/vendor/LLMConfigurationStore.h"
#include "app/automation/handoff/HandoffFileSignature.h"
#include "app/automation/handoff/HandoffFolderScheduler.h"
#include "app/automation/handoff/HandoffLastRunRecord.h"
#include "app/workspace/CloudSyncManager.h"
#include "corvane/base/Clock.h"
#include "platform/Bookmark.h"
#include "platform/DefaultsStore.h"
#include "platform/InstanceLock.h"
#include "platform/LibSecretStore.h"
#include "platform/NotificationCenter.h"
#include "platform/Path.h"
#include "tests/app/shell/tray/X11Desktop.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/clients/LoopbackSseServer.h"
#include "tests/support/platform/ThrowAwayKeyring.h"

using namespace pimo;
using corvane::testing::LoopbackSseServer;
using corvane::testing::ScriptedResponse;
using pimo::testing::X11Desktop;

namespace {

constexpr int kStartMilliseconds = 60000;  // a sanitizer build starts slowly on a busy machine
constexpr int kWindowMilliseconds = 20000;
const QString kPanel = QStringLiteral("Tandel Mac端");
const std::string kModelKey = "sk-loopback-0123456789";

// The application as its user starts it, on the test session's display, in a home of its own; with
// `ignored` it starts with that signal ignored, as nohup starts a program with SIGHUP.
class PimoMacProcess {
public:
    PimoMacProcess(const std::filesystem::path& home, int ignored = 0) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(home.string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local/share").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "run").string()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process_.setProcessEnvironment(environment);
        if (ignored != 0) process_.setChildProcessModifier([ignored] { ::signal(ignored, SIG_IGN); });
        process_.start(QStringLiteral(PIMO_APP), {});
        started_ = process_.waitForStarted(kStartMilliseconds);
    }
    ~PimoMacProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(kStartMilliseconds);
    }

    bool started() const { return started_; }
    bool running() const { return process_.state() == QProcess::Running; }
    // Sends the running application the signal (SIGSTOP and SIGCONT as a hang would); nothing once it
    // has ended, whose process id reads 0, which would signal the test's whole process group.
    void signal(int number) const {
        if (const qint64 pid = process_.processId(); pid > 0) ::kill(static_cast<pid_t>(pid), number);
    }
    // The signals that the running application catches or ignores, as the kernel's status line
    // `field` ("SigCgt", "SigIgn") shows them: bit n-1 for the signal n.
    std::uint64_t signalSet(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(process_.processId()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
        }
        return 0;
    }
    // Whether the application logs `text` within `milliseconds` (counting from its start).
    bool logs(const QString& text, int milliseconds, int times = 1) {
        QDeadlineTimer deadline(milliseconds);
        while (log().count(text) < times && !deadline.hasExpired() && running()) process_.waitForReadyRead(50);
        return log().count(text) >= times;
    }
    QString log() { return QString::fromUtf8(errors_ += process_.readAllStandardError()); }
    // Whether it has ended, waiting up to `milliseconds` for it.
    bool ended(int milliseconds) {
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(milliseconds);
    }
    // The exit code of an ended process; nothing when a signal ended it.
    std::optional<int> endedWith() const {
        return process_.exitStatus() == QProcess::NormalExit ? std::optional(process_.exitCode()) : std::nullopt;
    }
    // Its exit code once it ends by itself within `milliseconds`.
    std::optional<int> exitCode(int milliseconds) {
        if (!process_.waitForFinished(milliseconds)) return std::nullopt;
        return process_.exitStatus() == QProcess::NormalExit ? std::optional(process_.exitCode()) : std::nullopt;
    }

private:
    QProcess process_;
    bool started_ = false;
    QByteArray errors_;
};

// A StatusNotifierItem tray at the bottom right of the screen, the kind KDE Plasma, GNOME's
// AppIndicator extension and most panels offer, made of Debian's watcher and standalone host: items
// register with the watcher, and the host shows them in a bar of its own. Such a tray tells an
// application nothing about where its icon is. Both programs end with this object.
class StatusNotifierTray {
public:
    static constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

    StatusNotifierTray() {
        watcher_.start(QStringLiteral("status-notifier-watcher"), {});
        QDeadlineTimer deadline(kWindowMilliseconds);
        while (!watching() && !deadline.hasExpired()) QThread::msleep(50);
        if (watching()) host_.start(QStringLiteral("gtk-sni-tray-standalone"), {"--bottom", "--end"});
    }
    ~StatusNotifierTray() {
        for (QProcess* process : {&host_, &watcher_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished(kWindowMilliseconds);
        }
    }

    // The host's bar once it shows; nothing when either program is missing or does not start.
    std::optional<QRect> bar() {
        if (!host_.waitForStarted(kWindowMilliseconds)) return std::nullopt;
        return X11Desktop::window(QStringLiteral("gtk-sni-tray-standalone"), kWindowMilliseconds);
    }

private:
    static bool watching() {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(kWatcher));
    }

    QProcess watcher_;
    QProcess host_;
};

// An X display of the test's own (Xvfb) with an XEmbed tray (trayer) along its bottom edge: the
// session's display has its tray at the top, and a display has only one XEmbed tray. While this
// object lives, DISPLAY names its display, for the application started then and for X11Desktop;
// both programs end with it.
class BottomTrayDisplay {
public:
    BottomTrayDisplay() : previous_(qgetenv("DISPLAY")) {
        server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        QByteArray number;  // Xvfb writes its display's number once it takes connections
        QDeadlineTimer deadline(kStartMilliseconds);
        while (!number.contains('\n') && !deadline.hasExpired() && server_.waitForReadyRead(kStartMilliseconds)) {
            number += server_.readAllStandardOutput();
        }
        if (!number.contains('\n')) return;
        qputenv("DISPLAY", ":" + number.trimmed());
        tray_.start(QStringLiteral("trayer"),
                    {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"});
    }
    ~BottomTrayDisplay() {
        for (QProcess* process : {&tray_, &server_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished(kWindowMilliseconds);
        }
        qputenv("DISPLAY", previous_);
    }

    // The tray once it shows; nothing when Xvfb or trayer does not start (`problem` says which).
    std::optional<QRect> tray() {
        if (server_.state() != QProcess::Running || qgetenv("DISPLAY") == previous_) return std::nullopt;
        if (!tray_.waitForStarted(kStartMilliseconds)) return std::nullopt;
        QDeadlineTimer deadline(kStartMilliseconds);
        auto shown = X11Desktop::tray();
        while (!shown && !deadline.hasExpired() && tray_.state() == QProcess::Running) {
            QThread::msleep(50);
            shown = X11Desktop::tray();
        }
        return shown;
    }
    std::string problem() {
        return "Xvfb: " + server_.readAllStandardError().toStdString() +
               "\ntrayer: " + tray_.readAllStandardError().toStdString() +
               "\nDISPLAY=" + qgetenv("DISPLAY").toStdString();
    }

private:
    QByteArray previous_;
    QProcess server_;
    QProcess tray_;
};

// PimoMac in the CI session's tray, driven with the mouse and keyboard, answered by a loopback
// model server. Pictures of the panel go under the build folder for a person to look at.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = X11Desktop::missing()) FAIL() << missing->toStdString() << ": run inside ./pimo test";
        PIMO_REQUIRE_THROW_AWAY_KEYRING();
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(workspace / "plans");
        std::ofstream(workspace / "旧计划.md") << "# 旧计划\n";
        emptyTrayWidth = X11Desktop::tray().value_or(QRect()).width();
    }
    // Nothing of the test stays in the session's keyring: an empty draft removes the vendor's item.
    void TearDown() override {
        if (!store) return;
        LLMConfigurationStore::Draft empty;
        empty.provider = LLMVendor::custom;
        EXPECT_TRUE(store->saveDraft(empty));
    }

    // What the settings window would have stored: the custom vendor pointing at the loopback
    // server, and the workspace.
    void configure() {
        store.emplace(secrets, defaults, notifications);
        LLMConfigurationStore::Draft draft;
        draft.provider = LLMVendor::custom;
        draft.apiKey = kModelKey;
        draft.model = "loopback-model";
        draft.baseURL = server.url("/v1/chat/completions");
        ASSERT_TRUE(store->saveAndApply(draft));
        defaults.set(CloudSyncManager::kFolderBookmarkKey, platform::Bookmark::create(workspace).value());
        // Consolidation ran today already, so the launch asks the model nothing of its own.
        defaults.set(PersonalMemoryCoordinator::kLastConsolidationKey, corvane::SystemClock::shared().now());
    }

    // Clicks the application's icon in the tray; the panel's place on the screen once it shows. The
    // icon docks a while after the application starts, and the tray grows by it then: a click
    // before that would hit the empty tray.
    std::optional<QRect> openPanel() {
        QDeadlineTimer deadline(kWindowMilliseconds);
        auto tray = X11Desktop::tray();
        while ((!tray || tray->width() <= emptyTrayWidth) && !deadline.hasExpired()) {
            QThread::msleep(50);
            tray = X11Desktop::tray();
        }
        if (!tray || tray->width() <= emptyTrayWidth) {
            ADD_FAILURE() << "the icon never docked in the tray";
            return std::nullopt;
        }
        X11Desktop::click(tray->center());
        return shownWithKeyboard(kWindowMilliseconds);
    }

    // The panel's place once it shows within `milliseconds` and has the keyboard. It takes the
    // keyboard a moment after it appears (the application sets the focus once the window is mapped),
    // and keys sent before that go to whichever window had it.
    static std::optional<QRect> shownWithKeyboard(int milliseconds) {
        const auto panel = X11Desktop::window(kPanel, milliseconds);
        if (panel && !X11Desktop::hasKeyboard(kPanel, kWindowMilliseconds)) {
            ADD_FAILURE() << "the panel takes the keyboard when it opens";
        }
        return panel;
    }

    // The frame of the open panel; a failure, and an empty frame, when it is gone.
    static QRect panelFrame() {
        const auto frame = X11Desktop::window(kPanel, kWindowMilliseconds);
        if (!frame) ADD_FAILURE() << "the panel is gone";
        return frame.value_or(QRect());
    }

    // Sends a message from the open panel, whose frame is `before`, and waits for the model's answer
    // to show: the panel's frame once it is taller and its bottom edge lies in `bottomEdge` (from,
    // to), next to the icon of a tray at the bottom; or as it is when that does not come.
    QRect frameAfterAnAnswer(PimoMacProcess& app, const QRect& before, std::pair<int, int> bottomEdge) {
        X11Desktop::type("hello");
        X11Desktop::key("Return");
        EXPECT_TRUE(app.logs("run completed session=chat", kStartMilliseconds)) << app.log().toStdString();
        const auto grown = [&](const QRect& frame) {
            return frame.height() > before.height() && frame.bottom() >= bottomEdge.first &&
                   frame.bottom() <= bottomEdge.second;
        };
        QDeadlineTimer deadline(kWindowMilliseconds);
        QRect frame = panelFrame();
        while (!grown(frame) && !deadline.hasExpired()) {
            QThread::msleep(50);
            frame = panelFrame();
        }
        EXPECT_GT(frame.height(), before.height()) << "the answer makes the panel taller";
        return frame;
    }

    // The tray and everything under it down to `content`, saved as a picture; its path.
    QString save(const QRect& content, const char* name, std::optional<QRect> tray = X11Desktop::tray()) {
        QThread::msleep(300);  // the last change is drawn
        const QRect area = content.united(tray.value_or(content)).adjusted(-8, -8, 8, 8);
        const QDir folder(QStringLiteral(PIMO_BINARY_DIR "/ui-screenshots"));
        folder.mkpath(QStringLiteral("."));
        const QString path = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        EXPECT_TRUE(X11Desktop::grab(area.intersected(QRect(0, 0, 1280, 800))).save(path));
        return path;
    }

    static QPoint quitButton(const QRect& panel) { return panel.bottomRight() - QPoint(22, 14); }

    // A stand-in cursor-agent, found first among the places the application looks, that runs the
    // shell lines `script`.
    void installCursorAgent(const std::string& script) const {
        const auto standIn = home / ".local" / "bin" / "cursor-agent";
        std::filesystem::create_directories(standIn.parent_path());
        std::ofstream(standIn) << "#!/bin/sh\n" << script;
        std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    }

    // Asks the model through the open panel for a plan, which it makes with cursor-agent (the stand-in
    // writes `running` once it runs); whether the stand-in runs.
    bool chatRunsCursorAgent(const std::filesystem::path& running) {
        X11Desktop::type("plan the release notes");
        X11Desktop::key("Return");
        QDeadlineTimer deadline(kStartMilliseconds);
        while (!std::filesystem::exists(running) && !deadline.hasExpired()) QThread::msleep(50);
        return std::filesystem::exists(running);
    }

    static ScriptedResponse answer(const std::string& text) {
        const nlohmann::json delta{
            {"choices", {{{"index", 0}, {"delta", {{"content", text}}}, {"finish_reason", nullptr}}}}};
        const nlohmann::json stop{
            {"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}};
        return ScriptedResponse::events({delta.dump(), stop.dump(), "[DONE]"});
    }
    // An answer that calls the tool `name` with `arguments`.
    static ScriptedResponse toolCall(const std::string& name, const nlohmann::json& arguments) {
        const nlohmann::json call{{"index", 0},
                                  {"id", "call_" + name},
                                  {"type", "function"},
                                  {"function", {{"name", name}, {"arguments", arguments.dump()}}}};
        const nlohmann::json delta{
            {"choices", {{{"index", 0}, {"delta", {{"tool_calls", {call}}}}, {"finish_reason", nullptr}}}}};
        const nlohmann::json stop{
            {"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "tool_calls"}}}}};
        return ScriptedResponse::events({delta.dump(), stop.dump(), "[DONE]"});
    }

    pimo::testing::TemporaryDirectory dir;
    std::filesystem::path home = dir / "home";
    std::filesystem::path workspace = dir / "工作区";
    LoopbackSseServer server;
    platform::LibSecretStore secrets;
    platform::DefaultsStore defaults{home / ".config" / "pimo" / "defaults.json"};
    platform::NotificationCenter notifications;
    std::optional<LLMConfigurationStore> store;
    int emptyTrayWidth = 0;  // the tray's width before the application starts
};

TEST_F(TrayTest, AFirstStartShowsTheSetupCardAndOnlyQuitEndsTheApp) {
    PimoMacProcess app(home);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.logs("[Startup] 4", kStartMilliseconds)) << app.log().toStdString();

    auto panel = openPanel();
    ASSERT_TRUE(panel) << "a click on the tray icon opens the panel\n" << app.log().toStdString();
    EXPECT_EQ(panel->width(), 340);
    const auto tray = X11Desktop::tray();
    ASSERT_TRUE(tray);
    EXPECT_LE(panel->top(), tray->bottom() + 10) << "the panel opens under the tray";
    save(*panel, "tray-setup-card");

    X11Desktop::key("Escape");
    ASSERT_TRUE(X11Desktop::windowGone(kPanel, kWindowMilliseconds)) << "Esc closes the panel";
    QThread::msleep(500);
    EXPECT_TRUE(app.running()) << "closing the panel does not quit";

    panel = openPanel();
    ASSERT_TRUE(panel) << "the icon opens it again";
    X11Desktop::click(quitButton(*panel));
    EXPECT_EQ(app.exitCode(kWindowMilliseconds), 0) << "退出 ends the app\n" << app.log().toStdString();
}

TEST_F(TrayTest, AMessageGetsTheModelsAnswerAndADeleteAsksFirst) {
    configure();
    server.enqueue(answer("你好！我是 Pimo，今天想先安排哪件事？"));
    server.enqueue(toolCall("icloud_file", {{"operation", "delete"}, {"path", "旧计划.md"}}));
    server.enqueue(answer("好的，旧计划保留不动。"));
    PimoMacProcess app(home);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.logs("[Startup] 5", kStartMilliseconds)) << app.log().toStdString();

    const auto panel = openPanel();
    ASSERT_TRUE(panel) << app.log().toStdString();
    X11Desktop::type("hello");
    X11Desktop::key("Return");
    ASSERT_TRUE(app.logs("run completed session=chat", kStartMilliseconds)) << app.log().toStdString();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer " + kModelKey);
    EXPECT_NE(server.requests()[0].body.find("hello"), std::string::npos);
    save(panelFrame(), "tray-chat-answer");

    X11Desktop::type("delete the old plan");
    X11Desktop::key("Return");
    const auto dialog = X11Desktop::window(QStringLiteral("删除确认"), kStartMilliseconds);
    ASSERT_TRUE(dialog) << "the delete asks first\n" << app.log().toStdString();
    save(panelFrame().united(*dialog), "tray-confirmation");

    X11Desktop::focus(QStringLiteral("删除确认"));
    X11Desktop::key("Escape");
    ASSERT_TRUE(app.logs("run completed session=chat", kStartMilliseconds, 2)) << app.log().toStdString();
    EXPECT_TRUE(std::filesystem::exists(workspace / "旧计划.md")) << "the declined delete never ran";
    EXPECT_EQ(server.requests().size(), 3u);
    save(panelFrame(), "tray-chat-declined");

    X11Desktop::click(quitButton(panelFrame()));
    EXPECT_EQ(app.exitCode(kWindowMilliseconds), 0);
}

// One Pimo per user: of five starts at once exactly one keeps running; each of the others asks it
// for its panel, says so and ends with 0.
TEST_F(TrayTest, OfFiveStartsAtOnceOneRunsAndShowsItsPanel) {
    std::vector<std::unique_ptr<PimoMacProcess>> starts;
    for (int i = 0; i < 5; ++i) starts.push_back(std::make_unique<PimoMacProcess>(home));
    for (const auto& start : starts) ASSERT_TRUE(start->started());

    std::map<PimoMacProcess*, std::optional<int>> ended;  // each start that ended, with its exit code
    const QDeadlineTimer deadline(kStartMilliseconds);
    while (ended.size() < 4 && !deadline.hasExpired()) {
        for (const auto& start : starts) {
            if (!ended.contains(start.get()) && start->ended(20)) ended[start.get()] = start->endedWith();
        }
    }
    PimoMacProcess* survivor = nullptr;
    for (const auto& start : starts) {
        if (!ended.contains(start.get())) {
            survivor = start.get();
            continue;
        }
        EXPECT_EQ(ended[start.get()], 0);
        EXPECT_TRUE(start->log().contains(QStringLiteral("Pimo 已在运行：已打开它的面板。")))
            << start->log().toStdString();
    }
    EXPECT_EQ(ended.size(), 4u);
    ASSERT_NE(survivor, nullptr);
    EXPECT_TRUE(survivor->running());
    EXPECT_TRUE(survivor->logs(QStringLiteral("[App] a later start asked for the panel"), kStartMilliseconds, 4))
        << survivor->log().toStdString();
    EXPECT_TRUE(X11Desktop::window(kPanel, kWindowMilliseconds)) << "the running one shows its panel";
}

// A running Pimo that hangs answers no later start: that start says so and ends with an error, not
// with a claim that the panel was opened.
TEST_F(TrayTest, ALaterStartThatGetsNoAnswerSaysSoAndFails) {
    PimoMacProcess running(home);
    ASSERT_TRUE(running.started());
    // Start-up begins once the single-instance lock is held.
    ASSERT_TRUE(running.logs("[Startup] 1", kStartMilliseconds)) << running.log().toStdString();
    running.signal(SIGSTOP);

    PimoMacProcess later(home);
    ASSERT_TRUE(later.started());
    constexpr int kReachMilliseconds = 45000;  // how long a later start waits for the running one
    const auto code = later.exitCode(kStartMilliseconds + kReachMilliseconds);
    running.signal(SIGCONT);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(later.log().contains(QStringLiteral("Pimo 已在运行，但它没有回应：未能打开它的面板。")))
        << later.log().toStdString();
}

// A start while the running Pimo quits: it says that it waits, and once that one has ended it runs
// as the one Pimo, whose panel a later start opens. The quit is held where it stands once the
// quitting one has marked its lock (its event loop has ended; the cursor-agent run that it ends
// takes the run's grace period, for the stand-in ignores SIGTERM), for as long as the second start
// needs to come.
TEST_F(TrayTest, AStartDuringAQuitWaitsForItAndThenRuns) {
    configure();
    const auto running = home / "cursor-agent-running";
    installCursorAgent("trap '' TERM\necho running > '" + running.string() + "'\nexec sleep 600\n");
    server.enqueue(toolCall("cursor_agent", {{"mode", "plan"}, {"prompt", "整理发布说明"}}));
    PimoMacProcess quitting(home);
    ASSERT_TRUE(quitting.started());
    ASSERT_TRUE(quitting.logs("[Startup] 5", kStartMilliseconds)) << quitting.log().toStdString();
    ASSERT_TRUE(openPanel()) << quitting.log().toStdString();
    ASSERT_TRUE(chatRunsCursorAgent(running)) << quitting.log().toStdString();

    X11Desktop::click(quitButton(panelFrame()));
    const auto lock = platform::InstanceLock::fileGuarding(home / "run" / "pimo-mac");
    QDeadlineTimer deadline(kStartMilliseconds);
    while (!platform::InstanceLock::holderIsQuitting(lock) && !deadline.hasExpired() && quitting.running()) {
        QThread::msleep(10);
    }
    quitting.signal(SIGSTOP);
    ASSERT_TRUE(platform::InstanceLock::holderIsQuitting(lock)) << "退出 marks the lock\n"
                                                                << quitting.log().toStdString();

    PimoMacProcess start(home);
    ASSERT_TRUE(start.started());
    const bool waits = start.logs(QStringLiteral("Pimo 正在退出：等它结束后再启动。"), kStartMilliseconds);
    quitting.signal(SIGCONT);
    ASSERT_TRUE(waits) << start.log().toStdString();
    ASSERT_TRUE(quitting.ended(kStartMilliseconds)) << quitting.log().toStdString();
    EXPECT_EQ(quitting.endedWith(), 0) << quitting.log().toStdString();

    ASSERT_TRUE(start.logs("[Startup] 1", kStartMilliseconds)) << start.log().toStdString();
    PimoMacProcess later(home);
    ASSERT_TRUE(later.started());
    EXPECT_EQ(later.exitCode(kStartMilliseconds), 0) << later.log().toStdString();
    EXPECT_TRUE(later.log().contains(QStringLiteral("Pimo 已在运行：已打开它的面板。"))) << later.log().toStdString();
    EXPECT_TRUE(start.logs(QStringLiteral("[App] a later start asked for the panel"), kStartMilliseconds))
        << start.log().toStdString();
    EXPECT_EQ(start.log().count(QStringLiteral("Pimo 正在退出")), 1) << start.log().toStdString();
    start.signal(SIGTERM);
    EXPECT_EQ(start.exitCode(kStartMilliseconds), 0) << start.log().toStdString();
}

// Qt's own texts read as PimoMac's: its help gives Qt's lines in Chinese beside its own option.
TEST(PimoMacHelpTest, QtsTextsAreInTheInterfacesLanguage) {
    QProcess help;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    help.setProcessEnvironment(environment);
    help.start(QStringLiteral(PIMO_APP), {"--help"});
    ASSERT_TRUE(help.waitForFinished(kStartMilliseconds));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("启动后把聊天面板作为普通窗口打开"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("用法："))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("在命令行选项上显示帮助。"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Displays help"))) << text.toStdString();
}

// A start that meets a running Pimo that does not answer (played here: it holds the lock, takes the
// start's request and says nothing) and is asked to end while it waits: it ends at once, with 0,
// neither killed nor after its wait. The quit signals are caught from its first instant on, except
// one that it was started with ignored (nohup), which stays ignored.
struct EarlySignalCase {
    const char* name;
    int signal;
    int ignoredAtStart = 0;
};

void PrintTo(const EarlySignalCase& row, std::ostream* out) { *out << row.name; }

class TrayEarlySignalTest : public TrayTest, public ::testing::WithParamInterface<EarlySignalCase> {};

TEST_P(TrayEarlySignalTest, AStartWaitingForASilentPimoEndsAtOnceOnASignal) {
    const auto serverName = home / "run" / "pimo-mac";
    const auto lock = platform::InstanceLock::acquire(platform::InstanceLock::fileGuarding(serverName));
    ASSERT_TRUE(lock);
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(QString::fromStdString(serverName.string())));

    const EarlySignalCase& row = GetParam();
    PimoMacProcess start(home, row.ignoredAtStart);
    ASSERT_TRUE(start.started());
    ASSERT_TRUE(silent.waitForNewConnection(kStartMilliseconds)) << start.log().toStdString();
    QLocalSocket* request = silent.nextPendingConnection();
    while (!request->canReadLine() && request->waitForReadyRead(kStartMilliseconds)) {
    }
    ASSERT_EQ(request->readLine().trimmed(), "show-panel");

    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        const std::uint64_t bit = std::uint64_t{1} << (number - 1);
        const bool ignored = number == row.ignoredAtStart;
        EXPECT_EQ((start.signalSet("SigIgn") & bit) != 0, ignored) << sigabbrev_np(number);
        EXPECT_EQ((start.signalSet("SigCgt") & bit) != 0, !ignored) << sigabbrev_np(number);
    }
    start.signal(row.signal);
    // Long before the start's wait for an answer (45 s) would be up.
    EXPECT_EQ(start.exitCode(kWindowMilliseconds), 0) << start.log().toStdString();
    EXPECT_TRUE(start.log().contains(QStringLiteral("[App] quitting on a signal that came during the launch")))
        << start.log().toStdString();
    EXPECT_FALSE(start.log().contains(QStringLiteral("没有回应"))) << start.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachSignal, TrayEarlySignalTest,
                         ::testing::Values(EarlySignalCase{"SIGTERM", SIGTERM}, EarlySignalCase{"SIGHUP", SIGHUP},
                                           EarlySignalCase{"SIGINT", SIGINT},
                                           EarlySignalCase{"SIGTERMWithSIGHUPIgnored", SIGTERM, SIGHUP}),
                         [](const ::testing::TestParamInfo<EarlySignalCase>& info) {
                             return std::string(info.param.name);
                         });

// At an XEmbed tray along the bottom of the screen the panel opens above the icon and, as an answer
// makes it taller, grows upward: its bottom edge stays at the icon and all of it stays on the
// screen, with the input, the send button and the footer.
TEST_F(TrayTest, AtABottomTrayThePanelGrowsUpwardAndStaysOnTheScreen) {
    configure();
    server.enqueue(answer("你好！我是 Pimo，今天想先安排哪件事？"));
    BottomTrayDisplay display;
    const auto tray = display.tray();
    ASSERT_TRUE(tray) << "Xvfb and trayer make a display with a tray at the bottom\n" << display.problem();
    emptyTrayWidth = tray->width();
    PimoMacProcess app(home);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.logs("[Startup] 5", kStartMilliseconds)) << app.log().toStdString();

    const auto opened = openPanel();
    ASSERT_TRUE(opened) << app.log().toStdString();
    const auto icon = X11Desktop::tray();
    ASSERT_TRUE(icon);
    const std::pair atTheIcon(icon->top() - 10, icon->top() - 1);
    EXPECT_GE(opened->bottom(), atTheIcon.first) << "above the icon, next to it";
    EXPECT_LE(opened->bottom(), atTheIcon.second) << "above the icon, next to it";

    const QRect grown = frameAfterAnAnswer(app, *opened, atTheIcon);
    EXPECT_GE(grown.bottom(), atTheIcon.first) << "the bottom edge stays at the icon";
    EXPECT_LE(grown.bottom(), atTheIcon.second) << "the bottom edge stays at the icon";
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(grown)) << "on the screen";
    save(grown, "tray-bottom-answer");
    X11Desktop::click(quitButton(grown));
    EXPECT_EQ(app.exitCode(kStartMilliseconds), 0) << "the footer is there to be clicked";
}

// Under a StatusNotifierItem tray the application learns nothing of its icon's place: the panel opens
// by the click instead, above the icon of a tray at the bottom and within the screen, not at the top
// right far from it. It grows upward from there, and a later start, which opens it without a click,
// opens it there too.
TEST_F(TrayTest, UnderAStatusNotifierTrayThePanelOpensByTheClickedIcon) {
    configure();
    server.enqueue(answer("你好！我是 Pimo，今天想先安排哪件事？"));
    StatusNotifierTray sni;
    const auto bar = sni.bar();
    ASSERT_TRUE(bar) << "status-notifier-watcher and gtk-sni-tray-standalone show a tray";
    PimoMacProcess app(home);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.logs("[Startup] 5", kStartMilliseconds)) << app.log().toStdString();

    // The icon is the only one, at the bar's end; the host may take a moment to show it, and a click
    // right after the panel closed is taken for the one that closed it.
    const QPoint icon(bar->right() - 12, bar->center().y());
    const auto openByIcon = [&] {
        std::optional<QRect> shown;
        for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
            X11Desktop::click(icon);
            shown = shownWithKeyboard(kWindowMilliseconds / 4);
        }
        return shown;
    };
    const std::pair atTheIcon(bar->top() - 40, icon.y());
    auto panel = openByIcon();
    ASSERT_TRUE(panel) << "a click on the icon opens the panel\n" << app.log().toStdString();
    EXPECT_LE(panel->bottom(), atTheIcon.second) << "above the icon of a tray at the bottom";
    EXPECT_GE(panel->bottom(), atTheIcon.first) << "next to the icon";
    EXPECT_LE(panel->left(), icon.x());
    EXPECT_GE(panel->right() + 1, icon.x());
    EXPECT_GE(panel->left(), 0);
    EXPECT_LE(panel->right(), 1279) << "on the screen";
    save(*panel, "tray-status-notifier", bar);

    X11Desktop::key("Escape");
    ASSERT_TRUE(X11Desktop::windowGone(kPanel, kWindowMilliseconds)) << "Esc closes the panel";
    panel = openByIcon();
    ASSERT_TRUE(panel) << "the icon opens it again\n" << app.log().toStdString();
    EXPECT_LE(panel->bottom(), atTheIcon.second) << "in the same place";

    const QRect grown = frameAfterAnAnswer(app, *panel, atTheIcon);
    EXPECT_GE(grown.bottom(), atTheIcon.first) << "the bottom edge stays at the icon";
    EXPECT_LE(grown.bottom(), atTheIcon.second) << "the bottom edge stays at the icon";
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(grown)) << "on the screen";
    save(grown, "tray-status-notifier-answer", bar);

    X11Desktop::key("Escape");
    ASSERT_TRUE(X11Desktop::windowGone(kPanel, kWindowMilliseconds));
    PimoMacProcess later(home);
    ASSERT_TRUE(later.started());
    EXPECT_EQ(later.exitCode(kStartMilliseconds), 0) << later.log().toStdString();
    const auto reopened = shownWithKeyboard(kWindowMilliseconds);
    ASSERT_TRUE(reopened) << "a later start opens the running one's panel\n" << app.log().toStdString();
    EXPECT_GE(reopened->bottom(), atTheIcon.first) << "by the icon, where the last click showed it";
    EXPECT_LE(reopened->bottom(), atTheIcon.second) << "by the icon, where the last click showed it";
    save(*reopened, "tray-status-notifier-later-start", bar);
}

// How the user ends the application: the panel's "退出", or a signal that asks a program to end
// (a kill or a logout, a closed terminal, Ctrl-C), also sent again once the quit has begun; or
// "退出" followed by a logout's signals while the quit's work runs and the process ends.
struct QuitCase {
    const char* name;
    int signal = 0;  // none for "退出"
    bool again = false;
    bool signalsWhileEnding = false;
};

void PrintTo(const QuitCase& quit, std::ostream* out) { *out << quit.name; }

class TrayQuitTest : public TrayTest, public ::testing::WithParamInterface<QuitCase> {
protected:
    // What a cursor-agent call's transcripts under `folder` tell of its outcome, by their endings
    // (their names begin with the call's time): the live transcript's footer, the final one's exit
    // code and error. The elapsed time is left out.
    static std::map<std::string, std::string> transcriptOutcomes(const std::filesystem::path& folder) {
        std::map<std::string, std::string> outcomes;
        if (!std::filesystem::exists(folder)) return outcomes;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            std::string& outcome = outcomes[name.ends_with(".live.txt") ? ".live.txt" : name.substr(name.find('.'))];
            std::ifstream file(entry.path());
            for (std::string line; std::getline(file, line);) {
                if (line.starts_with("── FAILED") || line.starts_with("── COMPLETED")) {
                    outcome += line.substr(0, line.find(" ─ elapsed")) + "\n";
                } else if (line.starts_with("exitCode :") || line.starts_with("error    :")) {
                    outcome += line + "\n";
                }
            }
        }
        return outcomes;
    }

    // Whether the lock at `path` is free within the deadline: whoever held it has ended.
    static bool lockFreed(const std::filesystem::path& path) {
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        bool freed = false;
        QDeadlineTimer deadline(kWindowMilliseconds);
        while (file >= 0 && !(freed = ::flock(file, LOCK_EX | LOCK_NB) == 0) && !deadline.hasExpired()) {
            QThread::msleep(50);
        }
        if (file >= 0) ::close(file);
        return freed;
    }
};

// Quitting while the model's cursor_agent call runs, in every way: the run ends where it stands,
// and the result of the cursor-agent that the quit ends never reaches the model; no request leaves
// after the quit. The application ends with 0, cursor-agent with it, and the call's transcripts
// tell that it was cancelled.
TEST_P(TrayQuitTest, QuittingDuringACursorAgentRunAsksTheModelNothingMore) {
    configure();
    // A stand-in cursor-agent that tells that it runs, then works until it is ended, holding a lock
    // that the kernel lets go of once it has gone (the run may have a PID namespace of its own,
    // where its process id means nothing here).
    const auto running = home / "cursor-agent-running";
    const auto alive = home / "cursor-agent-alive";
    installCursorAgent("exec 9>'" + alive.string() + "'\nflock 9\necho running > '" + running.string() +
                       "'\nexec sleep 600\n");
    server.enqueue(toolCall("cursor_agent", {{"mode", "plan"}, {"prompt", "整理发布说明"}}));
    server.enqueue(answer("发布说明已整理。"));
    PimoMacProcess app(home);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.logs("[Startup] 5", kStartMilliseconds)) << app.log().toStdString();

    const auto panel = openPanel();
    ASSERT_TRUE(panel) << app.log().toStdString();
    ASSERT_TRUE(chatRunsCursorAgent(running)) << "the model's call starts cursor-agent\n" << app.log().toStdString();
    ASSERT_EQ(server.requests().size(), 1u);

    const QuitCase& quit = GetParam();
    if (quit.signal == 0) {
        X11Desktop::click(quitButton(panelFrame()));
    } else {
        app.signal(quit.signal);
    }
    if (quit.again) {
        ASSERT_TRUE(app.logs(QStringLiteral("[App] quitting on SIG"), kStartMilliseconds)) << app.log().toStdString();
        app.signal(quit.signal);
    }
    if (quit.signalsWhileEnding) {
        // The quit's work, after the event loop, ends cursor-agent; from then on, SIGTERM and SIGHUP
        // again and again until the application has ended.
        ASSERT_TRUE(lockFreed(alive)) << "the quit ends cursor-agent\n" << app.log().toStdString();
        const QDeadlineTimer deadline(kStartMilliseconds);
        for (int sent = 0; !app.ended(1) && !deadline.hasExpired(); ++sent) app.signal(sent % 2 ? SIGHUP : SIGTERM);
    }
    ASSERT_TRUE(app.ended(kStartMilliseconds)) << app.log().toStdString();
    EXPECT_EQ(app.endedWith(), 0) << app.log().toStdString();
    EXPECT_EQ(server.requests().size(), 1u) << "no request after the quit\n" << app.log().toStdString();
    EXPECT_TRUE(lockFreed(alive)) << "cursor-agent has ended";
    const std::map<std::string, std::string> cancelled{
        {".live.txt", "── FAILED ─ exitCode: -1\n"},
        {".txt", "exitCode : -1\nerror    : cursor-agent 已被取消\n"},
    };
    EXPECT_EQ(transcriptOutcomes(home / ".local" / "share" / "Pimo" / "cursor-agent-transcripts"), cancelled);
}

INSTANTIATE_TEST_SUITE_P(EachWayToQuit, TrayQuitTest,
                         ::testing::Values(QuitCase{"Quit"}, QuitCase{"SIGTERM", SIGTERM}, QuitCase{"SIGHUP", SIGHUP},
                                           QuitCase{"SIGINT", SIGINT}, QuitCase{"SIGTERMTwice", SIGTERM, true},
                                           QuitCase{"QuitThenSignalsWhileItEnds", 0, false, true}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

// A handoff cycle whose second run is going when the application is killed (a crash, the OOM
// killer) or ended (a logout): the first file's run had ended within a second of the cycle's start,
// and its record outlives the end, so the next start runs the second file again and not the first.
// The third file, queued behind the second, never starts before the end: it runs at the next start.
class TrayHandoffEndTest : public TrayTest, public ::testing::WithParamInterface<int> {
protected:
    // The file that the handoff run of the request `index` works on.
    std::string fileOfRequest(std::size_t index) {
        const auto requests = server.requests();
        if (index >= requests.size()) return "<none>";
        for (const char* name : {"a.md", "b.md", "c.md"}) {
            if (requests[index].body.find("/handoff/" + std::string(name)) != std::string::npos) return name;
        }
        return "<neither>";
    }
    bool awaitRequests(std::size_t count) {
        QDeadlineTimer deadline(kStartMilliseconds);
        while (server.requests().size() < count && !deadline.hasExpired()) QThread::msleep(50);
        return server.requests().size() >= count;
    }
    std::string idOf(const char* name) const {
        return handoff_file::fileId(platform::standardizedPath(workspace / "handoff" / name).string());
    }
};

TEST_P(TrayHandoffEndTest, AFinishedRunsRecordOutlivesAnEndDuringTheNextRun) {
    configure();
    std::filesystem::create_directories(workspace / "handoff");
    std::ofstream(workspace / "handoff" / "a.md") << "# 整理发布说明\n";
    std::ofstream(workspace / "handoff" / "b.md") << "# 补充测试\n";
    std::ofstream(workspace / "handoff" / "c.md") << "# 更新文档\n";
    server.enqueue(answer("a 已处理。"));
    auto held = answer("不会到达");
    held.delayBetweenParts = std::chrono::seconds(60);  // cut short when the application ends
    server.enqueue(held);
    {
        PimoMacProcess app(home);
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(awaitRequests(2)) << app.log().toStdString();
        EXPECT_EQ(fileOfRequest(0), "a.md");
        EXPECT_EQ(fileOfRequest(1), "b.md");
        app.signal(GetParam());
        ASSERT_TRUE(app.ended(kStartMilliseconds)) << app.log().toStdString();
        EXPECT_EQ(app.log().count(QStringLiteral("[Handoff] run start")), 2) << "c.md did not start\n"
                                                                             << app.log().toStdString();
        EXPECT_EQ(server.requests().size(), 2u);
    }

    server.enqueue(answer("b 已处理。"));
    server.enqueue(answer("c 已处理。"));
    PimoMacProcess again(home);
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(again.logs(QStringLiteral("[Handoff] run done"), kStartMilliseconds, 2)) << again.log().toStdString();
    ASSERT_EQ(server.requests().size(), 4u) << again.log().toStdString();
    EXPECT_EQ(fileOfRequest(2), "b.md") << "a.md ran already";
    EXPECT_EQ(fileOfRequest(3), "c.md");
    again.signal(SIGTERM);
    ASSERT_TRUE(again.ended(kStartMilliseconds));
    EXPECT_EQ(server.requests().size(), 4u);

    const platform::DefaultsStore stored(home / ".config" / "pimo" / "defaults.json");
    const auto data = stored.dataValue(HandoffFolderScheduler::kRecordsKey);
    ASSERT_TRUE(data);
    const auto records = decodeHandoffLastRuns(platform::bytesOf(*data));
    ASSERT_TRUE(records);
    for (const char* name : {"a.md", "b.md", "c.md"}) EXPECT_TRUE(records->contains(idOf(name))) << name;
}

INSTANTIATE_TEST_SUITE_P(KilledOrEnded, TrayHandoffEndTest, ::testing::Values(SIGKILL, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGKILL ? "SIGKILL" : "SIGTERM");
                         });

}  // namespace
