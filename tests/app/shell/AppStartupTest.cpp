#include "app/shell/PimoMacApp.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/base/DetachedTask.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/platform/InMemorySecretStore.h"
#include "tests/support/qt/EventPump.h"
#include "tests/support/ui/FakeWorkFolderPicker.h"

using namespace pimo;
using pimo::testing::pumpUntil;
using Lines = std::vector<std::string>;

namespace {

const std::string kRestore = "[Startup] 1 restore the workspace root";
const std::string kLoad = "[Startup] 2 load the workspace tree and rebuild the file index";
const std::string kConfigure = "[Startup] 3 configure from the stored settings";
const std::string kFeed = "[Startup] 4 start the today-plan snapshot feed";
const std::string kArchive = "[Startup] 5 hand the root to the chat archive and schedule memory consolidation";

// The whole application on an in-memory keyring, with every XDG folder in a temporary one. The
// offscreen platform has no tray, so the panel is an ordinary window.
class AppStartupTest : public ::testing::Test {
protected:
    AppStartupTest() {
        std::filesystem::create_directories(workspace);
        std::filesystem::create_directories(dir / "runtime");
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    }
    ~AppStartupTest() override { quit(); }

    // Launches and runs the main thread until the start-up sequence has ended.
    void launch() {
        app.emplace(secrets, PimoMacApp::Options{false, picker});
        bool started = false;
        QObject::connect(&*app, &PimoMacApp::startUpFinished, [&] {
            started = true;
            loggedAtStartUp = capture->records();  // before the panel's own showing configures again
        });
        ASSERT_TRUE(pumpUntil([&] { return started; }));
    }
    void quit() {
        EXPECT_TRUE(corvane::waitForDetachedTasks(std::chrono::seconds(10)));
        if (app) {
            EXPECT_TRUE(app->services().cloudManager().waitUntilIdle(std::chrono::seconds(10)));
            EXPECT_TRUE(app->services().chatArchive().waitUntilIdle(std::chrono::seconds(5)));
        }
        app.reset();
    }
    AppServices& services() { return app->services(); }

    // What a person did in the settings window before: a key stored, the workspace chosen.
    void configureEarlier(bool withKey) {
        launch();
        if (withKey) {
            LLMConfigurationStore::Draft draft;
            draft.apiKey = "sk-test-0123456789abcdef";
            ASSERT_TRUE(services().llmSettings().saveDraft(draft));
        }
        bool selected = false;
        services().cloudManager().selectFolder(workspace, [&] { selected = true; });
        ASSERT_TRUE(pumpUntil([&] { return selected; }));
        // Consolidation ran today already, so the launch sends nothing to the vendor.
        services().defaults().set(PersonalMemoryCoordinator::kLastConsolidationKey,
                                  corvane::SystemClock::shared().now());
        quit();
    }

    // The start-up lines and the planner's configuration, in the order they were logged until the
    // start-up sequence ended.
    Lines startUpLog() const {
        Lines lines;
        for (const auto& record : loggedAtStartUp) {
            const bool configures =
                record.category == "agent" && record.message.rfind("[PlannerAgent] configure:", 0) == 0;
            if (record.category == "startup" || configures) lines.push_back(record.message);
        }
        return lines;
    }

