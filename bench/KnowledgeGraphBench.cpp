// One full knowledge-graph pass (local layer and concept layer) over generated workspaces of 1,000,
// 10,000 and 50,000 notes, against a floor measured in the same run: read every file, then insert as
// many document, keyword, link and relation rows as the pass writes, with prepared statements in one
// transaction. Also times a second pass over the unchanged 10,000-note workspace and one after 1% of
// its notes changed, against the first pass, and the knowledge_graph tool's queries on that graph.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "app/knowledge/KnowledgeGraphConceptLayer.h"
#include "app/knowledge/KnowledgeGraphLocalTopology.h"
#include "app/knowledge/KnowledgeGraphSchema.h"
#include "app/knowledge/KnowledgeGraphTool.h"
#include "app/knowledge/sqlite/SQLiteMigrator.h"
#include "bench/support/RecordingReporter.h"

namespace {

using namespace pimo;

// files and texts run parallel to documents: index i is the same note in all three.
struct Workspace {
    std::filesystem::path root;
    std::shared_ptr<const DocumentList> documents;
    std::vector<std::filesystem::path> files;
    std::vector<std::string> texts;
    // What one full pass writes, for the floor to write as much.
    std::int64_t documentRows = 0, keywordRows = 0, linkRows = 0, relationRows = 0;
};

std::filesystem::path benchFolder;
// Keyed by note count. The benchmarks look a workspace up with at(), so each Arg must be one of
// the counts main generates.
std::map<std::size_t, Workspace> workspaces;
corvane::SystemClock wallClock;

// Spreads notes over 7 areas and 31 project folders. For example, index 40 gives
// area-5/project-9/note-40.md, since 40 % 7 = 5 and 40 % 31 = 9.
std::string notePath(std::size_t index) {
    return "area-" + std::to_string(index % 7) + "/project-" + std::to_string(index % 31) + "/note-" +
           std::to_string(index) + ".md";
}

// A note: front matter (kg_* keys on every third), two paragraphs, and a wiki link, a plan tag and
// a Markdown link to other notes, plus an external link.
std::string noteText(std::size_t index, std::size_t count, std::mt19937& random) {
    // Link targets are drawn from every index, so each points at an existing note, sometimes the
    // note itself.
    std::uniform_int_distribution<std::size_t> other(0, count - 1);
    std::string text = "---\ntitle: Note " + std::to_string(index) + "\ntags: [tag" + std::to_string(index % 13) +
                       ", 项目]\nstatus: active\n";
    // Indices 0, 3, 6 and so on get the kg_ keys. Index 6 gets topic 6, 领域1, 概念6, Topic 6 and 主题6,
    // from 6 % 97, 6 % 5, 6 % 50, 6 % 71 and 6 % 23.
    if (index % 3 == 0) {
        text += "kg_summary: 关于主题 " + std::to_string(index % 97) + " 的笔记摘要\nkg_domain: 领域" +
                std::to_string(index % 5) + "\nkg_concepts: [概念" + std::to_string(index % 50) + ", Topic " +
                std::to_string(index % 71) + ", 主题" + std::to_string(index % 23) + "]\n";
    }
    text += "---\n# Note " + std::to_string(index) + "\n\n";
    text +=
        "今天整理了项目进度，记录下一步的计划和需要跟进的问题。The sprint review went well and the demo is ready.\n\n";
    // Three draws per note, in a fixed order: the wiki link, the plan tag and the Markdown link.
    text += "See [[note-" + std::to_string(other(random)) + "]] and @plan(" + notePath(other(random)) +
            "), also [details](" + notePath(other(random)) + ") and [site](https://example.com/" +
            std::to_string(index) + ").\n";
    // 1 + index % 9 stays within 1 to 9, so the literal 0 before it always gives a two-digit day.
    text += "- [ ] 跟进事项 @due(2025-03-0" + std::to_string(1 + index % 9) + ")\n- [x] 已完成事项\n";
    return text;
}

Workspace generate(std::size_t count) {
    Workspace workspace;
    workspace.root = benchFolder / ("ws-" + std::to_string(count));
    // A fixed seed with notes written in index order makes every run generate the same links.
    std::mt19937 random(2025);
    DocumentList documents;
    for (std::size_t i = 0; i < count; ++i) {
        const auto file = workspace.root / notePath(i);
        std::filesystem::create_directories(file.parent_path());
        const std::string text = noteText(i, count, random);
        std::ofstream(file, std::ios::binary) << text;
        // The document is made from the same text just written, so the in-memory list matches the
        // files on disk.
        documents.push_back(
            std::make_shared<const PlannerDocument>(PlannerDocument::make(file, text, WorkspaceDownloadStatus::local)));
        workspace.files.push_back(file);
        workspace.texts.push_back(text);
    }
    // Held as a const shared list, so copies of a Workspace share it. A benchmark can swap in
    // another version by replacing only this pointer.
    workspace.documents = std::make_shared<const DocumentList>(std::move(documents));
    return workspace;
}

void removeDatabase(const std::filesystem::path& root) {
    std::error_code ec;
    std::filesystem::remove_all(root / ".planner", ec);
}

// One full pass as a run makes it, less the hops to the main thread.
std::size_t fullPass(const Workspace& workspace, KnowledgeGraphStore& store) {
    const auto documents =
        KnowledgeGraphPassDocument::prepare(*workspace.documents, workspace.root, store.passRecord().files);
    KnowledgeGraphLocalTopology::build(documents, workspace.root, store);
    KnowledgeGraphConceptLayer::refreshConcepts(documents, store, {});
    return KnowledgeGraphConceptLayer::pendingConceptDocuments(documents, store).size();
}

// Plain open/read through a 64 KiB stack buffer, with no parsing. Files that fail to open are
// skipped, and the byte count is returned so that the reads are kept.
std::size_t readEveryFile(const Workspace& workspace) {
    std::size_t bytes = 0;
    char buffer[64 * 1024];
    for (const auto& file : workspace.files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes += static_cast<std::size_t>(n);
        ::close(fd);
    }
    return bytes;
}

// The floor: the same rows, with no look-ups, hashing, parsing or link resolution.
void insertRows(const Workspace& workspace, SQLiteDatabaseQueue& queue) {
    queue.write([&](SQLiteConnection& connection) {
        const std::string stamp = "2025-03-01T09:00:00Z";
        for (std::int64_t i = 0; i < workspace.keywordRows; ++i) {
            connection.execute(
                "INSERT INTO keywords (canonical_name, normalized_key, kind, definition, updated_at) VALUES (?, ?, ?, "
                "?, ?)",
                {"keyword " + std::to_string(i), "key" + std::to_string(i), std::string("document"), nullptr, stamp});
            connection.execute("INSERT INTO keyword_aliases (keyword_id, alias) VALUES (?, ?)",
                               {connection.lastInsertRowId(), "keyword " + std::to_string(i)});
        }
        for (std::int64_t i = 0; i < workspace.documentRows; ++i) {
            connection.execute(
                "INSERT INTO documents (relative_path, title, content_hash, indexed_at) VALUES (?, ?, ?, ?)",
                {"doc-" + std::to_string(i) + ".md", "Note " + std::to_string(i), std::string(64, 'a'), stamp});
        }
        for (std::int64_t i = 0; i < workspace.linkRows; ++i) {
            connection.execute(
                "INSERT INTO document_keywords (doc_path, keyword_id, source, weight, excerpt) VALUES (?, ?, ?, ?, ?)",
                {"doc-" + std::to_string(i % workspace.documentRows) + ".md", i % workspace.keywordRows + 1,
                 "source" + std::to_string(i / workspace.documentRows), 3.0, nullptr});
        }
        for (std::int64_t i = 0; i < workspace.relationRows; ++i) {
            connection.execute(
                "INSERT INTO keyword_relations (from_id, to_id, relation_type, source, confidence, note) VALUES (?, ?, "
                "?, "
                "?, ?, ?)",
                {i % workspace.keywordRows + 1, (i * 7 + 3) % workspace.keywordRows + 1, std::string("references"),
                 std::string("local"), 1.0, std::string("note")});
        }
    });
}

// The database and its -wal and -shm files are deleted, and the schema is migrated, outside the
// timing. The timed part is only reading the files and inserting the rows that measureRows
// counted.
void BM_Floor(benchmark::State& state) {
    const auto& workspace = workspaces.at(static_cast<std::size_t>(state.range(0)));
    const auto file = benchFolder / "floor.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(file);
        std::filesystem::remove(file.string() + "-wal");
        std::filesystem::remove(file.string() + "-shm");
        auto queue = std::make_unique<SQLiteDatabaseQueue>(file);
        SQLiteMigrator migrator;
        migrator.registerMigration(knowledgeGraphSchemaMigration());
        migrator.migrate(*queue);
        state.ResumeTiming();
        benchmark::DoNotOptimize(readEveryFile(workspace));
        insertRows(workspace, *queue);
    }
}

