#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "app/knowledge/KGRelationSource.h"
#include "app/knowledge/KnowledgeGraphConceptLayer.h"
#include "app/knowledge/KnowledgeGraphLinkResolver.h"
#include "app/knowledge/KnowledgeGraphLinkTargets.h"
#include "app/knowledge/KnowledgeGraphLocalTopology.h"
#include "app/knowledge/sqlite/SQLiteError.h"
#include "corvane/base/Regex.h"
#include "corvane/base/Text.h"
#include "tests/app/knowledge/GraphStoreFixture.h"
#include "tests/app/knowledge/KnowledgeGraphWorkspace.h"
#include "tests/support/AccessProbe.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/ManualClock.h"

using namespace pimo;
using Strings = std::vector<std::string>;
namespace links = pimo::knowledge_graph_links;

namespace {

TEST(LocalTopologyTest, LinkTargetsInPatternOrderWithoutExternalsOrRepeats) {
    const struct {
        std::string markdown;
        Strings targets;
    } rows[] = {
        {"[[Project Plan#Goals|the plan]]", {"Project Plan"}},
        {"[[ Alpha ]] then [x](alpha) and @plan(Alpha)", {"Alpha"}},
        {"[a](b.md) @plan( plans/q3.md ) [[Wiki]]", {"Wiki", "plans/q3.md", "b.md"}},
        {"[site](https://x.org) [mail](MAILTO:a@b.c) [top](#top) [odd](ftp://h/p) [tel](tel:1) [d](data:x)", {}},
        {"[[#anchor only]] [[|alias]] [empty]() [[ ]]", {}},
        // Scheme-like texts are dropped only from Markdown links.
        {"[[https://wiki]] [[a#b]] [[a]]", {"https://wiki", "a"}},
        {"![chart](diagram.png) [[名字]]", {"名字", "diagram.png"}},
    };
    for (const auto& row : rows) EXPECT_EQ(links::extractLinkTargets(row.markdown), row.targets) << row.markdown;
    EXPECT_EQ(links::linkCandidates("notes/A.MD"), Strings{"notes/A.MD"});
    EXPECT_EQ(links::linkCandidates("Plan"), (Strings{"Plan", "Plan.md"}));
}

// The link forms written as regular expressions, the way a reader states them: the scanner must
// find exactly the targets these find, in the same order.
Strings targetsByPatterns(std::string_view markdown) {
    const struct {
        const char* pattern;
        bool dropsExternalTargets;
    } forms[] = {
        {R"(\[\[([^|\]#]+)(?:#[^|\]]+)?(?:\|[^\]]+)?\]\])", false},
        {R"(@plan\(([^)]+)\))", false},
        {R"(\[[^\]]*\]\(([^)]+)\))", true},
    };
    Strings targets;
    std::set<std::string> seen;
    for (const auto& form : forms) {
        for (const auto& match : corvane::Regex::compile(form.pattern)->allMatches(markdown)) {
            std::string target = corvane::text::trimWhitespaceAndNewlines(*match.groups[1]);
            if (target.empty() || (form.dropsExternalTargets && links::isExternalLinkTarget(target))) continue;
            if (seen.insert(corvane::text::lowercased(target)).second) targets.push_back(std::move(target));
        }
    }
    return targets;
}

TEST(LocalTopologyTest, LinkScannerFindsWhatTheLinkPatternsFind) {
    const std::string forms[] = {
        "[[a]]",
        "[[a#b]]",
        "[[a|b]]",
        "[[a#b|c]]",
        "[[a#|b]]",
        "[[a|]]",
        "[[a#]]",
        "[[#a]]",
        "[[a]",
        "[[[a]]",
        "[[a]]]",
        "[[a\nb]]",
        "[[a|b|c]]",
        "[[a#b#c]]",
        "[[a#b]c]]",
        "[[ ]]",
        "[[a] ]]",
        "@plan(x)",
        "@plan()",
        "@plan(x",
        "@plan((x))",
        "@Plan(x)",
        "@plan(a\nb)",
        "@@plan(x)",
        "[a](b)",
        "[](b)",
        "[a]()",
        "[a] (b)",
        "[a](b",
        "[a [b](c)",
        "[a](b)(c)",
        "![p](q.png)",
        "[a](<b c>)",
        "[a](https://x)",
        "[a](# top)",
        "[a\n](b)",
        "[[a]](b)",
        "[a]](b)",
        "[x](y) [[z]] @plan(w)",
        "今天[[项目计划#目标|计划]]，见 [说明](文档/说明.md)",
        "@plan(计划/第三季度.md) 和 [[名字]] 与 [[ 名字 ]]",
        "`[[code]]` ```\n[a](b)\n```",
        "\xff[[\xfe\xa0]]",
        "[[a\xe4]] [b](\xc3) @plan(\xe6\x97)",
        "[[A]] [[a]] [x](A)",
    };
    for (const auto& markdown : forms) {
        EXPECT_EQ(links::extractLinkTargets(markdown), targetsByPatterns(markdown)) << markdown;
    }
    // Texts made of the characters that matter, many of them, in every order chance gives.
    const std::string pieces[] = {"[", "]", "[[", "]]", "(", ")", "|", "#", "@plan(", "a", " ", "\n", "字", "\xe5"};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), length(1, 24);
    for (int round = 0; round < 3000; ++round) {
        std::string markdown;
        for (std::size_t i = length(random); i > 0; --i) markdown += pieces[piece(random)];
        ASSERT_EQ(links::extractLinkTargets(markdown), targetsByPatterns(markdown))
            << corvane::text::debugQuoted(markdown);
    }
}

