// Reads arbitrary UTF-8 as a SKILL.md front matter (the loader leaves out files that are not
// UTF-8). Stops at the first broken rule: a name or description that is read is never empty and
// stands in the text as written, less one pair of quotes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/Text.h"
#include "corvane/skills/SkillFrontMatter.h"

namespace {

void checkValue(std::string_view text, const std::optional<std::string>& value) {
    if (!value) return;
    if (value->empty() || text.find(*value) == std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!corvane::text::isValidUtf8(text)) return -1;  // not kept in the corpus
    const auto frontMatter = corvane::SkillFrontMatter::parse(text);
    checkValue(text, frontMatter.name);
    checkValue(text, frontMatter.description);
    return 0;
}
