/*
 * Checks what the knowledge graph uses to tell whether a document changed: the signature text
 * built from a planner document and its file's front matter, the SHA-256 of that text, the
 * normalised keyword key, and the mapping from relation labels to relation types. The text joins
 * title, body, sorted tags and the file's kg_ payload with NUL separators. The signature is the
 * hex digest of exactly that text, so each expectation on the text also fixes the signature.
 * Keyword keys are checked through a parameterised table whose row names become the test names.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>

#include "app/knowledge/KGRelationType.h"
#include "app/knowledge/KeywordKey.h"
#include "app/knowledge/KnowledgeGraphDocumentSignature.h"

using namespace pimo;
using namespace std::string_literals;

namespace {

// The id is fixed so that only title, body and tags differ between signatures. The default body
// "Body\n" equals the body of kFileWithPayload.
PlannerDocument document(std::vector<std::string> tags, std::string title = "Plan", std::string body = "Body\n") {
    PlannerDocument doc;
    doc.id = "/ws/plan.md";
    doc.title = std::move(title);
    doc.body = std::move(body);
    doc.tags = std::move(tags);
    return doc;
}

// Computes the digest separately through Qt, as lowercase hex, so the signature function is
// checked against an outside computation.
std::string sha256(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

// The expected text below places the summary after the tags, joins the concepts with the unit
// separator 0x1F, and puts the domain last.
const std::string kFileWithPayload =
    "---\ntitle: Plan\nkg_summary: 摘要\nkg_concepts: [RAG, 向量]\nkg_domain: AI\n---\nBody\n";

TEST(DocumentSignatureTest, SignatureTextJoinsFieldsWithNulsAndSortedTags) {
    // The s suffix keeps the embedded NULs inside the std::string. The tags "b","a" come out as
    // "a,b": sorted, then joined with commas.
    EXPECT_EQ(knowledgeGraphSignatureText(document({"b", "a"}), kFileWithPayload),
              "Plan\0Body\n\0a,b\0摘要\0RAG\x1f向量\0AI"s);
}

TEST(DocumentSignatureTest, UnreadableFileLeavesThreeNulsAndNothingAfter) {
    // With no file text the last field ends with its NUL and nothing follows it. The second
    // expectation shows that a summary alone does not produce a payload.
    EXPECT_EQ(knowledgeGraphSignatureText(document({"a"}), std::nullopt), "Plan\0Body\n\0a\0"s);
    // Without concepts and domains the payload part is empty even with a summary.
    EXPECT_EQ(knowledgeGraphSignatureText(document({"a"}), "---\nkg_summary: S\n---\nBody\n"s), "Plan\0Body\n\0a\0"s);
}

TEST(DocumentSignatureTest, SignatureIsTheSha256OfTheText) {
    const auto doc = document({"x", "y"});
    const auto signature = knowledgeGraphDocumentSignature(doc, kFileWithPayload);
    EXPECT_EQ(signature, sha256(knowledgeGraphSignatureText(doc, kFileWithPayload)));
    // A 64-character lowercase hex string is the 32-byte SHA-256 digest.
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(DocumentSignatureTest, WhatChangesTheSignature) {
    const auto base = knowledgeGraphDocumentSignature(document({"beta", "alpha"}), kFileWithPayload);
    // Tag order does not matter, but tag case and the title do.
    EXPECT_EQ(knowledgeGraphDocumentSignature(document({"alpha", "beta"}), kFileWithPayload), base);
    EXPECT_NE(knowledgeGraphDocumentSignature(document({"Alpha", "beta"}), kFileWithPayload), base);
    EXPECT_NE(knowledgeGraphDocumentSignature(document({"alpha", "beta"}, "Other"), kFileWithPayload), base);
    // The file's own body counts only through its payload; the body is the document list's.
    EXPECT_EQ(knowledgeGraphDocumentSignature(document({"alpha", "beta"}), kFileWithPayload + "more"), base);
    // A missing file drops the payload, so it is not the same as a file that has one.
    EXPECT_NE(knowledgeGraphDocumentSignature(document({"alpha", "beta"}), std::nullopt), base);

    // Another front-matter key of the file leaves it alone; a domain added to the file changes it.
    const std::string plain = "---\ntitle: Plan\n---\nBody\n";
    // This is the baseline for a file whose front matter has no kg_ keys. A kg_domain key by
    // itself is enough to change the signature.
    const auto withoutPayload = knowledgeGraphDocumentSignature(document({"a"}), plain);
    EXPECT_EQ(knowledgeGraphDocumentSignature(document({"a"}), "---\ntitle: Plan\nstatus: paused\n---\nBody\n"),
              withoutPayload);
    EXPECT_NE(knowledgeGraphDocumentSignature(document({"a"}), "---\ntitle: Plan\nkg_domain: AI\n---\nBody\n"),
              withoutPayload);
}

TEST(DocumentSignatureTest, TagsSortByComposedForm) {
    // An "é" written decomposed sorts where the composed one does (after "z"), not next to "e".
    const std::string composed = "\xC3\xA9";     // U+00E9
    // Byte order would put this form ("e" followed by a combining mark) before "f". The expected
    // text shows it sorted after "z", like the composed form, while still written as given.
    const std::string decomposed = "e\xCC\x81";  // U+0065 U+0301
    EXPECT_EQ(knowledgeGraphSignatureText(document({"z", decomposed, "f"}), std::nullopt),
              "Plan\0Body\n\0f,z,"s + decomposed + "\0"s);
    EXPECT_EQ(knowledgeGraphSignatureText(document({"z", composed, "f"}), std::nullopt),
              "Plan\0Body\n\0f,z,"s + composed + "\0"s);
}

// name serves as the instance name and as the printed value. PrintTo prints only name, so failure
// messages show the row's name rather than its raw bytes.
struct KeyRow {
    const char* name;
    std::string input;
    std::string key;
};

void PrintTo(const KeyRow& row, std::ostream* out) { *out << row.name; }

// Keys are trimmed and lowercased, with punctuation, symbols, emoji and whitespace removed;
// letters, digits and ideographs stay. This includes the four-byte ideograph of a
// supplementary-plane block, and punctuation alone gives an empty key.
const KeyRow kKeyRows[] = {
    {"TrimsLowercasesAndDropsPunctuation", " Machine Learning! ", "machinelearning"},
    {"DropsSpacesBetweenIdeographs", "深度 学习", "深度学习"},
    {"DropsSymbols", "A+B", "ab"},
    {"PunctuationOnlyIsEmpty", "--", ""},
    {"KeepsDigitsAndMarks", "Café 2024", "café2024"},
    {"KeepsIdeographsOfExtensionBlocks", "\xF0\xA0\x80\x80 x", "\xF0\xA0\x80\x80x"},  // U+20000
    {"DropsEmoji", "AI 🤖", "ai"},
    {"FullUnicodeLowercasing", "ÀÉÎ Σ", "àéîσ"},
    {"TrimsIdeographicSpace", "\u3000知识\u3000", "知识"},
};

class KeywordKeyTest : public ::testing::TestWithParam<KeyRow> {};

TEST_P(KeywordKeyTest, Normalises) { EXPECT_EQ(normalizeKeywordKey(GetParam().input), GetParam().key); }

// The lambda turns each row's name into the test name.
INSTANTIATE_TEST_SUITE_P(DocumentSignatureTest, KeywordKeyTest, ::testing::ValuesIn(kKeyRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct LabelRow {
    std::string label;
    // nullopt means the label maps to no relation type.
    std::optional<KGRelationType> type;
};

TEST(DocumentSignatureTest, RelationLabelsAndSynonyms) {
    // Case, surrounding whitespace, "_" and "-" spellings and several Chinese synonyms are
    // accepted. Near-misses such as "co-occurs", "part of", "reference" and the empty label give
    // nullopt.
    const LabelRow rows[] = {
        {"Is_A", KGRelationType::isA},
        {"  part-of \n", KGRelationType::partOf},
        {"references", KGRelationType::references},
        {"prerequisite", KGRelationType::requires_},
        {"依赖", KGRelationType::requires_},
        {"引起", KGRelationType::causes},
        {"冲突", KGRelationType::contradicts},
        {"Relate", KGRelationType::related},
        {"共现", KGRelationType::coOccurs},
        {"属于一种", KGRelationType::isA},
        {"组成部分", KGRelationType::partOf},
        {"co-occurs", std::nullopt},
        {"part of", std::nullopt},
        {"reference", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming the label names the failing row, because the loop runs inside a single test.
    for (const auto& row : rows) EXPECT_EQ(relationTypeFromLabel(row.label), row.type) << row.label;
}

}  // namespace
