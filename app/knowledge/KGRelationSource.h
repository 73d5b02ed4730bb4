#pragma once

#include <array>

#include "app/workspace/RawValue.h"

namespace pimo {

// Who wrote a relation between two keywords; stored in `keyword_relations.source`.
enum class KGRelationSource { local, llm, cooccurrence, manual };

template <>
struct RawValues<KGRelationSource> {
    static constexpr std::array<RawValueEntry<KGRelationSource>, 4> table{{
        {KGRelationSource::local, "local"},
        {KGRelationSource::llm, "llm"},
        {KGRelationSource::cooccurrence, "cooccurrence"},
        {KGRelationSource::manual, "manual"},
    }};
};

}  // namespace pimo