    pimo::testing::TemporaryDirectory dir;
    pimo::testing::ScopedEnvironmentVariable config{"XDG_CONFIG_HOME", (dir / "config").string()};
    pimo::testing::ScopedEnvironmentVariable data{"XDG_DATA_HOME", (dir / "data").string()};
    pimo::testing::ScopedEnvironmentVariable runtime{"XDG_RUNTIME_DIR", (dir / "runtime").string()};
    std::filesystem::path workspace = dir / "工作区";
    platform::InMemorySecretStore secrets;
    std::shared_ptr<pimo::testing::FakeWorkFolderPicker> picker =
        std::make_shared<pimo::testing::FakeWorkFolderPicker>();
    std::optional<LogCapture> capture{std::in_place};
    std::vector<corvane::LogRecord> loggedAtStartUp;
    std::optional<PimoMacApp> app;
};

TEST_F(AppStartupTest, AFirstLaunchRunsStepsOneThreeAndFourAndShowsTheSetupCard) {
    launch();
    EXPECT_EQ(startUpLog(), (Lines{kRestore, kConfigure, kFeed}));
    EXPECT_FALSE(services().plannerSetup().llmClient());
    EXPECT_FALSE(services().session().isConfigured());

    MenuBarView& panel = app->panel();
    EXPECT_TRUE(app->menuBarExtra().panelIsWindow()) << "no tray here";
    EXPECT_TRUE(pumpUntil([&] { return panel.isVisible(); }));
    EXPECT_FALSE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel.findChild<QWidget*>("setupCard")->isVisible());
}

TEST_F(AppStartupTest, ARootWithoutAKeyLoadsTheWorkspaceButLeavesTheAgentAlone) {
    configureEarlier(false);
    capture.emplace();
    launch();
    EXPECT_EQ(startUpLog(), (Lines{kRestore, kLoad, kConfigure, kFeed, kArchive}));
    EXPECT_EQ(services().fileEngine().rootURL(), workspace);
    EXPECT_FALSE(services().plannerSetup().llmClient());
    EXPECT_TRUE(app->panel().findChild<QWidget*>("setupCard")->isVisible());
}

// With both, the agent is configured before the feed starts, and the archive gets the root last.
TEST_F(AppStartupTest, ARelaunchConfiguresTheAgentBeforeTheFeedStarts) {
    configureEarlier(true);
    capture.emplace();
    launch();
    const Lines logged = startUpLog();
    ASSERT_EQ(logged.size(), 6u) << ::testing::PrintToString(logged);
    EXPECT_EQ(Lines(logged.begin(), logged.begin() + 3), (Lines{kRestore, kLoad, kConfigure}));
    EXPECT_EQ(logged[3].rfind("[PlannerAgent] configure:", 0), 0u);
    EXPECT_EQ(Lines(logged.begin() + 4, logged.end()), (Lines{kFeed, kArchive}));
    EXPECT_TRUE(services().plannerSetup().llmClient());
    EXPECT_TRUE(services().session().isConfigured());
    EXPECT_TRUE(pumpUntil([&] { return app->panel().findChild<QWidget*>("chat")->isVisible(); }));
}

// A first launch set up from the panel: its "打开设置" and its "设置" open the one settings window,
// where a key and a folder make the panel's chat appear.
TEST_F(AppStartupTest, ThePanelOpensOneSettingsWindowWhereTheAppIsSetUp) {
    launch();
    MenuBarView& panel = app->panel();
    ASSERT_TRUE(pumpUntil([&] { return panel.isVisible(); }));
    EXPECT_EQ(app->settingsWindow(), nullptr) << "made on the first open only";

    panel.findChild<QPushButton*>("openSettingsButton")->click();
    MacSettingsView* window = app->settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->handoffSection(), nullptr) << "the application runs handoff files";
    window->close();
    panel.findChild<QToolButton*>("settingsButton")->click();
    EXPECT_EQ(app->settingsWindow(), window) << "one window, shown again";
    EXPECT_TRUE(window->isVisible());

    LLMSetupCardView& card = window->llmCard();
    QTest::keyClicks(&card.apiKeyField().input().field(), "sk-test-0123456789abcdef");
    card.saveButton().click();
    EXPECT_TRUE(pumpUntil([&] { return services().plannerSetup().llmClient() != nullptr; }));
    picker->answer = workspace;
    window->workFolderSection().chooseButton().click();
    EXPECT_TRUE(pumpUntil([&] { return services().fileEngine().rootURL() == workspace; }));
    EXPECT_TRUE(pumpUntil([&] { return panel.findChild<QWidget*>("chat")->isVisible(); }));
    EXPECT_FALSE(panel.findChild<QWidget*>("setupCard")->isVisible());
}

}  // namespace
