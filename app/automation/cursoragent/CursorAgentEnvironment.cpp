/*
 * Locates the cursor-agent executable among fixed candidate paths and builds the environment its
 * child process gets. This process's environ is copied into a map. The PATH is rebuilt with the
 * usual program folders first, HOME and USER are filled only when missing, and colour and terminal
 * features are turned off. The home folder comes from $HOME, or else from the user database read
 * with getpwuid_r, which also supplies the login name.
 */
#include "app/automation/cursoragent/CursorAgentEnvironment.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "corvane/skills/PromptParts.h"

extern char** environ;

namespace pimo::cursor_agent_environment {
namespace {

// Sizes the buffer from sysconf, falling back to 16384 when no size is reported. The returned
// pointer refers into `entry` and `buffer`, so both must outlive its use. It is null on error or
// when the user has no entry.
const passwd* userEntry(std::vector<char>& buffer, passwd& entry) {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    buffer.resize(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0) return nullptr;
    return found;
}

// Empty segments are dropped; "/a::/b" gives start 0, colon 2, push "/a"; start 3, colon 3, skip;
// start 4, colon 6, push "/b"; start 7 ends the loop. An empty value yields nothing.
std::vector<std::string> splitSearchPath(const std::string& value) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t colon = std::min(value.find(':', start), value.size());
        if (colon > start) entries.push_back(value.substr(start, colon - start));
        start = colon + 1;
    }
    return entries;
}

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    // is_regular_file follows links and, with the error_code form, reports false instead of
    // throwing; access checks execute permission.
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

Environment processEnvironment() {
    Environment environment;
    // Entries without '=' are skipped, values may contain '=', and emplace keeps the first of
    // duplicate names.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

}  // namespace

std::vector<std::filesystem::path> candidatePaths(const std::filesystem::path& homeFolder) {
    return {homeFolder.string() + "/.local/bin/cursor-agent", "/opt/homebrew/bin/cursor-agent",
            "/usr/local/bin/cursor-agent", "/usr/bin/cursor-agent"};
}

const std::vector<std::filesystem::path>& cursorAgentCandidatePaths() {
    // The list is built once, with the home folder as it is at first call, and is never destroyed.
    static const auto* paths = new std::vector<std::filesystem::path>(candidatePaths(userHomeFolder()));
    return *paths;
}

std::optional<std::filesystem::path> findCursorAgentBinary(const std::vector<std::filesystem::path>& candidates) {
    // The earliest executable candidate in list order wins.
    const auto found = std::find_if(candidates.begin(), candidates.end(), isExecutableFile);
    if (found == candidates.end()) return std::nullopt;
    return *found;
}

Environment childEnvironment(Environment inherited, const std::string& homeFolder, const std::string& loginName) {
    std::vector<std::string> path{"/opt/homebrew/bin",       "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin",
                                  homeFolder + "/.local/bin"};
    if (const auto existing = inherited.find("PATH"); existing != inherited.end()) {
        // Inherited entries are appended only when absent, so "/usr/bin:/my:/my" adds just "/my"
        // once.
        for (auto& entry : splitSearchPath(existing->second))
            if (std::find(path.begin(), path.end(), entry) == path.end()) path.push_back(std::move(entry));
    }
    inherited["PATH"] = corvane::join(path, ":");
    // try_emplace keeps an inherited value, even an empty one.
    inherited.try_emplace("HOME", homeFolder);
    inherited.try_emplace("USER", loginName);
    // These two always overwrite what was inherited.
    inherited["NO_COLOR"] = "1";
    inherited["TERM"] = "dumb";
    return inherited;
}

Environment cursorAgentEnvironment() {
    return childEnvironment(processEnvironment(), userHomeFolder(), userLoginName());
}

std::string userHomeFolder() {
    // An empty $HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer;
    passwd entry{};
    const passwd* user = userEntry(buffer, entry);
    // Without a database entry the result is the empty string.
    return user && user->pw_dir ? user->pw_dir : "";
}

std::string userLoginName() {
    std::vector<char> buffer;
    passwd entry{};
    const passwd* user = userEntry(buffer, entry);
    return user && user->pw_name ? user->pw_name : "";
}

}  // namespace pimo::cursor_agent_environment
