/*
 * Drives KnowledgeGraphIndexer through a fixture of manual fakes (clock, main-thread executor,
 * single-shot timer, defaults store and notification center) over a temporary workspace folder, so
 * each test decides exactly when time passes and when queued main-thread work runs. A test adds
 * documents, calls request() to schedule indexing, then calls settle() to pump the main thread
 * until the run stops. It then reads the resulting SQLite database with rows(), the
 * knowledge-graph log lines with messages(), and the indexer's notifications with reports().
 * Throttling is checked by advancing both the clock, against which the last-run stamp in defaults
 * is compared, and the timer, which wakes a deferred request.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <thread>

#include "app/agent/tools/PimoMacToolAssembly.h"
#include "app/knowledge/KnowledgeGraphIndexer.h"
#include "app/knowledge/KnowledgeGraphPassDocument.h"
#include "app/knowledge/KnowledgeGraphServices.h"
#include "app/knowledge/KnowledgeGraphTool.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "app/workspace/DocumentCache.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/FileSystemEngine.h"
#include "app/workspace/KnowledgeGraphEntryPoints.h"
#include "platform/LocalCloudStatusProvider.h"
#include "tests/app/knowledge/KnowledgeGraphWorkspace.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/base/ManualClock.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"
#include "tests/support/platform/ManualSingleShotTimer.h"

using namespace pimo;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

namespace {

constexpr double kStart = 762512400.0;  // 2025-03-01T09:00:00Z

// The first progress report of every run in these tests, in the form reports() builds: 0 pending,
// running, in the localTopology phase, with a message.
const std::string kStartReport = "pimoKnowledgeGraphEnrichmentProgress:0/running/localTopology/正在构建拓扑图谱…";

class KnowledgeGraphIndexerTest : public ::testing::Test {
protected:
    // Observers are registered for both names the indexer posts. Each one records the notification
    // in posted and fails the test if it arrives on any thread but the one running the test.
    void SetUp() override {
        for (const char* name : {"pimoKnowledgeGraphDidUpdate", "pimoKnowledgeGraphEnrichmentProgress"}) {
            subscriptions.push_back(notifications.addObserver(name, [this](const platform::Notification& posted) {
                EXPECT_EQ(std::this_thread::get_id(), testThread) << posted.name << " is posted on the main thread";
                this->posted.push_back(posted);
            }));
        }
        // The last service is called on every check, so a test can set llmConfigured before
        // requesting a run and the run sees the new value.
        indexer = std::make_unique<KnowledgeGraphIndexer>(KnowledgeGraphIndexer::Services{
            stores, defaults, clock, mainThread, timer, notifications, [this] { return llmConfigured; }});
    }
    // Destroys the indexer while the fixture members it was given references to are still alive.
    void TearDown() override { indexer.reset(); }

    // Schedules an unforced run for the fixture folder; a forced one passes true instead.
    void request(std::shared_ptr<const DocumentList> documents) {
        indexer->scheduleIndexing(std::move(documents), folder.path(), false);
    }
    // Takes the workspace's document list as it is at the call, so a document added later is seen
    // only by a later request.
    void request() { request(workspace.documents()); }
    // Pumps the main thread until no run is going.
    void settle() {
        // Fails the test if a run is still going after 20 s. runPending then does any work queued
        // as the run finished, such as its last notifications, before the checks.
        ASSERT_TRUE(mainThread.runUntil([this] { return !indexer->isRunningLocal(); }, 20s));
        mainThread.runPending();
    }
    // Returns every knowledge-graph log message containing part, in log order; an empty part
    // matches them all.
    Strings messages(const std::string& part) const {
        Strings found;
        for (const auto& record : logs.records()) {
            if (record.category == "knowledge-graph" && record.message.find(part) != std::string::npos) {
                found.push_back(record.message);
            }
        }
        return found;
    }
    // Counts only completion lines, so skipped, cancelled and failed runs add nothing.
    std::size_t runs() const { return messages("[KG] 本地索引完成").size(); }
    // Opens the workspace's database file on a separate connection and reads each row's column v
    // as text, with NULL read as the string "NULL". Sorting makes comparisons independent of the
    // query's row order, so every query names its single output column v.
    Strings rows(const std::string& sql) {
        SQLiteConnection connection(KnowledgeGraphStore::databaseFile(folder.path()));
        Strings values;
        for (const auto& row : connection.fetchAll(sql)) values.push_back(row.text("v").value_or("NULL"));
        std::sort(values.begin(), values.end());
        return values;
    }
    // "name:pending/running/phase" for progress reports, followed by "/message" when the report
    // has one, and "name" for the update notification.
    Strings reports() const {
        Strings lines;
        for (const auto& notification : posted) {
            std::string line = notification.name;
            if (notification.userInfo.count("phase")) {
                // Each userInfo value is read with the type the indexer stores, and any other type
                // would make any_cast throw. For example, pending 6, running false and phase
                // documentBatch give "pimoKnowledgeGraphEnrichmentProgress:6/idle/documentBatch".
                line += ":" + std::to_string(std::any_cast<int>(notification.userInfo.at("pending"))) + "/" +
                        (std::any_cast<bool>(notification.userInfo.at("running")) ? "running" : "idle") + "/" +
                        std::any_cast<std::string>(notification.userInfo.at("phase"));
            }
            if (const auto message = notification.userInfo.find("message"); message != notification.userInfo.end()) {
                line += "/" + std::any_cast<std::string>(message->second);
            }
            lines.push_back(line);
        }
        return lines;
    }

    // folder is declared before workspace, so the directory exists when workspace is built on its
    // path.
    pimo::testing::TemporaryDirectory folder;
    pimo::testing::KnowledgeGraphWorkspace workspace{folder.path()};
    // The clock is moved with advance() in seconds, separately from the timer.
    corvane::ManualClock clock{corvane::Date{kStart}};
    platform::DefaultsStore defaults;
    platform::ManualMainThreadExecutor mainThread;
    platform::ManualSingleShotTimer timer;
    platform::NotificationCenter notifications;
    // Caches a store per root; tests compare what storeForRoot returns before and after a root
    // change.
    KnowledgeGraphStoreManager stores{clock};
    bool llmConfigured = true;
    LogCapture logs;
    const std::thread::id testThread = std::this_thread::get_id();  // the test's main thread
    std::vector<platform::Notification> posted;
    // Holds what addObserver returned for the fixture's whole lifetime.
    std::vector<platform::Subscription> subscriptions;
    std::unique_ptr<KnowledgeGraphIndexer> indexer;
};

TEST_F(KnowledgeGraphIndexerTest, OnePassWritesTheWholeGraphOfTheWorkspace) {
    workspace.addFixture();
    request();
    settle();

    // Keywords: 8 documents, 8 folders (the root named 工作区 and keyed "folder:"), 3 concepts and 1
    // domain, giving the 20 in the log line below. Document keys are lowercased relative paths.
    EXPECT_EQ(rows("SELECT kind || '|' || canonical_name || '|' || normalized_key AS v FROM keywords"),
              (Strings{"concept|Graph Theory|graphtheory",
                       "concept|RAG|rag",
                       "concept|机器学习|机器学习",
                       "document|A Note|doc:notes/a.md",
                       "document|B|doc:x/y/b.md",
                       "document|Diagram|doc:docs/diagram.md",
                       "document|Dup One|doc:one/dup.md",
                       "document|Dup Two|doc:two/dup.md",
                       "document|Home|doc:home.md",
                       "document|Project Plan|doc:plans/project plan.md",
                       "document|Upper|doc:upper.md",
                       "domain|AI|ai",
                       "folder|docs|folder:docs",
                       "folder|notes|folder:notes",
                       "folder|one|folder:one",
                       "folder|plans|folder:plans",
                       "folder|two|folder:two",
                       "folder|x|folder:x",
                       "folder|y|folder:x/y",
                       "folder|工作区|folder:"}));
    // The 20 relations are 8 documents part_of their folder, 7 non-root folders part_of their
    // parent, and 5 references. A reference's note keeps the link text as written, such as home,
    // Home or notes/a.md.
    EXPECT_EQ(rows("SELECT f.canonical_name || '>' || t.canonical_name || '|' || r.relation_type || '|' || r.note AS v "
                   "FROM keyword_relations r JOIN keywords f ON f.id = r.from_id JOIN keywords t ON t.id = r.to_id"),
              (Strings{"A Note>Home|references|home",   "A Note>notes|part_of|目录归属",
                       "B>Home|references|Home",        "B>y|part_of|目录归属",
                       "Diagram>docs|part_of|目录归属", "Dup One>one|part_of|目录归属",
                       "Dup Two>two|part_of|目录归属",  "Home>A Note|references|notes/a.md",
                       "Home>B|references|x/y/b.md",    "Home>Project Plan|references|Project Plan",
                       "Home>工作区|part_of|目录归属",  "Project Plan>plans|part_of|目录归属",
                       "Upper>工作区|part_of|目录归属", "docs>工作区|part_of|子目录",
                       "notes>工作区|part_of|子目录",   "one>工作区|part_of|子目录",
                       "plans>工作区|part_of|子目录",   "two>工作区|part_of|子目录",
                       "x>工作区|part_of|子目录",       "y>x|part_of|子目录"}));
    // Agent links exist only for Home.md and notes/a.md, and a NULL excerpt shows as "-". doc_path
    // keeps the case of Home.md even though its keyword key is lowercased.
    EXPECT_EQ(rows("SELECT dk.doc_path || '|' || k.canonical_name || '|' || dk.source || '|' || dk.weight || '|' || "
                   "ifnull(dk.excerpt, '-') AS v FROM document_keywords dk JOIN keywords k ON k.id = dk.keyword_id "
                   "WHERE dk.source != 'directory'"),
              (Strings{"Home.md|AI|agent|2.5|-", "Home.md|RAG|agent|4.0|首页摘要", "Home.md|机器学习|agent|3.7|-",
                       "notes/a.md|Graph Theory|agent|4.0|-"}));
    // One directory link of weight 3 for each of the 8 documents.
    EXPECT_EQ(rows("SELECT COUNT(*) || '' AS v FROM document_keywords WHERE source = 'directory' AND weight = 3"),
              Strings{"8"});
    // The checks below rely on prepare listing Home.md, notes/a.md and x/y/b.md first. Their
    // signatures are what index_state and documents store as content_hash.
    const auto documents = KnowledgeGraphPassDocument::prepare(*workspace.documents(), folder.path());
    // index_state rows exist only for the two documents with agent concepts, at llm_version 2.
    EXPECT_EQ(rows("SELECT doc_path || '|' || content_hash || '|' || llm_version AS v FROM index_state"),
              (Strings{"Home.md|" + documents[0].signature + "|2", "notes/a.md|" + documents[1].signature + "|2"}));
    EXPECT_EQ(rows("SELECT relative_path || '|' || title || '|' || content_hash AS v FROM documents WHERE "
                   "relative_path = 'x/y/b.md'"),
              Strings{"x/y/b.md|B|" + documents[2].signature});

    // The 6 pending here and in the last report match the 8 documents less the 2 with index_state
    // rows.
    EXPECT_EQ(messages("[KG]"), Strings{"[KG] 本地索引完成 docs=8 keywords=20 relations=20 dbDocs=8 LLM 待增强 6 篇"});
    EXPECT_EQ(reports(), (Strings{kStartReport, "pimoKnowledgeGraphDidUpdate",
                                  "pimoKnowledgeGraphEnrichmentProgress:6/idle/documentBatch"}));
    // The clock never moved, so the stamp equals now.
    EXPECT_EQ(defaults.dateValue(KnowledgeGraphIndexer::kLastRunKey), clock.now());
}

TEST_F(KnowledgeGraphIndexerTest, FinishedLineSaysWhenTheLLMIsOff) {
    llmConfigured = false;
    workspace.add("a.md", "---\ntitle: A\n---\n");
    request();
    settle();
    // With the LLM check false, the line's tail switches from a pending count to the disabled
    // wording. One document and the root folder give keywords=2, and its part_of link gives
    // relations=1.
    EXPECT_EQ(messages("[KG]"), Strings{"[KG] 本地索引完成 docs=1 keywords=2 relations=1 dbDocs=1 LLM 已禁用"});
}

TEST_F(KnowledgeGraphIndexerTest, RebuildsInQuickSuccessionGiveOneRunAndTheLastWaitsForTheWindow) {
    workspace.add("a.md", "---\ntitle: A\n---\n");
    // Three requests come before any pumping. Only one run happens and it writes a.md alone,
    // exactly one skip line is logged, and b.md, added before the third request, is not written by
    // this run.
    request();
    request();
    workspace.add("b.md", "---\ntitle: B\n---\n");
    request();
    settle();
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(messages("跳过"), Strings{"[KG] 本地索引跳过：距上次完成不足 120s"});
    EXPECT_EQ(rows("SELECT relative_path AS v FROM documents"), Strings{"a.md"});

    // The last list was kept; it runs when the window has passed.
    clock.advance(120);
    // Both fakes move: the clock so the throttle check passes, and the timer so the deferred
    // request fires.
    timer.advance(120s);
    settle();
    EXPECT_EQ(runs(), 2u);
    EXPECT_EQ(rows("SELECT relative_path AS v FROM documents"), (Strings{"a.md", "b.md"}));
    // The timer does not stay armed once the kept request has run.
    EXPECT_FALSE(timer.isActive());
}

// A request dropped 80 s into the window runs once the other 40 s have passed, not a whole window
// after it came.
TEST_F(KnowledgeGraphIndexerTest, ARequestDroppedPartwayRunsWhenTheRestOfTheWindowEnds) {
    workspace.add("a.md", "---\ntitle: A\n---\n");
    request();
    settle();
    // Timeline: the run finishes at 0 s, and the request at 80 s is skipped and falls due at 120
    // s.
    clock.advance(80);
    workspace.add("b.md", "---\ntitle: B\n---\n");
    request();
    settle();
    ASSERT_EQ(runs(), 1u);

    // At 119 s nothing has run yet.
    clock.advance(39);
    timer.advance(39s);
    settle();
    EXPECT_EQ(runs(), 1u) << "the window has not passed yet";
    // The last second brings the total to 120 s, and the second run writes b.md.
    clock.advance(1);
    timer.advance(1s);
    settle();
    EXPECT_EQ(runs(), 2u);
    EXPECT_EQ(rows("SELECT relative_path AS v FROM documents"), (Strings{"a.md", "b.md"}));
}

TEST_F(KnowledgeGraphIndexerTest, ThrottledFor120SecondsAfterACompletedRun) {
    workspace.add("a.md", "---\ntitle: A\n---\n");
    request();
    settle();
    // At 60 s the request falls inside the window and is skipped.
    clock.advance(60);
    request();
    settle();
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(messages("跳过").size(), 1u);
    // At 120.5 s the window has passed and the request runs.
    clock.advance(60.5);
    request();
    settle();
    EXPECT_EQ(runs(), 2u);
    // A stamp in the future counts as recent too.
    defaults.set(KnowledgeGraphIndexer::kLastRunKey, clock.now().addingSeconds(3600));
    request();
    settle();
    EXPECT_EQ(runs(), 2u);
}

// Nothing in the application forces a run; a forced request cancels the run under way (before
// its next concept step) and runs after it, also inside the waiting window.
TEST_F(KnowledgeGraphIndexerTest, ForcedRequestRunsAfterTheRunItCancels) {
    workspace.add("a.md", "---\ntitle: A\nkg_concepts: [RAG]\n---\n");
    request();
    indexer->scheduleIndexing(workspace.documents(), folder.path(), true);
    settle();
    // Whether the first run finishes before the forced request arrives depends on timing. So the
    // test only asks for two outcome lines, completed or cancelled, with at least one completion.
    EXPECT_EQ(runs() + messages("[KG] 本地索引已取消").size(), 2u);
    EXPECT_GE(runs(), 1u);
    // A second forced request right away, inside the 120 s window, is not skipped.
    indexer->scheduleIndexing(workspace.documents(), folder.path(), true);
    settle();
    EXPECT_TRUE(messages("跳过").empty());
    EXPECT_GE(runs(), 2u);
}

TEST_F(KnowledgeGraphIndexerTest, FailedRunLeavesNoStampSoTheNextRunsAtOnce) {
    workspace.add("a.md", "---\ntitle: A\n---\n");
    // A regular file at .planner blocks the folder the database lives in, so the run fails.
    pimo::testing::writeFile(folder.path() / ".planner", "a file where the folder belongs");
    request();
    settle();
    // The failure is the only knowledge-graph line; no completion line is logged.
    EXPECT_EQ(messages("[KG]").size(), 1u);
    EXPECT_NE(messages("[KG] 本地索引失败: “.planner”的路径中有一项不是文件夹。").size(), 0u);
    EXPECT_EQ(reports().back(), "pimoKnowledgeGraphEnrichmentProgress:0/idle/localTopology");
    EXPECT_FALSE(defaults.dateValue(KnowledgeGraphIndexer::kLastRunKey));

    std::filesystem::remove(folder.path() / ".planner");
    // The clock is not advanced, so this request runs at once only because the failed run left no
    // stamp.
    request();
    settle();
    EXPECT_EQ(runs(), 1u);
}

// Counting the graph is the last thing a run does: when that fails, the graph written before it
// is stamped and announced, and its finish reported, before the failure.
TEST_F(KnowledgeGraphIndexerTest, ACountThatFailsComesAfterTheFinishReport) {
    // The run reads the clock off the main thread once, for its stamp; then the relations' table
    // goes, so that counting it fails.
    class DroppingClock final : public corvane::Clock {
    public:
        // The fixture clock is held by reference, so the indexer reads the same time the fixture
        // clock shows.
        DroppingClock(const corvane::Clock& clock, std::thread::id mainThread, std::filesystem::path database)
            : clock_(clock), mainThread_(mainThread), database_(std::move(database)) {}
        corvane::Date now() const override {
            // Every read off the test thread drops keyword_relations before returning the wrapped
            // time.
            if (std::this_thread::get_id() != mainThread_) {
                SQLiteConnection(database_).execute("DROP TABLE keyword_relations");
            }
            return clock_.now();
        }

    private:
        const corvane::Clock& clock_;
        const std::thread::id mainThread_;
        const std::filesystem::path database_;
    };
    const DroppingClock dropping(clock, testThread, KnowledgeGraphStore::databaseFile(folder.path()));
    // The fixture's indexer is replaced by one reading the dropping clock.
    indexer = std::make_unique<KnowledgeGraphIndexer>(KnowledgeGraphIndexer::Services{
        stores, defaults, dropping, mainThread, timer, notifications, [this] { return llmConfigured; }});
    workspace.add("a.md", "---\ntitle: A\n---\n");
    request();
    settle();

    // The update notification and the documentBatch report with 1 pending come first, and a final
    // idle localTopology report follows.
    EXPECT_EQ(reports(), (Strings{kStartReport, "pimoKnowledgeGraphDidUpdate",
                                  "pimoKnowledgeGraphEnrichmentProgress:1/idle/documentBatch",
                                  "pimoKnowledgeGraphEnrichmentProgress:0/idle/localTopology"}));
    // The graph written before the count is stamped anyway.
    EXPECT_EQ(defaults.dateValue(KnowledgeGraphIndexer::kLastRunKey), clock.now());
    const Strings logged = messages("[KG]");
    // The failure line, which names the dropped table, is the only knowledge-graph line; there is
    // no completion line.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("[KG] 本地索引失败: ", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find("keyword_relations"), std::string::npos) << logged[0];
    indexer.reset();  // before the clock it reads
}

// A link on the way to the database turns the graph off for the workspace: every run is refused,
// said once in the log, and nothing is written; without the link the next run works again.
TEST_F(KnowledgeGraphIndexerTest, ALinkedDatabaseFolderIsRefusedAndLoggedOnce) {
    pimo::testing::TemporaryDirectory outside;
    workspace.add("a.md", "---\ntitle: A\n---\n");
    // .planner is a directory link to a folder outside the workspace.
    std::filesystem::create_directory_symlink(outside.path(), folder.path() / ".planner");
    // Three requests are made, but the refusal is logged only once.
    for (int run = 0; run < 3; ++run) {
        request();
        settle();
    }
    EXPECT_EQ(messages("[KG] 本地索引失败"), Strings{"[KG] 本地索引失败: “.planner”链接到工作区之外。"});
    // Nothing was created through the link.
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    EXPECT_EQ(runs(), 0u);

    std::filesystem::remove(folder.path() / ".planner");
    // This runs without advancing the clock, because refused runs leave no stamp.
    request();
    settle();
    EXPECT_EQ(runs(), 1u);
}

// The same for a link where SQLite keeps the database's write-ahead log: named like the others,
// not taken for a missing workspace.
TEST_F(KnowledgeGraphIndexerTest, ALinkedWriteAheadLogIsNamedAndLoggedOnce) {
    pimo::testing::TemporaryDirectory outside;
    workspace.add("a.md", "---\ntitle: A\n---\n");
    // Only the log file's path is a link, pointing at a name that does not exist in the outside
    // folder; the kg folder itself is a real directory.
    const auto log = folder.path() / ".planner" / "kg" / "knowledge.sqlite-wal";
    std::filesystem::create_directories(log.parent_path());
    std::filesystem::create_symlink(outside / "log", log);
    for (int run = 0; run < 3; ++run) {
        request();
        settle();
    }
    EXPECT_EQ(messages("[KG] 本地索引失败"), Strings{"[KG] 本地索引失败: “knowledge.sqlite-wal”链接到工作区之外。"});
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    // The tool, opening the same database, reports the same refusal text.
    KnowledgeGraphTool tool(folder.path(), clock);
    EXPECT_EQ(tool.execute({{"keyword", "x"}}, {}).content, "Error: “knowledge.sqlite-wal”链接到工作区之外。");

    std::filesystem::remove(log);
    request();
    settle();
    EXPECT_EQ(runs(), 1u);
}

// A database that turns out broken is kept aside; the tool says the graph is being rebuilt until
// a run has filled the new one. A run over no documents (the tree not loaded yet at start-up) fills
// nothing, so the tool still says so after it.
TEST_F(KnowledgeGraphIndexerTest, ABrokenDatabaseIsRebuiltByTheNextRun) {
    workspace.add("a.md", "---\ntitle: Alpha\n---\n");
    // The file holds 4096 bytes of 'x' where the database goes. The tool's first use finds it
    // broken, moves it aside and logs that once.
    pimo::testing::writeFile(KnowledgeGraphStore::databaseFile(folder.path()), std::string(4096, 'x'));
    KnowledgeGraphTool tool(folder.path(), clock);
    EXPECT_EQ(tool.execute({{"keyword", "alpha"}}, {}).content,
              std::string("Error: ") + KnowledgeGraphTool::kRebuilding);
    EXPECT_EQ(messages("已另存为 knowledge.sqlite.broken-").size(), 1u);

    // A run over an empty list completes but fills nothing.
    request(std::make_shared<const DocumentList>());
    settle();
    ASSERT_EQ(runs(), 1u);
    EXPECT_EQ(tool.execute({{"keyword", "alpha"}}, {}).content,
              std::string("Error: ") + KnowledgeGraphTool::kRebuilding);

    // No clock advance is needed, because a run over no documents leaves no stamp.
    request();
    settle();
    EXPECT_EQ(runs(), 2u);
    EXPECT_EQ(tool.execute({{"keyword", "alpha"}}, {}).content, "匹配关键词：\n- Alpha（文档，1 篇文档）");
    // The kept file's name ends with the clock's time at the move, which is still kStart.
    EXPECT_EQ(
        pimo::testing::readFile(folder.path() / ".planner" / "kg" / "knowledge.sqlite.broken-2025-03-01T09:00:00Z"),
        std::string(4096, 'x'));
}

TEST_F(KnowledgeGraphIndexerTest, StartUpListWithoutDocumentsDoesNotLockOutTheFullList) {
    workspace.addFixture();
    // The list arrives while the empty one is being indexed, and again after it.
    request(std::make_shared<const DocumentList>());
    // The full list is requested while the empty run is pending. It is not locked out, which gives
    // two completion lines, one of them with docs=0.
    request();
    settle();
    EXPECT_EQ(rows("SELECT COUNT(*) || '' AS v FROM documents"), Strings{"8"});
    EXPECT_EQ(messages("[KG] 本地索引完成 docs=").size(), 2u);
    EXPECT_EQ(messages("docs=0").size(), 1u);

    // On its own, a list without documents completes without starting the waiting window, and
    // says so as every completed run does.
    defaults.remove(KnowledgeGraphIndexer::kLastRunKey);
    posted.clear();
    request(std::make_shared<const DocumentList>());
    settle();
    EXPECT_EQ(messages("docs=0").size(), 2u);
    EXPECT_FALSE(defaults.dateValue(KnowledgeGraphIndexer::kLastRunKey));
    // The stamp stays absent, yet the run gives the same three reports as any completed run, with
    // 0 pending.
    EXPECT_EQ(reports(), (Strings{kStartReport, "pimoKnowledgeGraphDidUpdate",
                                  "pimoKnowledgeGraphEnrichmentProgress:0/idle/documentBatch"}));
}

TEST_F(KnowledgeGraphIndexerTest, LaterRunLeavesUnchangedDocumentsConceptLinksAlone) {
    workspace.add("a.md", "---\ntitle: A\nkg_concepts: [RAG]\n---\n");
    workspace.add("b.md", "---\ntitle: B\nkg_concepts: [LLM]\n---\n");
    request();
    settle();
    {
        SQLiteConnection connection(KnowledgeGraphStore::databaseFile(folder.path()));
        // Every agent link's weight is set to 9 directly in the database, to show which rows a
        // later run rewrites.
        connection.execute("UPDATE document_keywords SET weight = 9 WHERE source = 'agent'");
    }
    workspace.update("b.md", "---\ntitle: B\nkg_concepts: [LLM, Agents]\n---\n");
    // Advancing 121 s clears the 120 s window.
    clock.advance(121);
    request();
    settle();
    EXPECT_EQ(runs(), 2u);
    // a.md is unchanged, so its RAG link keeps weight 9. b.md changed, so its links are written
    // again: LLM at 4.0 and the new Agents at 3.7.
    EXPECT_EQ(rows("SELECT dk.doc_path || '|' || k.canonical_name || '|' || dk.weight AS v FROM document_keywords dk "
                   "JOIN keywords k ON k.id = dk.keyword_id WHERE dk.source = 'agent'"),
              (Strings{"a.md|RAG|9.0", "b.md|Agents|3.7", "b.md|LLM|4.0"}));
}

TEST_F(KnowledgeGraphIndexerTest, NoRootDoesNothingAndARootChangeWithoutRootDropsTheStore) {
    workspace.add("a.md", "---\ntitle: A\n---\n");
    // Without a root nothing is scheduled: no run starts, no main-thread work is queued and no log
    // line is written.
    indexer->scheduleIndexing(workspace.documents(), std::nullopt, false);
    EXPECT_FALSE(indexer->isRunningLocal());
    EXPECT_EQ(mainThread.runPending(), 0u);
    EXPECT_TRUE(messages("").empty());

    request();
    settle();
    // storeForRoot hands back the cached store for a root.
    const auto cached = stores.storeForRoot(folder.path());
    // The same root keeps the cached store. A change to no root drops it, so the next lookup
    // returns a different store.
    indexer->workspaceRootChanged(folder.path());
    EXPECT_EQ(stores.storeForRoot(folder.path()), cached);
    indexer->workspaceRootChanged(std::nullopt);
    EXPECT_NE(stores.storeForRoot(folder.path()), cached);
}

// The real start-up order: the file index is rebuilt on the tree loaded so far (nothing yet), and
// again when the tree has loaded; the graph ends up with every document.
TEST_F(KnowledgeGraphIndexerTest, WorkspaceStartUpEndsWithTheFullGraph) {
    workspace.addFixture();
    platform::LocalCloudStatusProvider cloud;
    platform::FileCoordinator coordinator;
    CoordinatedFileIO io{cloud, coordinator};
    DocumentCache cache;
    // FileIndexer forwards its rebuilds to the fixture's indexer, and the engine uses the
    // fixture's main thread.
    FileIndexer fileIndex{*indexer, clock};
    FileSystemEngine engine{fileIndex, io, cache, mainThread};

    // Captured before setRootURL, so the wait below ends once the engine's folder listing epoch
    // changes.
    const auto epoch = engine.folderListingEpoch();
    engine.setRootURL(folder.path());
    fileIndex.rebuild(engine, folder.path());
    ASSERT_TRUE(mainThread.runUntil([&] { return engine.folderListingEpoch() != epoch; }, 20s));
    // settle() then waits out the graph runs that the rebuilds requested.
    settle();
    EXPECT_EQ(rows("SELECT COUNT(*) || '' AS v FROM documents"), Strings{"8"});
    EXPECT_EQ(messages("[KG] 本地索引完成").back(),
              "[KG] 本地索引完成 docs=8 keywords=20 relations=20 dbDocs=8 LLM 待增强 6 篇");
}

// Installed, the indexer answers the workspace's entry points and the tool assembly builds the
// graph's tool, until the services are gone again.
TEST_F(KnowledgeGraphIndexerTest, ServicesInstallBehindTheEntryPointsAndTheToolAssembly) {
    // The fixture's indexer is dropped, so the only indexer here is the one KnowledgeGraphServices
    // creates.
    indexer.reset();
    workspace.add("a.md", "---\ntitle: A\nkg_concepts: [RAG]\n---\n");
    platform::LocalCloudStatusProvider cloud;
    platform::FileCoordinator coordinator;
    CoordinatedFileIO io{cloud, coordinator};
    KnowledgeGraphEntryPoints entryPoints;
    CloudSyncManager manager{defaults, io, mainThread, clock};
    CurrentDocumentTracker documents{notifications};
    FileIndexer fileIndex{entryPoints, clock};
    PimoMacToolAssembly assembly{manager, io, documents, fileIndex, mainThread, clock};
    PimoMacToolAssemblyContext context;
    context.workspaceRoot = folder.path();
    {
        // These services own their timer, unlike the fixture's indexer, and their LLM check always
        // answers true.
        KnowledgeGraphServices services({entryPoints, assembly, clock, defaults, mainThread, notifications,
                                         std::make_unique<platform::ManualSingleShotTimer>(), [] { return true; }});
        entryPoints.scheduleIndexing(workspace.documents(), folder.path(), false);
        // The run is already going before any main-thread work has been pumped.
        EXPECT_TRUE(services.indexer().isRunningLocal());
        ASSERT_TRUE(mainThread.runUntil([&] { return !services.indexer().isRunningLocal(); }, 20s));
        EXPECT_EQ(runs(), 1u);

        const auto tools = assembly.makeTools({"knowledge_graph"}, context, "test");
        ASSERT_EQ(tools.size(), 1u);
        EXPECT_EQ(tools[0]->name(), "knowledge_graph");
        EXPECT_EQ(tools[0]->execute({{"documents_for_keyword", "rag"}}, {}).content, "「RAG」关联文档：\n- A → `a.md`");
    }
    // Advancing 600 s clears the window, so throttling cannot explain what follows. With the
    // services gone, no work is queued and no run happens.
    clock.advance(600);
    entryPoints.scheduleIndexing(workspace.documents(), folder.path(), false);
    EXPECT_EQ(mainThread.runPending(), 0u);
    EXPECT_EQ(runs(), 1u);
}

}  // namespace
