#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/memory/ProfilePendingProposal.h"
#include "corvane/base/Date.h"

namespace pimo {

class CoordinatedFileIO;

// The two products of a memory consolidation in the workspace: bullets merged into
// .planner/agent/memory.md, which the system prompt carries, and profile proposals written to
// .planner/agent/profile.pending.json. The writers block the calling thread (call them off the UI
// thread) and report whether what they had to write is on disk, so consolidation can keep the
// archive days pending when it is not.
namespace PersonalMemoryFiles {

inline constexpr std::size_t kMaxMemoryBullets = 40;
inline constexpr std::size_t kMaxMemoryBodyCharacters = 6000;

std::filesystem::path memoryFile(const std::filesystem::path& root);
std::filesystem::path profilePendingFile(const std::filesystem::path& root);

// Appends the bullets (trimmed, each starting "- ") to memory.md, starting from the scaffold's
// template when the file is missing, and trims the result. An empty list writes nothing. False when
// the merge could not be written; a memory.md that exists but cannot be read as UTF-8 (not yet
// downloaded, say) is left as it is and also gives false.
bool appendMemoryBullets(CoordinatedFileIO& io, const std::filesystem::path& root,
                         const std::vector<std::string>& bullets);

// The memory text with its front matter kept, every other non-bullet line in front of the bullets,
// and the oldest bullets dropped until at most 40 remain and the body has at most 6000 characters
// (non-bullet lines are never dropped). Bullets are lines beginning "- " or "* ".
std::string trimMemoryText(std::string_view text);

// Replaces profile.pending.json with the proposals, stamped `now` in UTC ("2026-03-05T13:14:03Z").
// An empty list writes nothing. False when the file could not be written.
bool writeProfilePending(const std::vector<ProfilePendingProposal>& proposals, const std::filesystem::path& root,
                         corvane::Date now);

}  // namespace PersonalMemoryFiles
}  // namespace pimo
