// Writes arbitrary bytes as a chat archive day file and as the archive's consolidation state, and
// reads them back as memory consolidation does: the day's text (UTF-8, else nothing) into the
// request, the state as its list of days. Stops at the first broken rule: the request is valid
// UTF-8 and carries at most the capped day, and the state is empty or its days are texts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/agent/memory/PersonalMemoryCoordinator.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "corvane/base/Text.h"
#include "platform/ConfinedFolder.h"
#include "tests/fuzz/QuietLogs.h"

namespace {

namespace fs = std::filesystem;

// A workspace of this process's own in the temporary folder, removed when the process exits.
struct TemporaryWorkspace {
    fs::path root = fs::temp_directory_path() / ("archive-day-fuzz-" + std::to_string(getpid()));
    TemporaryWorkspace() { fs::create_directories(pimo::PersonalMemoryCoordinator::archiveFolder(root)); }
    ~TemporaryWorkspace() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const fs::path& workspace() {
    static const TemporaryWorkspace workspace;
    return workspace.root;
}

void writeBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto folder = pimo::PersonalMemoryCoordinator::archiveFolder(workspace());

    const auto day = folder / "2025-03-01.md";
    writeBytes(day, bytes);
    static const auto root = pimo::platform::openConfinedRoot(workspace());
    const auto read = pimo::CoordinatedFileIO::readTextWithEncodingFallback(root.value(), day, false);
    if (!read.isError && !corvane::text::isValidUtf8(read.text)) std::abort();
    const std::string text = read.isError ? std::string() : read.text;
    const auto prompt = pimo::PersonalMemoryCoordinator::consolidationPrompt("", "", {{"2025-03-01", text}});
    if (!corvane::text::isValidUtf8(prompt)) std::abort();
    if (corvane::text::characterCount(prompt) >
        corvane::text::characterCount(
            pimo::PersonalMemoryCoordinator::consolidationPrompt("", "", {{"2025-03-01", ""}})) +
            pimo::PersonalMemoryCoordinator::kArchiveDayCap + 1)
        std::abort();

    writeBytes(folder / "consolidation-state.json", bytes);
    for (const auto& consolidated :
         pimo::PersonalMemoryCoordinator::loadConsolidationState(workspace()).consolidatedDays) {
        if (!corvane::text::isValidUtf8(consolidated)) std::abort();
    }
    return 0;
}