class LocalTopologyPassTest : public pimo::testing::GraphStoreFixture {
protected:
    std::vector<KnowledgeGraphPassDocument> prepared() {
        return KnowledgeGraphPassDocument::prepare(*workspace.documents(), root());
    }
    void build() { KnowledgeGraphLocalTopology::build(prepared(), root(), store()); }
    // An index run's passes: the topology, then each document's concept step.
    void run() {
        const auto documents = prepared();
        KnowledgeGraphLocalTopology::build(documents, root(), store());
        KnowledgeGraphConceptLayer::refreshConcepts(documents, store(), {});
    }
    // An index run as the indexer makes it, with the record the store keeps from pass to pass.
    void recordedRun() {
        const auto documents =
            KnowledgeGraphPassDocument::prepare(*workspace.documents(), root(), store().passRecord().files);
        KnowledgeGraphLocalTopology::build(documents, root(), store());
        KnowledgeGraphConceptLayer::refreshConcepts(documents, store(), {});
    }
    // Every row of the graph, keywords named by their keys instead of their ids; with `exact` also
    // the ids and the time stamps.
    Strings dump(bool exact = false) {
        const std::string id = exact ? "k.id || '#' || " : "";
        const std::string stamp = exact ? " || '@' || k.updated_at" : "";
        Strings all;
        for (const std::string& sql : Strings{
                 "SELECT 'k|' || " + id +
                     "k.kind || '|' || k.canonical_name || '|' || k.normalized_key || '|' || "
                     "ifnull(k.definition, '-')" +
                     stamp + " FROM keywords k",
                 "SELECT 'a|' || k.normalized_key || '|' || a.alias FROM keyword_aliases a JOIN keywords k ON k.id = "
                 "a.keyword_id",
                 "SELECT 'l|' || dk.doc_path || '|' || k.normalized_key || '|' || dk.source || '|' || dk.weight || '|' "
                 "|| ifnull(dk.excerpt, '-') FROM document_keywords dk JOIN keywords k ON k.id = dk.keyword_id",
                 "SELECT 'r|' || f.normalized_key || '>' || t.normalized_key || '|' || r.relation_type || '|' || "
                 "r.source || '|' || r.confidence || '|' || ifnull(r.note, '-') FROM keyword_relations r JOIN keywords "
                 "f ON f.id = r.from_id JOIN keywords t ON t.id = r.to_id",
                 std::string("SELECT 'd|' || relative_path || '|' || title || '|' || content_hash") +
                     (exact ? " || '@' || indexed_at" : "") + " FROM documents",
                 std::string("SELECT 's|' || doc_path || '|' || content_hash || '|' || llm_version") +
                     (exact ? " || '@' || indexed_at" : "") + " FROM index_state",
             }) {
            const auto part = column(sql);
            all.insert(all.end(), part.begin(), part.end());
        }
        return sorted(all);
    }
    Strings sorted(Strings values) {
        std::sort(values.begin(), values.end());
        return values;
    }
    Strings rows(const std::string& sql) {
        store();
        return sorted(column(sql));
    }
    std::optional<std::string> resolve(const std::string& target, const std::string& linking) {
        const auto documents = prepared();
        KnowledgeGraphLinkResolver resolver(documents, root());
        const auto from = std::find_if(documents.begin(), documents.end(),
                                       [&](const auto& entry) { return entry.relativePath == linking; });
        if (from == documents.end() || !from->document) {
            ADD_FAILURE() << "no document " << linking;
            return std::nullopt;
        }
        return resolver.resolveLinkTarget(target, *from->document);
    }

