/*
 * Turns a free-form relation label into a KGRelationType. The label is trimmed and lower-cased,
 * then matched against the raw values first and against a fixed synonym table after.
 */
#include "app/knowledge/KGRelationType.h"

#include <string>

#include "corvane/base/Text.h"

namespace pimo {

namespace {

// Pairs a type with one label, written as it looks after normalizing.
struct Synonym {
    KGRelationType type;
    std::string_view label;
};

// Compared in this order; the first match decides. `references` has none.
constexpr std::array<Synonym, 24> kSynonyms{{
    {KGRelationType::isA, "is-a"},          {KGRelationType::isA, "isa"},
    {KGRelationType::isA, "是一种"},        {KGRelationType::isA, "属于一种"},
    {KGRelationType::partOf, "part-of"},    {KGRelationType::partOf, "partof"},
    {KGRelationType::partOf, "部分"},       {KGRelationType::partOf, "组成部分"},
    {KGRelationType::requires_, "require"}, {KGRelationType::requires_, "prerequisite"},
    {KGRelationType::requires_, "前提"},    {KGRelationType::requires_, "依赖"},
    {KGRelationType::causes, "cause"},      {KGRelationType::causes, "导致"},
    {KGRelationType::causes, "引起"},       {KGRelationType::contradicts, "contradict"},
    {KGRelationType::contradicts, "矛盾"},  {KGRelationType::contradicts, "冲突"},
    {KGRelationType::related, "relate"},    {KGRelationType::related, "相关"},
    {KGRelationType::related, "关联"},      {KGRelationType::coOccurs, "co-occur"},
    {KGRelationType::coOccurs, "cooccurs"}, {KGRelationType::coOccurs, "共现"},
}};

}  // namespace

// Raw values win over synonyms: " IS_A " becomes "is_a" and matches the raw value, while "Is-A"
// becomes "is-a" and only the synonym table maps it to isA.
std::optional<KGRelationType> relationTypeFromLabel(std::string_view label) {
    const std::string normalized = corvane::text::lowercased(corvane::text::trimWhitespaceAndNewlines(label));
    if (auto type = fromRawValue<KGRelationType>(normalized)) return type;
    for (const auto& synonym : kSynonyms) {
        // The comparison is exact after normalizing, and lower-casing leaves the Chinese labels as
        // they are.
        if (synonym.label == normalized) return synonym.type;
    }
    return std::nullopt;
}

}  // namespace pimo
