/*
 * Names, creates and writes cursor-agent transcript files. Each call resolves its day folder
 * (creating it 0700), then builds a base name from the start time and a filtered label.
 * openLiveTranscript claims a numbered stem with an exclusive create of ".live.txt", and
 * writeTranscript later writes ".txt" under that stem atomically, or picks a free stem itself when
 * there was no live file. The two date formatters are built once, on first use, under a once flag.
 */
#include "app/automation/cursoragent/CursorAgentTranscripts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cmath>
#include <ctime>

#include "app/automation/cursoragent/CursorAgentLog.h"
#include "corvane/base/Text.h"
#include "platform/AtomicWrite.h"
#include "platform/UserDataFolder.h"

namespace pimo {
namespace {

// Owner-only permissions: folders rwx for the user, files read/write for the user.
constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;
constexpr std::size_t kHeaderPromptCharacters = 300;
// Calls that start in the same millisecond with the same label get "_2", "_3", … up to this.
constexpr int kMostNamesPerStem = 1000;

std::string boxRule() {
    std::string line;
    // "─" is a multi-byte UTF-8 character, so the rule is built by appending the string 27 times.
    for (int i = 0; i < 27; ++i) line += "─";
    return line;
}

std::string section(std::string_view title, std::string_view body) {
    // The size in the heading counts characters, not bytes, of the body.
    return "\n\n── " + std::string(title) + " (" + std::to_string(corvane::text::characterCount(body)) + " chars) " +
           boxRule() + "\n" + std::string(body);
}

std::string liveHeader(std::string_view label, std::string_view startedAt, std::string_view prompt) {
    return "=== cursor-agent LIVE transcript ===\nlabel   : " + std::string(label) +
           "\nstarted : " + std::string(startedAt) +
           "\nprompt  : " + corvane::text::prefix(prompt, kHeaderPromptCharacters) + "\n\n── stdout (streaming) " +
           boxRule() + "\n";
}

// Creates every missing folder of `path` readable by the user only; `path` itself ends up 0700.
std::optional<platform::Error> makePrivateFolder(const std::filesystem::path& path) {
    // Each prefix of `path` is made in turn; an absolute path starts with "/", which gives EEXIST.
    // Existing components keep their modes, and only `path` itself is then set to 0700.
    std::filesystem::path partial;
    for (const auto& component : path) {
        partial /= component;
        if (::mkdir(partial.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
            return platform::Error::posix(errno, partial);
    }
    if (::chmod(path.c_str(), kPrivateFolder) != 0) return platform::Error::posix(errno, path);
    return std::nullopt;
}

std::filesystem::path withSuffix(const std::filesystem::path& stem, std::string_view suffix) {
    return stem.string() + std::string(suffix);
}

std::filesystem::path numberedStem(const std::filesystem::path& folder, const std::string& base, int number) {
    // The first stem has no counter: "093015_042_fix", then "093015_042_fix_2",
    // "093015_042_fix_3".
    return folder / (number == 1 ? base : base + "_" + std::to_string(number));
}

bool entryExists(const std::filesystem::path& path) {
    // lstat, so that a link at that name, even a dangling one, counts as taken.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

CursorAgentTranscripts::CursorAgentTranscripts(std::optional<std::filesystem::path> folder, const corvane::Clock& clock)
    : folder_(std::move(folder)), clock_(clock) {}

void CursorAgentTranscripts::makeFormatters() const {
    // call_once builds both formatters exactly once, even when several threads reach here
    // together.
    std::call_once(formattersMade_, [this] {
        dayFormatter_ = std::make_unique<const platform::DateFormatter>("yyyy-MM-dd", "en_US_POSIX");
        timeFormatter_ = std::make_unique<const platform::DateFormatter>("HHmmss_SSS", "en_US_POSIX");
    });
}

const platform::DateFormatter& CursorAgentTranscripts::dayFormatter() const {
    makeFormatters();
    return *dayFormatter_;
}

const platform::DateFormatter& CursorAgentTranscripts::timeFormatter() const {
    makeFormatters();
    return *timeFormatter_;
}

std::optional<std::filesystem::path> CursorAgentTranscripts::defaultFolder() {
    const auto data = platform::userDataFolder();
    if (!data) return std::nullopt;
    return *data / "Pimo" / "cursor-agent-transcripts";
}

std::shared_ptr<CursorAgentLiveTranscript> CursorAgentTranscripts::openLiveTranscript(std::string_view label,
                                                                                      corvane::Date startedAt,
                                                                                      std::string_view prompt) const {
    auto folder = dayFolder(startedAt);
    if (!folder) {
        cursorAgentLogger().error("[CursorAgent] failed to open live transcript: " +
                                  folder.error().localizedDescription);
        return nullptr;
    }
    const std::string base = baseName(label, startedAt);
    for (int number = 1; number <= kMostNamesPerStem; ++number) {
        const auto stem = numberedStem(folder.value(), base, number);
        // A stem whose final ".txt" exists belongs to a finished call and is skipped. O_EXCL makes
        // the create fail when another call already holds this ".live.txt", so two concurrent
        // calls never share a stem.
        if (entryExists(withSuffix(stem, ".txt"))) continue;
        const auto path = withSuffix(stem, ".live.txt");
        corvane::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFile));
        // Only EEXIST moves on to the next number; any other open failure ends the attempt with
        // nullptr.
        if (!file.isOpen() && errno == EEXIST) continue;
        if (!file.isOpen()) {
            cursorAgentLogger().error("[CursorAgent] failed to open live transcript: " +
                                      platform::Error::posix(errno, path).localizedDescription);
            return nullptr;
        }
        auto live = std::make_shared<CursorAgentLiveTranscript>(std::move(file), stem);
        live->append(liveHeader(label, startTimeDescription(startedAt), prompt));
        cursorAgentLogger().info("[CursorAgent][" + std::string(label) + "] live transcript: " + path.string());
        return live;
    }
    // Reached when all 1000 stems are taken; it is reported as EEXIST on the unnumbered name.
    cursorAgentLogger().error(
        "[CursorAgent] failed to open live transcript: " +
        platform::Error::posix(EEXIST, withSuffix(folder.value() / base, ".live.txt")).localizedDescription);
    return nullptr;
}

void CursorAgentTranscripts::writeTranscript(const std::optional<std::filesystem::path>& stem,
                                             const Record& record) const {
    const std::string tag = "[CursorAgent][" + std::string(record.label) + "] ";
    auto folder = dayFolder(record.startedAt);
    if (!folder) {
        cursorAgentLogger().error(tag + "transcript write failed: " + folder.error().localizedDescription);
        return;
    }
    std::filesystem::path chosen;
    // The live file's stem is reused so that ".txt" lands beside ".live.txt". Otherwise the first
    // stem with neither file is chosen; if all are taken, `chosen` is left at the 1000th stem.
    if (stem) {
        chosen = *stem;
    } else {
        const std::string base = baseName(record.label, record.startedAt);
        for (int number = 1; number <= kMostNamesPerStem; ++number) {
            chosen = numberedStem(folder.value(), base, number);
            if (!entryExists(withSuffix(chosen, ".txt")) && !entryExists(withSuffix(chosen, ".live.txt"))) break;
        }
    }
    const auto path = withSuffix(chosen, ".txt");
    // The text is written atomically with mode 0600.
    if (auto written = platform::writeFileAtomically(path, finalText(record), {kPrivateFile}); !written) {
        cursorAgentLogger().error(tag + "transcript write failed: " + written.error().localizedDescription);
        return;
    }
    cursorAgentLogger().info(tag + "transcript saved: " + path.string());
}

std::string CursorAgentTranscripts::safeLabel(std::string_view label) {
    std::string safe;
    const auto* bytes = reinterpret_cast<const uint8_t*>(label.data());
    const auto length = static_cast<int32_t>(label.size());
    // U8_NEXT reads one code point and moves `i` past it. An ill-formed sequence gives c < 0 and
    // becomes a single "_". Kept characters are copied as their original bytes, so "fix login/ä"
    // becomes "fix_login_ä".
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        const bool kept = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (kept || c == '.' || c == '_' || c == '-') {
            safe.append(label.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        } else {
            safe += '_';
        }
    }
    return safe;
}

std::string CursorAgentTranscripts::startTimeDescription(corvane::Date date) {
    // Rounded down to whole seconds, so -0.5 becomes -1, and formatted in UTC.
    const auto seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

platform::Expected<std::filesystem::path> CursorAgentTranscripts::dayFolder(corvane::Date startedAt) const {
    // Without a data folder every call fails with ENOENT, and the callers log it and write
    // nothing.
    if (!folder_) return platform::Error{"Pimo", ENOENT, "找不到用户数据文件夹（HOME 未设置）"};
    const auto day = *folder_ / dayFormatter().format(startedAt);
    // Both folders are made on every call, so a deleted transcript folder is made again and its
    // mode reset to 0700.
    if (auto failure = makePrivateFolder(*folder_)) return *failure;
    if (auto failure = makePrivateFolder(day)) return *failure;
    return day;
}

std::string CursorAgentTranscripts::baseName(std::string_view label, corvane::Date startedAt) const {
    // For example "093015_042" + "_" + "fix-login".
    return timeFormatter().format(startedAt) + "_" + safeLabel(label);
}

std::string CursorAgentTranscripts::finalText(const Record& record) const {
    // Elapsed is measured when the final text is built and truncated to whole seconds.
    const auto elapsed = static_cast<std::int64_t>(clock_.now().secondsSince(record.startedAt));
    return "=== cursor-agent transcript ===\nlabel    : " + std::string(record.label) +
           "\nstarted  : " + startTimeDescription(record.startedAt) + "\nelapsed  : " + std::to_string(elapsed) +
           "s\nexitCode : " + std::to_string(record.exitCode) + "\nerror    : " + record.error.value_or("-") +
           section("prompt", record.prompt) + section("stdout", record.standardOutput) +
           section("stderr", record.standardError) + "\n";
}

}  // namespace pimo