// A fresh store per iteration, opened after its database folder is removed and outside the timing,
// so every timed pass builds the graph from nothing.
void BM_FullPass(benchmark::State& state) {
    const auto& workspace = workspaces.at(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        removeDatabase(workspace.root);
        auto store = std::make_unique<KnowledgeGraphStore>(workspace.root, wallClock);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fullPass(workspace, *store));
    }
}

// The first untimed pass builds the graph and the second follows the marking. Each timed pass then
// meets an unchanged workspace.
void BM_SecondPassUnchanged(benchmark::State& state) {
    const auto& workspace = workspaces.at(static_cast<std::size_t>(state.range(0)));
    removeDatabase(workspace.root);
    KnowledgeGraphStore store(workspace.root, wallClock);
    fullPass(workspace, store);
    SQLiteConnection probe(KnowledgeGraphStore::databaseFile(workspace.root));
    // A concept step that ran would write its links again, with their real weights. Marked once,
    // before a pass that is not timed: a write of another connection between passes makes the next
    // pass read the whole layer back, which is not the pass over an unchanged workspace.
    probe.execute("UPDATE document_keywords SET weight = 99 WHERE source = 'agent'");
    fullPass(workspace, store);
    std::int64_t rewritten = 0;
    for (auto _ : state) {
        fullPass(workspace, store);
        state.PauseTiming();
        // Counts agent links whose weight is no longer the marker 99, meaning a concept step wrote
        // them again during the pass. It is counted outside the timing.
        rewritten +=
            probe.fetchInteger("SELECT COUNT(*) FROM document_keywords WHERE source = 'agent' AND weight != 99");
        state.ResumeTiming();
    }
    state.counters["conceptLinksRewritten"] = static_cast<double>(rewritten);
}

