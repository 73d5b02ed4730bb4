#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "app/workspace/RawValue.h"

namespace pimo {

// The meaning of a relation between two keywords; stored in `keyword_relations.relation_type`.
// (`requires_` carries an underscore only because `requires` is a C++ keyword.)
enum class KGRelationType { isA, partOf, requires_, causes, contradicts, related, coOccurs, references };

template <>
struct RawValues<KGRelationType> {
    static constexpr std::array<RawValueEntry<KGRelationType>, 8> table{{
        {KGRelationType::isA, "is_a"},
        {KGRelationType::partOf, "part_of"},
        {KGRelationType::requires_, "requires"},
        {KGRelationType::causes, "causes"},
        {KGRelationType::contradicts, "contradicts"},
        {KGRelationType::related, "related"},
        {KGRelationType::coOccurs, "co_occurs"},
        {KGRelationType::references, "references"},
    }};
};

// The relation type a free-form label names, in English or Chinese: trimmed and lower-cased, it is
// a raw value or one of a few fixed synonyms ("is-a", "前提", "共现", ...). Nothing otherwise.
std::optional<KGRelationType> relationTypeFromLabel(std::string_view label);

}  // namespace pimo
