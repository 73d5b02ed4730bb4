#include "app/session/WorkspaceSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/vendor/VendorMigration.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/base/Logger.h"
#include "platform/Expected.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/qt/EventPump.h"
#include "tests/support/runtime/StepDrain.h"
#include "tests/support/session/SessionWorld.h"

using namespace pimo;
using pimo::testing::pumpUntil;
using Lines = std::vector<std::string>;
using Roots = std::vector<std::optional<std::filesystem::path>>;

namespace {

const std::string kRestore = "[Startup] 1 restore the workspace root";
const std::string kLoad = "[Startup] 2 load the workspace tree and rebuild the file index";
const std::string kConfigure = "[Startup] 3 configure from the stored settings";
const std::string kFeed = "[Startup] 4 start the today-plan snapshot feed";
const std::string kArchive = "[Startup] 5 hand the root to the chat archive and schedule memory consolidation";
const std::string kAgent = "[PlannerAgent] configure: provider=deepseek endpoint=api.deepseek.com";
const std::string kBuilt = "[PlannerAgent] configure done: tools=0 client=FakeLLMClient";
const std::string kSkip = "[PlannerAgent] configure: skip rebuild (unchanged)";
const std::string kRunner = "[PlannerAgent] configure: rebuild runner (LLM inference settings changed)";
const std::string kHandoff = "[Handoff] configure root=<root>";
const std::string kHandoffNil = "[Handoff] configure root=nil";
const std::string kChat = "[Chat] workspace=<root>";
const std::string kChatNil = "[Chat] workspace=nil";

// The chat's side of the session: each workspace it is handed, as a log line among the others.
const corvane::Logger& chatLog() {
    static const auto* logger = new corvane::Logger("test", "chat");
    return *logger;
}

// The session over real services on an in-memory keyring, a temporary workspace and the real Qt
// main thread. What the services were told is read from their log lines (start-up, the agent's
// configurations and root reactions, the handoff scheduler's configurations, the workspaces the
// chat is handed), with the workspace's path written <root>, and from the knowledge graph's record.
struct World : pimo::testing::SessionWorld {
    World() {
        std::filesystem::create_directories(workspace);
        // A launch after the first one: the storage migrations ran before.
        defaults.set(VendorMigration::kLegacyMigratedKey, true);
        defaults.set(VendorMigration::kGroupedStorageMigratedKey, true);
        QObject::connect(&session, &WorkspaceSession::chatWorkspaceChanged,
                         [](const std::optional<std::filesystem::path>& root) {
                             chatLog().info("[Chat] workspace=" + (root ? root->string() : std::string("nil")));
                         });
    }
    ~World() {
        EXPECT_TRUE(corvane::waitForDetachedTasks(std::chrono::seconds(10)));
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(cloudManager.waitUntilIdle(std::chrono::seconds(10)));
            settle();
        }
        EXPECT_TRUE(archive.waitUntilIdle(std::chrono::seconds(5)));
    }