// The workspace with every hundredth note edited (a new link, and on notes with a concept payload
// a new concept), files written as well.
std::shared_ptr<const DocumentList> writeVersion(const Workspace& workspace, bool edited) {
    DocumentList documents = *workspace.documents;
    for (std::size_t i = 7; i < documents.size(); i += 100) {
        std::string text = workspace.texts[i];
        if (edited) {
            if (i % 3 == 0) text.replace(text.find("kg_concepts: ["), 14, "kg_concepts: [Edited, ");
            text += "\nEdited: see [[note-" + std::to_string((i + 1) % documents.size()) + "]].\n";
        }
        std::ofstream(workspace.files[i], std::ios::binary | std::ios::trunc) << text;
        documents[i] = std::make_shared<const PlannerDocument>(
            PlannerDocument::make(workspace.files[i], text, WorkspaceDownloadStatus::local));
    }
    return std::make_shared<const DocumentList>(std::move(documents));
}

// The graph built here persists across iterations, so each timed pass is incremental.
void BM_SecondPassAfterChanges(benchmark::State& state) {
    auto& workspace = workspaces.at(static_cast<std::size_t>(state.range(0)));
    removeDatabase(workspace.root);
    KnowledgeGraphStore store(workspace.root, wallClock);
    fullPass(workspace, store);
    const auto original = workspace.documents;
    bool edited = false;
    for (auto _ : state) {
        state.PauseTiming();
        edited = !edited;  // every pass finds 1% of the notes changed since the one before
        // The copy shares files and texts with the original; only its document list is replaced.
        Workspace version = workspace;
        version.documents = writeVersion(workspace, edited);
        state.ResumeTiming();
        fullPass(version, store);
    }
    // Restores the files on disk and the original list, so the later tool queries run on the
    // unchanged 10,000-note workspace.
    writeVersion(workspace, false);
    workspace.documents = original;
}

void BM_ToolQuery(benchmark::State& state, const char* arguments) {
    const auto& workspace = workspaces.at(10000);
    removeDatabase(workspace.root);
    {
        KnowledgeGraphStore store(workspace.root, wallClock);
        fullPass(workspace, store);
    }
    KnowledgeGraphTool tool(workspace.root, wallClock);
    // Parsed once, so each iteration times only the query. Only the answer's size is kept.
    const auto parsed = nlohmann::json::parse(arguments);
    std::size_t bytes = 0;
    for (auto _ : state) bytes = tool.execute(parsed, {}).content.size();
    state.counters["answerBytes"] = static_cast<double>(bytes);
}

