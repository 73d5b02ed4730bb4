/*
 * Ages the file record by pass number: find and remember stamp an entry with the current pass, and
 * endPass erases every entry whose stamp is older. Files this pass neither looked up nor stored
 * drop out.
 */
#include "app/knowledge/KnowledgeGraphFileRecord.h"

namespace pimo {

void KnowledgeGraphFileRecord::endPass() {
    std::erase_if(files_, [this](const auto& file) { return file.second.pass != pass_; });
}

KnowledgeGraphFileRecord::File* KnowledgeGraphFileRecord::find(const std::string& relativePath) {
    const auto found = files_.find(relativePath);
    if (found == files_.end()) return nullptr;
    found->second.pass = pass_;
    return &found->second;
}

void KnowledgeGraphFileRecord::remember(const std::string& relativePath, File file) {
    file.pass = pass_;
    files_.insert_or_assign(relativePath, std::move(file));
}

}  // namespace pimo
