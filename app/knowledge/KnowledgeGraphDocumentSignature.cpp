/*
 * Builds the text a document's fingerprint is made of and hashes it. The text holds the title,
 * body and canonically sorted tags, then the file's concept payload (summary, concepts, domains).
 * Fields are joined with NUL, and list items with 0x1F. The text-taking entry points parse the
 * front matter once and pass a pointer to the parsed payload on, so all three functions share
 * signatureText. The digest is SHA-256 rendered as hex.
 */
#include "app/knowledge/KnowledgeGraphDocumentSignature.h"

#include <QByteArray>
#include <QCryptographicHash>

#include "app/knowledge/LLMDocumentConceptPayload.h"
#include "corvane/skills/TextComparison.h"

namespace pimo {

namespace {

constexpr char kFieldSeparator = '\0';
constexpr char kItemSeparator = '\x1f';

// No separator goes before the first item, so {"a","b"} with ',' gives "a,b". An empty list gives
// "", the same as a list holding one empty string.
std::string joined(const std::vector<std::string>& items, char separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += separator;
        text += items[i];
    }
    return text;
}

std::optional<LLMDocumentConceptPayload> payloadOf(const std::optional<std::string>& fileText) {
    if (!fileText) return std::nullopt;
    return LLMDocumentConceptPayload::fromFrontMatter(parseFrontMatter(*fileText).fields);
}

std::string payloadText(const LLMDocumentConceptPayload* payload) {
    // With no payload the text ends in the NUL after the tags; a payload adds two more NULs even
    // when all its parts are empty, so the two cases hash differently.
    if (!payload) return {};
    std::string text = payload->summary.value_or("");
    text += kFieldSeparator;
    text += joined(payload->concepts, kItemSeparator);
    text += kFieldSeparator;
    text += joined(payload->domains, kItemSeparator);
    return text;
}

std::string signatureText(const PlannerDocument& document, const LLMDocumentConceptPayload* payload) {
    std::string text = document.title;
    text += kFieldSeparator;
    text += document.body;
    text += kFieldSeparator;
    // The tags are sorted first, so reordering them alone leaves the text unchanged.
    text += joined(corvane::text_comparison::sortedCanonically(document.tags), ',');
    text += kFieldSeparator;
    text += payloadText(payload);
    return text;
}

}  // namespace

std::string knowledgeGraphSignatureText(const PlannerDocument& document, const std::optional<std::string>& fileText) {
    const auto payload = payloadOf(fileText);
    // The payload lives in this frame; the pointer is used only within this call.
    return signatureText(document, payload ? &*payload : nullptr);
}

std::string knowledgeGraphDocumentSignature(const PlannerDocument& document,
                                            const std::optional<std::string>& fileText) {
    const auto payload = payloadOf(fileText);
    return knowledgeGraphDocumentSignature(document, payload ? &*payload : nullptr);
}

std::string knowledgeGraphDocumentSignature(const PlannerDocument& document, const LLMDocumentConceptPayload* payload) {
    const std::string text = signatureText(document, payload);
    // fromRawData does not copy; `text` is a local that outlives the hash call.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

}  // namespace pimo
