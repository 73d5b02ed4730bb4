#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/knowledge/KnowledgeGraphLinkTargets.h"
#include "app/knowledge/KnowledgeGraphLocalTopology.h"
#include "app/knowledge/sqlite/SQLiteError.h"
#include "tests/app/knowledge/GraphStoreFixture.h"
#include "tests/app/knowledge/KnowledgeGraphWorkspace.h"
#include "tests/support/AccessProbe.h"
#include "tests/support/TemporaryDirectory.h"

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

class LocalTopologyPassTest : public pimo::testing::GraphStoreFixture {
protected:
    std::vector<KnowledgeGraphPassDocument> prepared() {
        return KnowledgeGraphPassDocument::prepare(*workspace.documents(), root());
    }
    void build() { KnowledgeGraphLocalTopology::build(prepared(), root(), store()); }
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
        const auto maps = KnowledgeGraphLocalTopology::documentPathMaps(documents);
        const auto from = std::find_if(documents.begin(), documents.end(),
                                       [&](const auto& entry) { return entry.relativePath == linking; });
        if (from == documents.end() || !from->document) {
            ADD_FAILURE() << "no document " << linking;
            return std::nullopt;
        }
        return KnowledgeGraphLocalTopology::resolveLinkTarget(target, *from->document, root(), maps);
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
    EXPECT_EQ(resolve("../outside/Home.md", "Home.md"), std::nullopt);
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

TEST_F(LocalTopologyPassTest, RebuildReplacesTheLayerAndAFailedPassKeepsTheOldOne) {
    workspace.add("a.md", "---\ntitle: A\n---\n[[b]]");
    workspace.add("b.md", "---\ntitle: B\n---\n");
    build();
    build();
    EXPECT_EQ(rows("SELECT COUNT(*) FROM keywords"), Strings{"3"});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM keyword_relations"), Strings{"3"});
    const auto before = rows("SELECT id || canonical_name FROM keywords");

    // The pass stops at its last write: nothing of it stays, the old layer is still there.
    raw().executeScript(
        "CREATE TRIGGER refuse_reference BEFORE INSERT ON keyword_relations WHEN NEW.relation_type = 'references' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(build(), SQLiteError);
    EXPECT_EQ(rows("SELECT id || canonical_name FROM keywords"), before);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM keyword_relations"), Strings{"3"});
}

}  // namespace
