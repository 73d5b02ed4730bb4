#pragma once

#include <array>

#include "app/workspace/RawValue.h"

namespace pimo {

// What a keyword of the knowledge graph names; stored in `keywords.kind`. (`concept_` carries an
// underscore only because `concept` is a C++ keyword.)
enum class KGKeywordKind { folder, document, concept_, domain, term };

template <>
struct RawValues<KGKeywordKind> {
    static constexpr std::array<RawValueEntry<KGKeywordKind>, 5> table{{
        {KGKeywordKind::folder, "folder"},
        {KGKeywordKind::document, "document"},
        {KGKeywordKind::concept_, "concept"},
        {KGKeywordKind::domain, "domain"},
        {KGKeywordKind::term, "term"},
    }};
};

}  // namespace pimo
