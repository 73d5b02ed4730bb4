/*
 * Builds the workspace paths of memory.md and profile.pending.json and writes the two
 * consolidation products through a confined root opened on the workspace folder.
 * appendMemoryBullets reads the current memory (or the scaffold's template), appends one "- " line
 * per bullet, and passes the whole text through trimMemoryText before one coordinated write.
 * trimMemoryText splits the body into non-bullet lines, which it keeps, and a queue of bullets,
 * which it drops from the oldest end. writeProfilePending serialises the proposals in order with
 * an "updated" stamp and replaces the file atomically.
 */
#include "app/agent/memory/PersonalMemoryFiles.h"

#include <deque>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/agent/memory/BehaviourLog.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/WorkspaceTemplates.h"
#include "corvane/base/Text.h"
#include "platform/ConfinedFolder.h"
#include "platform/InternetDateTimeFormatter.h"

namespace pimo::PersonalMemoryFiles {
namespace {

using corvane::text::startsWith;

// Only a dash or star followed by a space counts, so "-x" or an indented "  - x" stays a
// non-bullet line and is never dropped.
bool isBullet(std::string_view line) { return startsWith(line, "- ") || startsWith(line, "* "); }

// All lines of `first`, then all of `second`, joined by single line feeds with none at the end;
// two empty inputs give an empty string. The views point into the caller's text, which must
// outlive the call.
std::string joinLines(const std::vector<std::string_view>& first, const std::deque<std::string_view>& second) {
    std::string joined;
    bool any = false;
    auto add = [&](std::string_view line) {
        if (any) joined += '\n';
        joined += line;
        any = true;
    };
    for (auto line : first) add(line);
    for (auto line : second) add(line);
    return joined;
}

// Every line feed ends a line, so "a\n" gives "a" and "", and empty text gives one empty line;
// joining the pieces again restores the text exactly.
std::vector<std::string_view> splitAtLineFeeds(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

}  // namespace

std::filesystem::path memoryFile(const std::filesystem::path& root) {
    return root / ".planner" / "agent" / "memory.md";
}

std::filesystem::path profilePendingFile(const std::filesystem::path& root) {
    return root / ".planner" / "agent" / "profile.pending.json";
}

bool appendMemoryBullets(CoordinatedFileIO& io, const std::filesystem::path& rootFolder,
                         const std::vector<std::string>& bullets) {
    // Returns true without opening the root, so callers see success when there was nothing to
    // write.
    if (bullets.empty()) return true;
    const auto root = platform::openConfinedRoot(rootFolder);
    if (!root) return false;
    const auto file = memoryFile(root.value().path());
    std::string text;
    // Anything present at the path is read, not replaced by the template; a read that fails
    // returns false and leaves the file untouched.
    if (root.value().presence(file, corvane::ConfinedRoot::FinalLink::actOnLink) !=
        corvane::ConfinedRoot::Presence::absent) {
        const TextRead read = CoordinatedFileIO::readTextWithEncodingFallback(root.value(), file, false);
        if (read.isError) return false;
        text = read.text;
    } else {
        text = memoryTemplate();
    }
    // The line feed separates the new bullets from the old last line: "…\n- old" with bullets {" x
    // "} becomes "…\n- old\n- x\n".
    text += '\n';
    for (std::size_t i = 0; i < bullets.size(); ++i) {
        const std::string bullet = corvane::text::trimWhitespaceAndNewlines(bullets[i]);
        if (i > 0) text += '\n';
        // A bullet already starting "- " is kept as it is; any other, even one starting "* ", gets
        // "- " in front.
        text += startsWith(bullet, "- ") ? bullet : "- " + bullet;
    }
    text += '\n';
    // Trimming happens before the write, so the file only ever receives the trimmed text; the
    // result is whether the coordinated write succeeded.
    return io.writeTextCoordinated(root.value(), file, trimMemoryText(text)).hasValue();
}

std::string trimMemoryText(std::string_view text) {
    // Front matter is set aside first, so its lines are never counted, reordered or dropped as
    // bullets.
    const auto split = BehaviourLog::splitFrontMatter(text);
    std::vector<std::string_view> others;
    std::deque<std::string_view> bullets;
    // Non-bullet lines keep their order among themselves but all end up before every bullet, so
    // text between bullets moves above the list.
    for (auto line : splitAtLineFeeds(split.body)) {
        if (isBullet(line)) {
            bullets.push_back(line);
        } else {
            others.push_back(line);
        }
    }
    while (bullets.size() > kMaxMemoryBullets) bullets.pop_front();
    std::string joined = joinLines(others, bullets);
    // The limit counts characters of the joined body, one oldest bullet per pass. Forty bullets of
    // 200 characters join to 8039 characters; dropping to 29 gives 29 × 200 + 28 = 5828. With no
    // bullets left the body is kept even if longer.
    while (corvane::text::characterCount(joined) > kMaxMemoryBodyCharacters && !bullets.empty()) {
        bullets.pop_front();
        joined = joinLines(others, bullets);
    }
    // An absent or empty front matter gives the body alone; otherwise a single line feed joins
    // them.
    if (split.frontMatter && !split.frontMatter->empty()) return *split.frontMatter + "\n" + joined;
    return joined;
}

bool writeProfilePending(const std::vector<ProfilePendingProposal>& proposals, const std::filesystem::path& rootFolder,
                         corvane::Date now) {
    // Nothing is touched, so an existing profile.pending.json stays as it was.
    if (proposals.empty()) return true;
    // ordered_json keeps each proposal's keys in insertion order: field, proposedValue, reason.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& proposal : proposals) {
        list.push_back(nlohmann::ordered_json{
            {"field", proposal.field}, {"proposedValue", proposal.proposedValue}, {"reason", proposal.reason}});
    }
    nlohmann::ordered_json file;
    file["proposals"] = list;
    file["updated"] = platform::InternetDateTimeFormatter::formatUTC(now);
    const auto root = platform::openConfinedRoot(rootFolder);
    if (!root) return false;
    const auto target = profilePendingFile(root.value().path());
    // Folder creation and the atomic write report failure by throwing std::system_error; each such
    // failure becomes false, other exceptions pass through.
    try {
        root.value().createFolders(target.parent_path());
        root.value().writeAtomically(target, file.dump());
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace pimo::PersonalMemoryFiles
