/*
 * Tests how FileIndexer flattens a file-system tree into its documents, searches titles, bodies
 * and tags without regard to case, picks today's document by type, publishes a new list on every
 * rebuild and hands it to the knowledge graph. It also tests that readers on other threads never
 * see a half-built list, and that KnowledgeGraphEntryPoints forwards calls only while a graph is
 * installed. Fixture tests write files under the harness's root, then call load() so the engine
 * and indexer have run before anything is queried.
 */
#include "app/workspace/FileIndexer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "app/workspace/KnowledgeGraphEntryPoints.h"
#include "corvane/base/Text.h"
#include "tests/support/workspace/FixtureWorkspace.h"
#include "tests/support/workspace/WorkspaceHarness.h"

using namespace pimo;
using pimo::testing::writeFile;

namespace {

class FileIndexerTest : public ::testing::Test, protected pimo::testing::WorkspaceHarness {};

// Reduces documents to bare file names, so expectations check membership and order; a document
// found twice would appear twice.
std::vector<std::string> namesOf(const DocumentList& documents) {
    std::vector<std::string> names;
    for (const auto& document : documents) names.push_back(document->id.filename().string());
    return names;
}

// Only the path matters here: the body is empty and the status local.
PlannerDocument documentAt(const std::string& path) {
    return PlannerDocument::make(path, "", WorkspaceDownloadStatus::local);
}

// Depth first: deep.md, inside Sub, comes before own.md of Sub's parent. image.png is an auxiliary
// file, not a document, and the empty folder adds nothing.
TEST(FileIndexerFlattenTest, FollowsTheTreeDepthFirstAndSkipsOtherFiles) {
    const std::vector<FileSystemItem> tree{
        FolderItem{"/w/Folder",
                   "Folder",
                   {FolderItem{"/w/Folder/Sub", "Sub", {documentAt("/w/Folder/Sub/deep.md")}},
                    documentAt("/w/Folder/own.md"), WorkspaceAuxiliaryFile{"/w/Folder/image.png", "image.png"}},
                   WorkspaceDownloadStatus::local},
        FolderItem{"/w/Empty", "Empty", {}, WorkspaceDownloadStatus::local},
        documentAt("/w/top.md"),
    };
    EXPECT_EQ(namesOf(FileIndexer::flattenDocuments(tree)), (std::vector<std::string>{"deep.md", "own.md", "top.md"}));
}

TEST_F(FileIndexerTest, SearchMatchesTitleBodyOrATagInAnyCase) {
    pimo::testing::buildFixtureWorkspace(root, cloud);
    load();
    struct Case {
        const char* query;
        std::vector<std::string> found;
    };
    // Each query lists a document once, however many of its fields match; "@plan(" finds three
    // documents in tree order.
    const std::vector<Case> cases = {
        {"ALPHA NOTE", {"a.md"}},               // title, other case
        {"first body", {"a.md"}},               // body
        {"inbox", {"a.md"}},                    // one tag only, listed once
        {"FOCUS", {"2025-03-01 发布计划.md"}},  // a tag, other case
        {"发布", {"2025-03-01 发布计划.md"}},   // title, body and tag: still once
        {"@plan(", {"A.md", "B.md", "2025-03-01 发布计划.md"}},
        {"nowhere at all", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(namesOf(indexer.search(c.query)), c.found) << c.query;
    // Every text contains the empty string, so the empty query matches every document.
    EXPECT_EQ(indexer.search("").size(), indexer.allDocuments()->size()) << "the empty query lists everything";
    // A.md comes first because the fixture's Cycle folder sorts ahead of the rest of the tree.
    EXPECT_EQ(namesOf(indexer.search("")).front(), "A.md") << "in tree order";
}

TEST_F(FileIndexerTest, SearchLowersEveryScriptAsUnicodeDoes) {
    writeFile(root / "fullwidth.md", "---\ntitle: ＦＵＬＬ　ｗｉｄｔｈ\n---\n");
    writeFile(root / "kelvin.md", "500 \xE2\x84\xAA is hot\n");  // the Kelvin sign lowers to "k"
    writeFile(root / "greek.md", "---\ntags: [ΣΟΦΙΑ]\n---\n");
    writeFile(root / "chinese.md", "中文 ABC 正文\n");
    load();
    struct Case {
        const char* query;
        std::vector<std::string> found;
    };
    // Full-width letters lower to full-width lower case, so "ｆｕｌｌ" and "ＦＵＬＬ" both find
    // fullwidth.md. "ΑΒΓ" appears in no file and finds nothing.
    const std::vector<Case> cases = {
        {"ｆｕｌｌ", {"fullwidth.md"}}, {"ＦＵＬＬ", {"fullwidth.md"}}, {"500 k", {"kelvin.md"}},
        {"σοφια", {"greek.md"}},        {"中文 abc", {"chinese.md"}},   {"ΑΒΓ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(namesOf(indexer.search(c.query)), c.found) << c.query;
}

// Search folds the documents' case once, when they are made; it must find exactly what lowering
// every title, body and tag at each search finds, in every script.
TEST_F(FileIndexerTest, SearchFindsWhatLoweringEveryTextAtEachSearchFinds) {
    // Fragments chosen where lowering is not a plain ASCII shift: dotted capital I, the Kelvin
    // sign, sharp s, title-case digraphs, Greek final sigma, accents and full-width forms, mixed
    // with text that has no case.
    const std::vector<std::string> fragments = {
        "Plan the Sprint DEMO",
        "复盘上线过程中的问题",
        "Émile Zola à Paris",
        "ΣΟΦΙΑ ΟΔΟΣ",
        "İstanbul",
        "500 \xE2\x84\xAA",
        "STRASSE Straße",
        "ǅungla ǄUNGLA",
        "ＦＵＬＬ ｗｉｄｔｈ",
        "NOTE-42",
        "会议纪要 Q3 Budget",
        "Ünïcödé MIXED case",
        "@priority(3)",
        "ß",
        "ΆΈΉ όλα",
        "\u3400\u4DC0\u9FA5 \uA000 \uA640\uA641",  // around the Chinese characters: the last two have case
    };
    // A fixed seed makes every run write the same 120 files, so a failing query can be reproduced.
    std::mt19937 random(19);
    const auto pick = [&] { return fragments[random() % fragments.size()]; };
    for (int i = 0; i < 120; ++i) {
        std::string text = "---\ntitle: " + pick() + "\ntags: [" + pick() + ", " + pick() + "]\n---\n";
        for (int line = 0; line < 4; ++line) text += pick() + " " + pick() + "\n";
        // Three files in four get front matter with a title, two tags and four body lines; the
        // rest are a single fragment with no front matter.
        writeFile(root / ("note-" + std::to_string(i) + ".md"), random() % 4 ? text : pick() + "\n");
    }
    load();
    const std::vector<std::string> queries = {
        "plan the", "SPRINT demo", "复盘",     "émile",        "ÉMILE",      "σοφια",   "οδος",   "οδοσ",
        "ΟΔΟΣ",     "i̇stanbul",    "istanbul", "İSTANBUL",     "500 k",      "k",       "straße", "strasse",
        "ß",        "ǆungla",      "ǅ",        "ｆｕｌｌ",     "ＷＩＤＴＨ", "note-42", "q3 bud", "@priority(",
        "ünïcödé",  "όλα",         "άέή",      "nowhere",      "a",          "É",       "Ü",      "ΣΟΦΙΑ ΟΔΟΣ\n",
        "\n",       "\uA641",      "\uA640",   "\u4DC0\u9FA5",
    };
    const DocumentList& documents = *indexer.allDocuments();
    ASSERT_EQ(documents.size(), 120u);
    for (const std::string& query : queries) {
        // The reference result: the query is lowered once and every field is lowered again on each
        // search, with no prepared form involved.
        const std::string lowered = corvane::text::lowercased(query);
        const auto contains = [&](const std::string& value) {
            return corvane::text::contains(corvane::text::lowercased(value), lowered);
        };
        DocumentList expected;
        for (const SharedDocument& document : documents) {
            const bool found = contains(document->title) || contains(document->body) ||
                               std::any_of(document->tags.begin(), document->tags.end(), contains);
            if (found) expected.push_back(document);
            // A default-constructed DocumentSearchForm has no prepared text, yet given the lowered
            // query it must decide exactly as the reference does.
            EXPECT_EQ(DocumentSearchForm().matches(document->title, document->body, document->tags, lowered), found)
                << "an unprepared form: " << query;
        }
        // The indexer must return the same documents as the reference, in the same order.
        EXPECT_EQ(namesOf(indexer.search(query)), namesOf(expected)) << query;
    }
}

// The cases look for 2025-03-01; files dated on another day are never chosen. The order they show
// is: plan, then task-list, then daily, then project-plan. Other types never qualify. The date may
// sit anywhere in the name, the .md extension may be upper case, and among equal candidates the
// earlier one in tree order wins.
TEST_F(FileIndexerTest, TodayDocumentPrefersPlansThenTaskListsThenDailyNotes) {
    struct File {
        const char* path;
        const char* type;
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        std::optional<std::string> chosen;
    };
    const std::vector<Case> cases = {
        {"plan over daily",
         {{"Daily/2025/03/2025-03-01.md", "daily"}, {"Plans/2025-03-01 plan.md", "plan"}},
         "Plans/2025-03-01 plan.md"},
        {"task list over daily and project plan",
         {{"2025-03-01.md", "daily"}, {"p 2025-03-01.md", "project-plan"}, {"t 2025-03-01.md", "task-list"}},
         "t 2025-03-01.md"},
        {"daily over project plan",
         {{"a 2025-03-01.md", "project-plan"}, {"b 2025-03-01.md", "daily"}},
         "b 2025-03-01.md"},
        {"project plan last", {{"x2025-03-01y.md", "project-plan"}}, "x2025-03-01y.md"},
        {"capital extension", {{"2025-03-01.MD", "plan"}}, "2025-03-01.MD"},
        {"earlier in tree order wins", {{"b/2025-03-01.md", "plan"}, {"a/2025-03-01.md", "plan"}}, "a/2025-03-01.md"},
        {"other types never",
         {{"n 2025-03-01.md", "note"},
          {"r 2025-03-01.md", "review"},
          {"f 2025-03-01.md", "reference"},
          {"h 2025-03-01.md", "handoff"},
          {"u 2025-03-01.md", "unknown"},
          {"v 2025-03-01.md", "nonsense"}},
         std::nullopt},
        {"another day", {{"2025-03-02.md", "plan"}, {"2025-02-28.md", "daily"}}, std::nullopt},
        {"not Markdown", {{"2025-03-01.md.bak", "plan"}, {"2025-03-01.markdown", "plan"}}, std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case gets its own folder under dir, so files from earlier cases cannot be chosen.
        const auto folder = dir / ("case" + std::to_string(index++));
        for (const auto& file : c.files)
            writeFile(folder / file.path, std::string("---\ntype: ") + file.type + "\n---\n");
        std::filesystem::create_directories(folder);
        load(folder);
        const auto chosen = indexer.todayDocument();
        // Compares full paths: the expected name is joined onto the case's folder.
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt,
                  c.chosen ? std::optional(folder / *c.chosen) : std::nullopt)
            << c.name;
    }
}

TEST_F(FileIndexerTest, EveryRebuildPublishesAndHandsTheListToTheKnowledgeGraph) {
    pimo::testing::buildFixtureWorkspace(root, cloud);
    // The spy is attached before the first load so that it counts both publishes.
    QSignalSpy published(&indexer, &FileIndexer::allDocumentsChanged);
    load();
    const auto first = indexer.allDocuments();
    indexer.rebuild(engine, root);  // the same tree again
    EXPECT_EQ(published.count(), 2) << "an unchanged list is published all the same";
    // Compares shared pointers: each rebuild allocates a new list, even when the tree has not
    // changed.
    EXPECT_NE(indexer.allDocuments(), first) << "each rebuild is a new list";

    const auto calls = graph.indexings();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.root, root);
        EXPECT_FALSE(call.force);
        EXPECT_EQ(namesOf(*call.documents), namesOf(*first));
    }
    // Pointer equality: the graph receives the very list that was published, not a copy.
    EXPECT_EQ(calls[1].documents, indexer.allDocuments()) << "the graph gets the published list itself";
}

TEST_F(FileIndexerTest, ReadersOnOtherThreadsAlwaysSeeAWholeList) {
    for (int i = 0; i < 50; ++i) writeFile(root / ("n" + std::to_string(i) + ".md"), "note\n");
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            const auto size = indexer.allDocuments()->size();
            const auto found = indexer.search("note").size();
            // Zero is allowed for reads made before the first load. Any count other than 0 or 50
            // means the reader saw a list while it was being built.
            if ((size != 0 && size != 50) || (found != 0 && found != 50)) ++torn;
        }
    });
    for (int i = 0; i < 5; ++i) load();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

// Calls made before install and after install(nullptr) are dropped. Only the forced indexing and
// the nullopt root change reach the recording graph.
TEST(KnowledgeGraphEntryPointsTest, EntryPointsForwardToTheInstalledGraph) {
    auto recording = std::make_shared<pimo::testing::RecordingKnowledgeGraph>();
    auto documents = std::make_shared<const DocumentList>(
        DocumentList{std::make_shared<const PlannerDocument>(documentAt("/w/a.md"))});
    KnowledgeGraphEntryPoints entryPoints;
    entryPoints.scheduleIndexing(documents, "/w", false);  // nothing installed yet

    entryPoints.install(recording);
    entryPoints.scheduleIndexing(documents, "/w", true);
    entryPoints.workspaceRootChanged(std::nullopt);
    entryPoints.install(nullptr);
    // Made after install(nullptr), so "/v" must not be recorded.
    entryPoints.workspaceRootChanged("/v");

    ASSERT_EQ(recording->indexings().size(), 1u);
    EXPECT_EQ(recording->indexings()[0].documents, documents);
    EXPECT_TRUE(recording->indexings()[0].force);
    EXPECT_EQ(recording->rootChanges(), std::vector<std::optional<std::filesystem::path>>{std::nullopt});
}

}  // namespace