    pimo::testing::KnowledgeGraphWorkspace workspace{root()};
};

TEST_F(LocalTopologyPassTest, SelectionSkipsPlannerFolderAndMarkdownSpelledLonger) {
    workspace.addFixture();
    Strings paths;
    for (const auto& entry : prepared()) paths.push_back(entry.relativePath);
    EXPECT_EQ(paths, (Strings{"Home.md", "notes/a.md", "x/y/b.md", "docs/diagram.md", "one/dup.md", "two/dup.md",
                              "plans/project plan.md", "Upper.MD"}));
}

TEST_F(LocalTopologyPassTest, ResolvesNextToTheDocumentBelowTheRootAndByUniqueName) {
    workspace.addFixture();
    EXPECT_EQ(resolve("Project Plan", "Home.md"), "plans/project plan.md");  // by its one file name
    EXPECT_EQ(resolve("x/y/b.md", "Home.md"), "x/y/b.md");
    EXPECT_EQ(resolve("Home", "x/y/b.md"), "Home.md");            // with ".md", below the root
    EXPECT_EQ(resolve("home", "notes/a.md"), "Home.md");          // file names in any case
    EXPECT_EQ(resolve("diagram.png", "x/y/b.md"), std::nullopt);  // the picture wins over docs/diagram.md
    EXPECT_EQ(resolve("diagram", "Home.md"), "docs/diagram.md");
    EXPECT_EQ(resolve("dup", "Home.md"), std::nullopt);  // two documents of that name
    EXPECT_EQ(resolve("/etc/hostname", "Home.md"), std::nullopt);
    EXPECT_EQ(resolve(".planner/agent/memory.md", "Home.md"), std::nullopt);
    EXPECT_EQ(resolve("x/y", "Home.md"), std::nullopt);  // a folder is no document
    EXPECT_EQ(resolve("  ", "Home.md"), std::nullopt);
}

// Listed documents whose files lead out of the workspace, by a link to a file or through a linked
// folder, are read as unreadable: the pass never opens anything outside.
TEST_F(LocalTopologyPassTest, APassNeverReadsAFileThroughALinkOutOfTheWorkspace) {
    pimo::testing::TemporaryDirectory outside;
    std::filesystem::create_symlink(outside / "secret.md", root() / "leak.md");
    std::filesystem::create_directory_symlink(outside.path(), root() / "out");
    const std::string secret = "---\ntitle: Secret\nkg_concepts: [Outer]\n---\n";
    workspace.add("leak.md", secret);  // written through the link, before the probe watches
    workspace.add("out/o.md", secret);
    workspace.add("a.md", "---\ntitle: A\n---\n");
    pimo::testing::AccessProbe probe(outside.path());
    Strings read;
    for (const auto& entry : prepared()) read.push_back(entry.relativePath + (entry.fileText ? " read" : " unread"));
    EXPECT_EQ(read, (Strings{"leak.md unread", "out/o.md unread", "a.md read"}));
    EXPECT_EQ(probe.events(), Strings{});
}

