#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/agent/memory/ProfilePendingProposal.h"

// Reading the model's answer to a memory consolidation: a "## memory" section of dated bullets and an
// optional "## profile_candidates" section of "- field:值 | reason:..." lines. Lines break at every
// newline character and are trimmed of spaces before they are looked at. Pure functions.
namespace pimo::ConsolidationAnswer {

// The "- " lines of the first "## memory" section (heading matched case-insensitively, up to the
// next "## " heading); without any, every "- [" line of the whole answer.
std::vector<std::string> parseMemoryBullets(std::string_view answer);

// The proposals of the "## profile_candidates" section, in line order; lines that do not name a
// field and a value are skipped.
std::vector<ProfilePendingProposal> parseProfileCandidates(std::string_view answer);

}  // namespace pimo::ConsolidationAnswer
