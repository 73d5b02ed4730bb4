#include "app/knowledge/KnowledgeGraphDocumentSignature.h"

#include <QByteArray>
#include <QCryptographicHash>

#include "app/knowledge/LLMDocumentConceptPayload.h"
#include "corvane/skills/TextComparison.h"

namespace pimo {

namespace {

constexpr char kFieldSeparator = '\0';
constexpr char kItemSeparator = '\x1f';

std::string joined(const std::vector<std::string>& items, char separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += separator;
        text += items[i];
    }
    return text;
}

std::string payloadText(const std::optional<std::string>& fileText) {
    if (!fileText) return {};
    const auto payload = LLMDocumentConceptPayload::fromFrontMatter(parseFrontMatter(*fileText).fields);
    if (!payload) return {};
    std::string text = payload->summary.value_or("");
    text += kFieldSeparator;
    text += joined(payload->concepts, kItemSeparator);
    text += kFieldSeparator;
    text += joined(payload->domains, kItemSeparator);
    return text;
}

}  // namespace

std::string knowledgeGraphSignatureText(const PlannerDocument& document, const std::optional<std::string>& fileText) {
    std::string text = document.title;
    text += kFieldSeparator;
    text += document.body;
    text += kFieldSeparator;
    text += joined(corvane::text_comparison::sortedCanonically(document.tags), ',');
    text += kFieldSeparator;
    text += payloadText(fileText);
    return text;
}

std::string knowledgeGraphDocumentSignature(const PlannerDocument& document,
                                            const std::optional<std::string>& fileText) {
    const std::string text = knowledgeGraphSignatureText(document, fileText);
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

}  // namespace pimo
