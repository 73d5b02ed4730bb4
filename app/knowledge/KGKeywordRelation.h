/*
 * A plain value record in which fromId and toId are keyword ids giving the direction. A new
 * relation defaults to a local `related` link at confidence 0.5 with no note.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/knowledge/KGRelationSource.h"
#include "app/knowledge/KGRelationType.h"

namespace pimo {

// One directed relation between two keywords.
struct KGKeywordRelation {
    std::int64_t id = 0;
    std::int64_t fromId = 0;
    std::int64_t toId = 0;
    KGRelationType relationType = KGRelationType::related;
    KGRelationSource source = KGRelationSource::local;
    double confidence = 0.5;
    std::optional<std::string> note;

    bool operator==(const KGKeywordRelation&) const = default;
};

}  // namespace pimo
