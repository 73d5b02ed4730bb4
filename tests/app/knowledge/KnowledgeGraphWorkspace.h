#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/workspace/DocumentList.h"
#include "app/workspace/PlannerDocument.h"
#include "tests/support/TemporaryDirectory.h"

namespace pimo::testing {

// Markdown files in a workspace folder and the document list the file index would hand over.
class KnowledgeGraphWorkspace {
public:
    explicit KnowledgeGraphWorkspace(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // Writes the file and, for Markdown-like names, lists it as a document (in call order).
    void add(const std::string& relativePath, const std::string& text, bool listed = true) {
        writeFile(root() / relativePath, text);
        if (listed) {
            documents_.push_back(std::make_shared<const PlannerDocument>(
                PlannerDocument::make(root() / relativePath, text, WorkspaceDownloadStatus::local)));
        }
    }
    // Rewrites a listed file and its document.
    void update(const std::string& relativePath, const std::string& text) {
        writeFile(root() / relativePath, text);
        for (auto& document : documents_) {
            if (document->id == root() / relativePath) {
                document = std::make_shared<const PlannerDocument>(
                    PlannerDocument::make(root() / relativePath, text, WorkspaceDownloadStatus::local));
            }
        }
    }
    // Removes a listed file and its document.
    void remove(const std::string& relativePath) {
        std::filesystem::remove(root() / relativePath);
        std::erase_if(documents_, [&](const auto& document) { return document->id == root() / relativePath; });
    }
    // Moves a listed file; its document moves to the end of the list, as a new one would be.
    void rename(const std::string& from, const std::string& to) {
        const std::string text = readFile(root() / from);
        remove(from);
        add(to, text);
    }
    std::shared_ptr<const DocumentList> documents() const { return std::make_shared<const DocumentList>(documents_); }

    // The workspace every pass test starts from: a root document, x/y/b.md, wiki links with anchor
    // and alias, plan and Markdown links, external and "#" links, a self link, an ambiguous name,
    // a picture next to a document beating a same-named document elsewhere, kg_* front matter,
    // ".planner/", ".MD" and ".markdown" files.
    void addFixture() {
        add("Home.md",
            "---\ntitle: Home\ntags: [start]\nkg_summary: 首页摘要\nkg_concepts: [RAG, 机器学习]\nkg_domain: AI\n---\n"
            "See [[Project Plan#Goals|the plan]], @plan(x/y/b.md) and [notes](notes/a.md).\n"
            "Also [site](https://example.com), [top](#top), [me](Home.md) and [[dup]].\n");
        add("notes/a.md", "---\ntitle: A Note\nkg_concepts: [---, Graph Theory]\n---\nBack to [[home]].\n");
        add("x/y/b.md", "---\ntitle: B\n---\n![chart](diagram.png) and [[Home]] and [[Home|again]]\n");
        add("x/y/diagram.png", "\x89PNG", false);
        add("docs/diagram.md", "---\ntitle: Diagram\n---\nA document named like the picture.\n");
        add("one/dup.md", "---\ntitle: Dup One\n---\n");
        add("two/dup.md", "---\ntitle: Dup Two\n---\n");
        add("plans/project plan.md", "---\ntitle: Project Plan\n---\n## Goals\n");
        add("Upper.MD", "---\ntitle: Upper\n---\n");
        add("readme.markdown", "---\ntitle: Readme\n---\n");
        add(".planner/agent/memory.md", "---\ntitle: Memory\n---\n");
    }

private:
    std::filesystem::path root_;
    DocumentList documents_;
};

}  // namespace pimo::testing
