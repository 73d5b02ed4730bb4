#pragma once

#include <filesystem>
#include <string>

namespace pimo {

// The document open in the editor, as the system prompt shows it: taken on the main thread, then
// handed to the prompt builder.
struct OpenDocumentPromptSnapshot {
    std::filesystem::path url;  // the document's file
    std::string relativePath;   // its path relative to the workspace root
    std::string title;
    std::string body;  // the editor's latest body, without front matter
};

}  // namespace pimo
