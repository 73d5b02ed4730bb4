#pragma once

#include <array>

#include "app/workspace/RawValue.h"

namespace pimo {

// Where a link between a document and a keyword came from; stored in `document_keywords.source`.
enum class KGKeywordSource { directory, frequency, agent, llm, tag, taskTag };

template <>
struct RawValues<KGKeywordSource> {
    static constexpr std::array<RawValueEntry<KGKeywordSource>, 6> table{{
        {KGKeywordSource::directory, "directory"},
        {KGKeywordSource::frequency, "frequency"},
        {KGKeywordSource::agent, "agent"},
        {KGKeywordSource::llm, "llm"},
        {KGKeywordSource::tag, "tag"},
        {KGKeywordSource::taskTag, "task_tag"},
    }};
};

}  // namespace pimo
