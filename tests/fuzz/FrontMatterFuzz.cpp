// Reads arbitrary bytes as a workspace document: its front matter and the document model made of
// it. Stops at the first broken rule: the body is what follows the block (a suffix of the text),
// and the document's texts are the model's own (valid UTF-8 where the text was).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/workspace/FrontMatter.h"
#include "app/workspace/PlannerDocument.h"
#include "corvane/base/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto frontMatter = pimo::parseFrontMatter(text);
    if (!corvane::text::endsWith(text, frontMatter.body)) std::abort();

    const auto document =
        pimo::PlannerDocument::make("/workspace/Plans/计划.md", text, pimo::WorkspaceDownloadStatus::local);
    if (corvane::text::isValidUtf8(text)) {
        if (!corvane::text::isValidUtf8(document.title)) std::abort();
        for (const auto& tag : document.tags) {
            if (!corvane::text::isValidUtf8(tag)) std::abort();
        }
    }
    return 0;
}