// The row counts the floor inserts come from measureRows, which main runs on each workspace before
// any benchmark.
BENCHMARK(BM_Floor)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullPass)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Several passes each: one pass's commit may meet a checkpoint of the log, or a file system busy
// with the workspace files just written.
BENCHMARK(BM_SecondPassUnchanged)->Arg(10000)->MinTime(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SecondPassAfterChanges)->Arg(10000)->MinTime(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each capture registers one query against the 10,000-note graph, named by its second argument.
BENCHMARK_CAPTURE(BM_ToolQuery, keyword, R"({"keyword": "topic 1"})")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ToolQuery, topLists, R"({"keyword": " "})")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ToolQuery, relatedTo, R"({"related_to": "project-3"})")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ToolQuery, documentsFor, R"({"documents_for_keyword": "概念7"})")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The names match those Google Benchmark builds from the Arg, MinTime and UseRealTime settings,
// such as "BM_SecondPassUnchanged/10000/min_time:3.000/real_time".
void printFigures(const pimo::bench::RecordingReporter& reporter) {
    const auto at = [&](const std::string& name) { return reporter.at(name); };
    const auto pass = [&](std::size_t count) { return at("BM_FullPass/" + std::to_string(count) + "/real_time"); };
    const auto floor = [&](std::size_t count) { return at("BM_Floor/" + std::to_string(count) + "/real_time"); };
    for (const std::size_t count : {1000, 10000, 50000}) {
        if (floor(count) > 0 && pass(count) > 0) {
            std::printf("\n%zu notes: full pass %.1f ms / floor %.1f ms = %.2fx (goal <= 2.5x)", count, pass(count),
                        floor(count), pass(count) / floor(count));
        }
    }
    if (pass(1000) > 0 && floor(1000) > 0) {
        std::printf("\ngrowth 1k -> 10k: pass %.2fx, floor %.2fx (linear: 10x)", pass(10000) / pass(1000),
                    floor(10000) / floor(1000));
        std::printf("\ngrowth 1k -> 50k: pass %.2fx, floor %.2fx (linear: 50x)", pass(50000) / pass(1000),
                    floor(50000) / floor(1000));
    }
    const double unchanged = at("BM_SecondPassUnchanged/10000/min_time:3.000/real_time");
    const double changed = at("BM_SecondPassAfterChanges/10000/min_time:3.000/real_time");
    if (pass(10000) > 0) {
        std::printf("\n10000 notes: second pass unchanged %.1f ms = %.2fx the first (goal <= 0.2x)", unchanged,
                    unchanged / pass(10000));
        std::printf("\n10000 notes: second pass after 1%% changed %.1f ms = %.2fx the first (goal <= 0.3x)", changed,
                    changed / pass(10000));
    }
    // Selects every captured query by its name prefix.
    for (const auto& [name, value] : reporter.times) {
        if (name.rfind("BM_ToolQuery", 0) == 0) std::printf("\n%s: %.2f ms (goal < 10 ms)", name.c_str(), value);
    }
    std::printf("\n");
}

// Runs one full pass on a fresh database and records its row counts. Links are counted directly in
// document_keywords through a separate connection.
void measureRows(Workspace& workspace) {
    removeDatabase(workspace.root);
    KnowledgeGraphStore store(workspace.root, wallClock);
    fullPass(workspace, store);
    workspace.documentRows = store.documentCount();
    workspace.keywordRows = store.keywordCount();
    workspace.relationRows = store.relationCount();
    SQLiteConnection connection(KnowledgeGraphStore::databaseFile(workspace.root));
    workspace.linkRows = connection.fetchInteger("SELECT COUNT(*) FROM document_keywords");
    std::printf("%zu notes: %lld documents, %lld keywords, %lld links, %lld relations per pass\n",
                workspace.documents->size(), static_cast<long long>(workspace.documentRows),
                static_cast<long long>(workspace.keywordRows), static_cast<long long>(workspace.linkRows),
                static_cast<long long>(workspace.relationRows));
}

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/pimo-kg-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    benchFolder = folder;
    // All three workspaces, 61,000 notes in all, are written and measured before any benchmark
    // runs.
    for (const std::size_t count : {1000, 10000, 50000}) {
        workspaces.emplace(count, generate(count));
        measureRows(workspaces.at(count));
    }

    // Runs the benchmarks, then hands the recorded times to printFigures.
    pimo::bench::runAndPrintFigures(argc, argv, printFigures);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
