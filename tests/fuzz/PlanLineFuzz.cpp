// Reads arbitrary bytes as a plan: its items, its description and each line on its own. Stops at
// the first difference from the plain reading of the grammar with the six tag patterns as regular
// expressions (on lines short enough for their quadratic search), or at a broken rule: items come
// in line order with their titles trimmed and valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/workspace/PlanMarkdown.h"
#include "corvane/base/Text.h"
#include "tests/support/workspace/RegexPlanLineReader.h"

namespace {

constexpr std::size_t kLongestComparedLine = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const pimo::testing::RegexPlanLineReader reference;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    int previous = -1;
    for (const auto& item : pimo::PlanMarkdown::parseTodayPlanLines(text)) {
        if (item.lineIndex <= previous) std::abort();
        previous = item.lineIndex;
        if (!corvane::text::isValidUtf8(item.title) || item.title != corvane::text::trimWhitespace(item.title))
            std::abort();
    }
    (void)pimo::PlanMarkdown::descriptionSection(text);

    std::size_t start = 0;
    for (int index = 0; start <= text.size(); ++index) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const auto line = corvane::text::trimWhitespace(text.substr(start, end - start));
        if (line.size() <= kLongestComparedLine &&
            pimo::PlanMarkdown::parsePlanLine(line, index) != reference.parse(line, index))
            std::abort();
        start = end + 1;
    }
    return 0;
}
