#include "app/knowledge/KnowledgeGraphPassDocument.h"

#include "app/knowledge/KnowledgeGraphDocumentSignature.h"
#include "app/workspace/WorkspaceRelativePath.h"
#include "corvane/base/Text.h"
#include "platform/ConfinedDirectory.h"
#include "platform/Path.h"

namespace pimo {

bool KnowledgeGraphPassDocument::isSelected(const PlannerDocument& document, const std::filesystem::path& root) {
    const auto relative = workspaceRelativePath(document.id, platform::standardizedPath(root).string());
    if (!relative || corvane::text::startsWith(*relative, ".planner/")) return false;
    return corvane::text::endsWith(corvane::text::lowercased(document.id.filename().string()), ".md");
}

std::string KnowledgeGraphPassDocument::relativePathOf(const PlannerDocument& document,
                                                       const std::filesystem::path& root) {
    auto relative = workspaceRelativePath(document.id, platform::standardizedPath(root).string());
    return relative ? std::move(*relative) : document.id.filename().string();
}

std::vector<KnowledgeGraphPassDocument> KnowledgeGraphPassDocument::prepare(const DocumentList& documents,
                                                                            const std::filesystem::path& root) {
    const std::filesystem::path standardRoot = platform::standardizedPath(root);
    const platform::ConfinedDirectory folder(standardRoot);
    std::vector<KnowledgeGraphPassDocument> prepared;
    for (const auto& document : documents) {
        if (!document || !isSelected(*document, standardRoot)) continue;
        KnowledgeGraphPassDocument entry{document, relativePathOf(*document, standardRoot), {}, {}};
        entry.fileText = folder.readUtf8(entry.relativePath, kMaximumFileBytes);
        entry.signature = knowledgeGraphDocumentSignature(*document, entry.fileText);
        prepared.push_back(std::move(entry));
    }
    return prepared;
}

}  // namespace pimo
