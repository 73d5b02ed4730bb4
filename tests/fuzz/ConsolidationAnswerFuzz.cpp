// Reads arbitrary bytes as the model's answer to a memory consolidation, as the coordinator does,
// and merges the bullets into a memory text. Stops at the first broken rule: every bullet begins
// "- ", every proposal names a field and a value, and the merged memory keeps at most 40 bullets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/agent/memory/ConsolidationAnswer.h"
#include "app/agent/memory/PersonalMemoryFiles.h"
#include "corvane/base/Text.h"
#include "tests/fuzz/QuietLogs.h"

namespace {

std::size_t bulletCount(std::string_view text) {
    std::size_t count = 0;
    for (const auto line : corvane::text::splitAtEveryNewline(text)) {
        if (corvane::text::startsWith(line, "- ") || corvane::text::startsWith(line, "* ")) ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const auto bullets = pimo::ConsolidationAnswer::parseMemoryBullets(answer);
    std::string memory = "---\ntype: memory\n---\n# 记忆\n";
    for (const auto& bullet : bullets) {
        if (!corvane::text::startsWith(bullet, "- ")) std::abort();
        memory += bullet + "\n";
    }
    for (const auto& proposal : pimo::ConsolidationAnswer::parseProfileCandidates(answer)) {
        if (proposal.field.empty() || proposal.proposedValue.empty()) std::abort();
    }
    const auto trimmed = pimo::PersonalMemoryFiles::trimMemoryText(memory);
    if (bulletCount(trimmed) > pimo::PersonalMemoryFiles::kMaxMemoryBullets) std::abort();
    return 0;
}
