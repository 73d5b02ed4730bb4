#pragma once

#include <array>
#include <cstdint>

#include "app/workspace/RawValue.h"

namespace pimo {

// The front-matter key `type` of a workspace document. One byte: every document holds one.
enum class DocumentType : std::uint8_t {
    plan,
    note,
    taskList,
    daily,
    review,
    reference,
    projectPlan,
    handoff,
    unknown
};

template <>
struct RawValues<DocumentType> {
    static constexpr std::array<RawValueEntry<DocumentType>, 9> table{{
        {DocumentType::plan, "plan"},
        {DocumentType::note, "note"},
        {DocumentType::taskList, "task-list"},
        {DocumentType::daily, "daily"},
        {DocumentType::review, "review"},
        {DocumentType::reference, "reference"},
        {DocumentType::projectPlan, "project-plan"},
        {DocumentType::handoff, "handoff"},
        {DocumentType::unknown, "unknown"},
    }};
};

}  // namespace pimo