// A target that leads out of the workspace still finds the one document of its file name; nothing
// outside is looked at, also not when a file of that name is there.
TEST_F(LocalTopologyPassTest, ATargetLeadingOutIsFoundByItsFileNameOnly) {
    pimo::testing::TemporaryDirectory outside;
    pimo::testing::writeFile(outside / "elsewhere" / "b.md", "outside");
    pimo::testing::writeFile(outside / "elsewhere" / "Home.md", "outside");
    workspace.addFixture();
    const auto escape = std::filesystem::relative(outside / "elsewhere", root() / "x" / "y").string();
    pimo::testing::AccessProbe probe(outside / "elsewhere");
    EXPECT_EQ(resolve(escape + "/b.md", "x/y/b.md"), "x/y/b.md");
    EXPECT_EQ(resolve("../../elsewhere/Home.md", "Home.md"), "Home.md");
    EXPECT_EQ(resolve("../../elsewhere/b", "Home.md"), "x/y/b.md");
    EXPECT_EQ(resolve("../../elsewhere/dup.md", "Home.md"), std::nullopt);  // two of that name
    EXPECT_EQ(resolve(outside.path().string() + "/elsewhere/nothing.md", "Home.md"), std::nullopt);
    EXPECT_EQ(probe.events(), Strings{});
}

TEST_F(LocalTopologyPassTest, FolderChainAndDocumentKeywordsOfTheTree) {
    workspace.add("Root.md", "---\ntitle: Root\n---\n");
    workspace.add("x/y/b.md", "---\ntitle: B\n---\n");
    build();
    EXPECT_EQ(rows("SELECT kind || '|' || canonical_name || '|' || normalized_key || '|' || definition FROM keywords"),
              sorted({"folder|工作区|folder:|/", "folder|x|folder:x|x", "folder|y|folder:x/y|x/y",
                      "document|Root|doc:root.md|Root.md", "document|B|doc:x/y/b.md|x/y/b.md"}));
    EXPECT_EQ(rows("SELECT f.canonical_name || '>' || t.canonical_name || '|' || r.relation_type || '|' || r.source || "
                   "'|' || r.confidence || '|' || r.note FROM keyword_relations r JOIN keywords f ON f.id = r.from_id "
                   "JOIN keywords t ON t.id = r.to_id"),
              sorted({"y>x|part_of|local|1.0|子目录", "x>工作区|part_of|local|1.0|子目录",
                      "Root>工作区|part_of|local|1.0|目录归属", "B>y|part_of|local|1.0|目录归属"}));
    EXPECT_EQ(rows("SELECT doc_path || '|' || source || '|' || weight || '|' || ifnull(excerpt, '-') FROM "
                   "document_keywords"),
              sorted({"Root.md|directory|3.0|-", "x/y/b.md|directory|3.0|-"}));
}

