#pragma once

#include <array>
#include <cstdint>

#include "app/workspace/RawValue.h"

namespace pimo {

// The front-matter key `status` of a workspace document. One byte: every document holds one.
enum class DocumentStatus : std::uint8_t { active, paused, completed, archived };

template <>
struct RawValues<DocumentStatus> {
    static constexpr std::array<RawValueEntry<DocumentStatus>, 4> table{{
        {DocumentStatus::active, "active"},
        {DocumentStatus::paused, "paused"},
        {DocumentStatus::completed, "completed"},
        {DocumentStatus::archived, "archived"},
    }};
};

}  // namespace pimo
