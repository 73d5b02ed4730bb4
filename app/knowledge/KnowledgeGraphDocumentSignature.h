#pragma once

#include <optional>
#include <string>

#include "app/knowledge/LLMDocumentConceptPayload.h"
#include "app/workspace/PlannerDocument.h"

namespace pimo {

// The fingerprint of a document as the graph sees it: SHA-256, in 64 lowercase hexadecimal digits,
// of its title, body and sorted tags (as the document list parsed them) and of the concept payload
// of its file as read now (`fileText`; nothing when the file could not be read as UTF-8, which
// leaves the payload part empty). The graph rebuilds a document's concepts when it changes.
std::string knowledgeGraphDocumentSignature(const PlannerDocument& document,
                                            const std::optional<std::string>& fileText);

// The same, with the file's concept payload already taken from its text (nothing when it declares
// none or could not be read).
std::string knowledgeGraphDocumentSignature(const PlannerDocument& document, const LLMDocumentConceptPayload* payload);

// The text that knowledgeGraphDocumentSignature hashes; the fields are separated by NUL characters.
std::string knowledgeGraphSignatureText(const PlannerDocument& document, const std::optional<std::string>& fileText);

}  // namespace pimo