TEST_F(LocalTopologyPassTest, FoldersDifferingInCaseShareTheFirstName) {
    workspace.add("Notes/a.md", "---\ntitle: A\n---\n");
    workspace.add("notes/b.md", "---\ntitle: B\n---\n");
    build();
    EXPECT_EQ(rows("SELECT canonical_name FROM keywords WHERE kind = 'folder'"), sorted({"工作区", "Notes"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM keyword_relations WHERE note = '子目录'"), Strings{"1"});
}

TEST_F(LocalTopologyPassTest, ReferencesOncePerLinkedDocumentWithTheFirstLinkText) {
    workspace.addFixture();
    build();
    EXPECT_EQ(rows("SELECT f.canonical_name || '>' || t.canonical_name || '|' || r.note FROM keyword_relations r "
                   "JOIN keywords f ON f.id = r.from_id JOIN keywords t ON t.id = r.to_id "
                   "WHERE r.relation_type = 'references'"),
              sorted({"Home>Project Plan|Project Plan", "Home>B|x/y/b.md", "Home>A Note|notes/a.md", "A Note>Home|home",
                      "B>Home|Home"}));
}

TEST_F(LocalTopologyPassTest, EmptySelectionLeavesTheGraphAsItWas) {
    workspace.add("a.md", "---\ntitle: A\n---\n");
    build();
    const auto before = rows("SELECT id || canonical_name FROM keywords");
    KnowledgeGraphLocalTopology::build({}, root(), store());
    EXPECT_EQ(rows("SELECT id || canonical_name FROM keywords"), before);
}

TEST_F(LocalTopologyPassTest, AFailedPassKeepsTheOldLayer) {
    workspace.add("a.md", "---\ntitle: A\n---\n[[b]]");
    workspace.add("b.md", "---\ntitle: B\n---\n");
    build();
    EXPECT_EQ(rows("SELECT COUNT(*) FROM keywords"), Strings{"3"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM keyword_relations"), Strings{"3"});
    const auto before = dump();

    // The pass stops at its last write: nothing of it stays, the old layer is still there.
    workspace.update("a.md", "---\ntitle: A2\n---\n[[b]] [[c]]");
    workspace.add("sub/c.md", "---\ntitle: C\n---\n");
    raw().executeScript(
        "CREATE TRIGGER refuse_reference BEFORE INSERT ON keyword_relations WHEN NEW.relation_type = 'references' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(build(), SQLiteError);
    EXPECT_EQ(dump(), before);
}

// A pass writes only what changed: over an unchanged workspace nothing at all (ids and time stamps
// stay), and after edits of every kind the pass reads the database holds exactly what clearing the
// layer and building it again gives.
TEST_F(LocalTopologyPassTest, ASecondPassLeavesWhatAFullRebuildLeaves) {
    workspace.addFixture();
    workspace.add("keep/stay.md", "---\ntitle: Stay\n---\n[[Upper]] and [[b]]\n");
    workspace.add("gone/away.md", "---\ntitle: Away\nkg_concepts: [Leaving]\n---\n[[stay]]\n");
    workspace.add("old/place.md", "---\ntitle: Place\n---\n[[a]]\n");
    run();
    const auto first = dump(true);
    clock_.advance(60);
    run();
    EXPECT_EQ(dump(true), first);

    workspace.remove("gone/away.md");                                               // removed, with its folder
    workspace.rename("old/place.md", "new/deeper/place.md");                        // renamed into new folders
    workspace.update("x/y/b.md", "---\ntitle: B\n---\n[[dup]] and [[diagram]]\n");  // links changed
    workspace.update("notes/a.md", "---\ntitle: A Renamed\ntags: [t]\nkg_concepts: [Graph Theory, New]\n---\n");
    workspace.update("Upper.MD", "---\ntitle: Upper\ntags: [new]\n---\n");  // front matter only
    workspace.add("three/dup.md", "---\ntitle: Dup Three\n---\n");          // added
    workspace.add("Notes/extra.md", "---\ntitle: Extra\n---\n[[Home]]\n");  // a folder differing in case
    pimo::testing::writeFile(root() / "keep" / "b.md.png", "not a note");   // no document, still no link
    // A link that keeps its target but is written anew: the relation's note follows the new text.
    std::string home = pimo::testing::readFile(root() / "Home.md");
    home.replace(home.find("[[Project Plan#"), 15, "[[project plan#");
    workspace.update("Home.md", home);
    clock_.advance(60);
    run();
    const auto incremental = dump();
    // An untouched document kept its keyword row from the first pass.
    EXPECT_EQ(column("SELECT updated_at FROM keywords WHERE normalized_key = 'doc:keep/stay.md'"),
              Strings{"2025-03-01T09:00:00Z"});
    store().clearLocalLayer();
    run();
    EXPECT_EQ(dump(), incremental);
}

// Passes that keep their record from one to the next: over the same documents, edited in every way
// that keeps their paths, and with files beside them that change where untouched documents' links
// lead, the database holds what clearing the layer and building it again gives. So does the first
// pass after a restart, which has no record and writes by comparing with what the database holds.
TEST_F(LocalTopologyPassTest, PassesOverTheSameDocumentsLeaveWhatAFullRebuildLeaves) {
    workspace.addFixture();
    workspace.add("keep/stay.md", "---\ntitle: Stay\n---\n[chart](chart.png) and [[b]]\n");
    workspace.add("docs/chart.md", "---\ntitle: Chart\n---\n");
    recordedRun();
    const auto first = dump(true);
    clock_.advance(60);
    recordedRun();
    EXPECT_EQ(dump(true), first);

    const struct {
        const char* what;
        std::function<void()> edit;
    } edits[] = {
        {"title and tags", [&] { workspace.update("Upper.MD", "---\ntitle: Upper Renamed\ntags: [new]\n---\n"); }},
        {"a link removed, another added",
         [&] { workspace.update("notes/a.md", "---\ntitle: A Note\n---\nNow [[diagram]] instead.\n"); }},
        {"a link keeps its target, its text changes",
         [&] {
             workspace.update("Home.md",
                              "---\ntitle: Home\n---\nSee [[plans/project plan.md]], @plan(x/y/b.md) and "
                              "[notes](notes/a.md).\n");
         }},
        {"a picture removed: an untouched link now finds the document of its name",
         [&] { std::filesystem::remove(root() / "x/y/diagram.png"); }},
        {"a picture added: an untouched link no longer finds the document of its name",
         [&] { pimo::testing::writeFile(root() / "keep" / "chart.png", "\x89PNG"); }},
        {"a title changed to nothing but spaces", [&] { workspace.update("one/dup.md", "---\ntitle: \" \"\n---\n"); }},
        {"after a restart, whose first pass compares with what is stored: a link's text changes again",
         [&] {
             store_.reset();
             workspace.update("Home.md",
                              "---\ntitle: Home\n---\nSee [[plans/project plan]], @plan(x/y/b.md) and "
                              "[notes](notes/a.md).\n");
         }},
        {"nothing", [] {}},
    };
    const auto untouchedStamp = [&] {
        return column("SELECT updated_at FROM keywords WHERE normalized_key = 'doc:keep/stay.md'");
    };
    for (const auto& edit : edits) {
        const auto stamp = untouchedStamp();
        edit.edit();
        clock_.advance(60);
        recordedRun();
        const auto incremental = dump();
        // An untouched document keeps its keyword row.
        EXPECT_EQ(untouchedStamp(), stamp) << edit.what;
        // The rebuild of a store that has no record yet.
        store().clearLocalLayer();
        store_.reset();
        run();
        EXPECT_EQ(dump(), incremental) << edit.what;
    }
}

// Waits until the file system's clock has moved past the file's last change, so that a pass that
// reads it now can tell a later change from it.
void waitPastLastChange(const std::filesystem::path& file) {
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > status.st_ctim.tv_sec ||
            (now.tv_sec == status.st_ctim.tv_sec && now.tv_nsec > status.st_ctim.tv_nsec)) {
            return;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clock did not move";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The document list still holds the old document, but its file was rewritten (to the same size):
// the next pass reads it again and takes the new concepts. A file left alone is not opened again.
TEST_F(LocalTopologyPassTest, AFileRewrittenUnderTheSameDocumentIsReadAgain) {
    workspace.add("a.md", "---\ntitle: A\nkg_concepts: [Alpha]\n---\nBody\n");
    workspace.add("b.md", "---\ntitle: B\nkg_concepts: [Delta]\n---\nBody\n");
    waitPastLastChange(root() / "a.md");
    waitPastLastChange(root() / "b.md");
    recordedRun();
    const auto linked = [&] {
        return rows(
            "SELECT dk.doc_path || '>' || k.canonical_name FROM document_keywords dk JOIN keywords k ON k.id = "
            "dk.keyword_id WHERE dk.source = 'agent'");
    };
    EXPECT_EQ(linked(), sorted({"a.md>Alpha", "b.md>Delta"}));

    pimo::testing::writeFile(root() / "a.md", "---\ntitle: A\nkg_concepts: [Gamma]\n---\nBody\n");
    pimo::testing::AccessProbe probe(root());
    recordedRun();
    EXPECT_EQ(linked(), sorted({"a.md>Gamma", "b.md>Delta"}));
    for (const auto& event : probe.events()) EXPECT_FALSE(corvane::text::startsWith(event, "b.md")) << event;
}

// Rows of the local layer written beside the passes, by another connection or by the store's own
// operations, are put right by the next pass over an unchanged workspace.
TEST_F(LocalTopologyPassTest, LayerRowsWrittenBesideThePassesAreMendedByTheNext) {
    workspace.addFixture();
    recordedRun();
    const auto first = dump();
    const auto keywordId = [&](const std::string& key) {
        return std::stoll(column("SELECT id FROM keywords WHERE normalized_key = '" + key + "'").at(0));
    };
    const struct {
        const char* what;
        std::function<void()> write;
    } writes[] = {
        {"another connection",
         [&] { raw().execute("DELETE FROM keyword_relations WHERE relation_type = 'references'"); }},
        {"a keyword of the layer renamed",
         [&] { store().upsertKeyword("Renamed", KGKeywordKind::document, std::nullopt, "doc:home.md", {}); }},
        {"a local relation",
         [&] {
             store().upsertRelation(keywordId("doc:home.md"), keywordId("folder:"), KGRelationType::related,
                                    KGRelationSource::local, 1, std::nullopt);
         }},
        {"a directory link",
         [&] {
             store().linkDocumentKeyword("Home.md", keywordId("folder:"), KGKeywordSource::directory, 3, std::nullopt);
         }},
        {"directory links deleted", [&] { store().deleteDocumentKeywords("Home.md", {KGKeywordSource::directory}); }},
        {"a document row", [&] { store().upsertDocument("Home.md", "Other", "hash"); }},
        {"the layer cleared", [&] { store().clearLocalLayer(); }},
    };
    for (const auto& write : writes) {
        write.write();
        recordedRun();
        EXPECT_EQ(dump(), first) << write.what;
    }
}

// A writer process that runs pass after pass, each over one of two versions of the workspace, is
// killed as soon as it reports its first completed pass, mostly in the middle of the next one: the
// database then holds the local layer of one whole pass, never a mix of two.
TEST_F(LocalTopologyPassTest, APassKilledMidwayLeavesTheLayerOfAWholePass) {
    constexpr int kRounds = 20;
    workspace.addFixture();
    build();
    const auto first = dump();
    const auto versionA = prepared();
    workspace.update("x/y/b.md", "---\ntitle: B\n---\n[[dup]], [[diagram]] and [[Upper]]\n");
    workspace.update("docs/diagram.md", "---\ntitle: Diagram Renamed\n---\n[[home]]\n");
    workspace.update("Upper.MD", "---\ntitle: Upper\ntags: [edited]\n---\n");
    const auto versionB = prepared();
    build();
    const auto second = dump();
    ASSERT_NE(first, second);
    store_.reset();
    raw_.reset();

    for (int round = 0; round < kRounds; ++round) {
        int reports[2];
        ASSERT_EQ(::pipe(reports), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(reports[0]);
            try {
                corvane::ManualClock clock;
                KnowledgeGraphStore writer(root(), clock);
                for (int pass = 0;; ++pass) {
                    KnowledgeGraphLocalTopology::build(pass % 2 == 0 ? versionA : versionB, root(), writer);
                    (void)!::write(reports[1], "p", 1);
                }
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(reports[1]);
        pollfd wait{reports[0], POLLIN, 0};
        ASSERT_EQ(::poll(&wait, 1, 60000), 1) << "the writer reported no pass";
        ::kill(child, SIGKILL);
        ::close(reports[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round;

        raw_.reset();
        store();
        ASSERT_EQ(column("PRAGMA integrity_check"), Strings{"ok"}) << "round " << round;
        const auto left = dump();
        ASSERT_TRUE(left == first || left == second) << "round " << round;
        store_.reset();
    }
}

}  // namespace