    void storeAPIKey() {
        LLMConfigurationStore::Draft draft;
        draft.apiKey = "sk-test-0123456789abcdef";
        ASSERT_TRUE(store.saveDraft(draft));
    }
    void startUp() {
        bool done = false;
        session.startUp([&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        settle();
    }
    void choose(const std::filesystem::path& folder) {
        bool done = false;
        cloudManager.selectFolder(folder, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        settle();
    }
    // The folder picked in the settings window, until the manager adopted or refused it.
    void pick(const std::filesystem::path& folder) {
        session.chooseFolder(folder);
        ASSERT_TRUE(pumpUntil([&] { return cloudManager.rootURL() == folder || cloudManager.errorMessage(); }));
        settle();
    }
    // Saves settings as the settings window does; the session hears of it a main-loop turn later,
    // once the save has returned.
    void save(const std::function<platform::Expected<void>()>& saving) {
        const std::size_t logged = capture.records().size();
        ASSERT_TRUE(saving().hasValue());
        EXPECT_EQ(told(logged), Lines{}) << "told before the save returned";
        settle();
    }
    // Runs the main thread until what was posted to it so far, and what that posted, has run.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            bool reached = false;
            main.post([&] { reached = true; });
            ASSERT_TRUE(pumpUntil([&] { return reached; }));
        }
    }

    // The file index's rebuilds so far, once the tree loads started have ended.
    std::size_t indexed() {
        EXPECT_TRUE(pumpUntil([&] { return !engine.isLoading(); }));
        settle();
        return graph.indexings().size();
    }

    // The lines that tell what the services were told, from `from` on.
    Lines told(std::size_t from) const {
        Lines lines;
        const auto records = capture.records();
        for (std::size_t i = from; i < records.size(); ++i) {
            const auto& record = records[i];
            const bool agent =
                record.category == "agent" && (record.message.rfind("[PlannerAgent] configure", 0) == 0 ||
                                               record.message.rfind("[PlannerAgent] rootURL changed", 0) == 0 ||
                                               record.message.rfind("[PlannerAgent] rebuilt", 0) == 0);
            const bool handoff = record.message.rfind("[Handoff] configure", 0) == 0;
            if (record.category != "startup" && record.category != "chat" && !agent && !handoff) continue;
            std::string line = record.message;
            for (std::size_t at; (at = line.find(workspace.string())) != std::string::npos;) {
                line.replace(at, workspace.string().size(), "<root>");
            }
            lines.push_back(line);
        }
        return lines;
    }

    std::filesystem::path workspace = dir / "工作区";
    LogCapture capture;
};

// Each trigger on a session that starts with or without a stored API key and with or without a
// chosen workspace: what each service is told, in order, what the knowledge graph hears, how many
// times the file index is rebuilt (once when a root is adopted, and once more when its tree has
// loaded), and how many keyring lookups the trigger costs. Each trigger hands the root on and
// configures each service once; the only repeats are the configurations of separate triggers (each
// showing of the panel configures, and the agent skips the unchanged rebuild).
TEST(WorkspaceSessionTest, EachTriggerTellsEachServiceOnce) {
    using Self = World;
    const auto missing = [](Self& t) { return t.dir / "不存在"; };
    const std::filesystem::path kRoot{"<root>"};  // the workspace, in the rows
    const auto showPanel = [](Self& t) {
        t.session.panelShown();
        t.settle();
    };
    struct Row {
        const char* name;
        bool key;
        bool root;
        bool started;  // the start-up sequence ran before the trigger
        std::function<void(Self&)> trigger;
        Lines told;
        Roots heard;  // by the knowledge graph
        std::size_t indexed;
        std::size_t lookups;
    };
    const Lines shownWithoutRoot{kAgent, kSkip, kHandoffNil, kChatNil};
    const std::vector<Row> rows{
        {"start-up, nothing stored", false, false, false, [](Self& t) { t.startUp(); },
         Lines{kRestore, kConfigure, kFeed}, Roots{}, 0, 1},
        {"start-up with a key", true, false, false, [](Self& t) { t.startUp(); },
         Lines{kRestore, kConfigure, kAgent, kBuilt, kHandoffNil, kFeed, kChatNil}, Roots{}, 0, 1},
        {"start-up with a root", false, true, false, [](Self& t) { t.startUp(); },
         Lines{kRestore, kLoad, kConfigure, kFeed, kArchive}, Roots{}, 2, 1},
        {"start-up with both", true, true, false, [](Self& t) { t.startUp(); },
         Lines{kRestore, kLoad, kConfigure, kAgent, kBuilt, kHandoff, kFeed, kArchive, kChat}, Roots{}, 2, 1},
        {"folder chosen", true, false, true, [](Self& t) { t.pick(t.workspace); },
         Lines{kAgent, kBuilt, kHandoff, kChat}, Roots{kRoot}, 2, 0},
        {"folder chosen after the panel was shown", true, false, true,
         [&](Self& t) {
             showPanel(t);
             t.pick(t.workspace);
         },
         Lines{kAgent, kSkip, kHandoffNil, kChatNil, kAgent, kBuilt, kHandoff, kChat}, Roots{kRoot}, 2, 0},
        {"folder chosen after the panel was shown twice", true, false, true,
         [&](Self& t) {
             showPanel(t);
             showPanel(t);
             t.pick(t.workspace);
         },
         Lines{kAgent, kSkip, kHandoffNil, kChatNil, kAgent, kSkip, kHandoffNil, kChatNil, kAgent, kBuilt, kHandoff,
               kChat},
         Roots{kRoot}, 2, 0},
        {"root changed without a pick after the panel was shown twice", true, false, true,
         [&](Self& t) {
             showPanel(t);
             showPanel(t);
             t.choose(t.workspace);  // as a restore that finds a new root does
         },
         Lines{kAgent, kSkip, kHandoffNil, kChatNil, kAgent, kSkip, kHandoffNil, kChatNil, kAgent, kBuilt, kHandoff,
               kChat},
         Roots{kRoot}, 2, 0},
        {"folder refused", true, true, true, [&](Self& t) { t.pick(missing(t)); },
         Lines{"[PlannerAgent] rootURL changed → rebuild: old=<root> new=", "[PlannerAgent] rebuilt: tools=0",
               kChatNil},
         Roots{std::nullopt}, 0, 0},
        {"root lost without a key", false, true, true, [&](Self& t) { t.pick(missing(t)); }, Lines{},
         Roots{std::nullopt}, 0, 0},
        {"settings saved", false, true, true,
         [](Self& t) {
             LLMConfigurationStore::Draft draft;
             draft.apiKey = "sk-test-0123456789abcdef";
             t.save([&] { return t.store.saveAndApply(draft); });
         },
         Lines{kAgent, kBuilt, kHandoff, kChat}, Roots{}, 0, 1},
        {"thinking switched", true, true, true,
         [](Self& t) {
             const DeepSeekThinkingSettings off{false, DeepSeekThinkingEffort::max};
             t.save([&] { return t.store.saveDeepSeekThinking(off); });
         },
         Lines{kAgent, kRunner, kHandoff, kChat}, Roots{}, 0, 1},
        {"a settings notification without a provider", true, true, true,
         [](Self& t) {
             t.center.post({"llmConfigDidChange", std::string("deepseek"), {}});
             t.settle();
         },
         Lines{}, Roots{}, 0, 0},
        {"panel shown", true, true, true, showPanel, Lines{kAgent, kSkip, kHandoff, kChat}, Roots{}, 0, 0},
        {"settings shown", true, true, true,
         [](Self& t) {
             t.session.settingsShown();
             t.settle();
         },
         Lines{kAgent, kSkip, kHandoff, kChat}, Roots{}, 0, 0},
        {"panel shown without a key", false, true, true, showPanel, Lines{}, Roots{}, 0, 0},
        {"a chat message", true, true, true,
         [](Self& t) {
             t.services.client->enqueue(FakeLLMClient::text("好"));
             auto steps = t.services.planner.run("今天做什么？", PlannerAgent::RunKind::chat);
             ASSERT_TRUE(pumpUntil([&] {
                 while (steps.next(std::chrono::milliseconds(0))) {
                 }
                 return steps.ended();
             }));
         },
         Lines{}, Roots{}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        World t;
        if (row.key) t.storeAPIKey();
        if (row.root) t.choose(t.workspace);
        if (row.started) t.startUp();
        const std::size_t logged = t.capture.records().size();
        const std::size_t heard = t.graph.rootChanges().size();
        const std::size_t indexed = t.indexed();
        const std::size_t lookups = t.secrets.lookupCount();

        row.trigger(t);

        EXPECT_EQ(t.told(logged), row.told);
        const auto changes = t.graph.rootChanges();
        Roots expected;
        for (const auto& root : row.heard) expected.push_back(root ? std::optional(t.workspace) : std::nullopt);
        EXPECT_EQ(Roots(changes.begin() + static_cast<std::ptrdiff_t>(heard), changes.end()), expected);
        EXPECT_EQ(t.secrets.lookupCount() - lookups, row.lookups) << "keyring lookups";
        EXPECT_EQ(t.indexed() - indexed, row.indexed) << "file index rebuilds";
    }
}

}  // namespace
