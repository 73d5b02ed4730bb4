#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Where cursor-agent is looked for and the environment it runs in.
namespace pimo::cursor_agent_environment {

using Environment = std::map<std::string, std::string>;

// The places a user installs cursor-agent, in the order they are tried: the home folder's
// .local/bin, then /opt/homebrew/bin, /usr/local/bin and /usr/bin.
std::vector<std::filesystem::path> candidatePaths(const std::filesystem::path& homeFolder);
// The candidates for this user, built once on first use.
const std::vector<std::filesystem::path>& cursorAgentCandidatePaths();

// The first candidate that is an executable file (a link to one counts), or nothing.
std::optional<std::filesystem::path> findCursorAgentBinary(const std::vector<std::filesystem::path>& candidates);

// `inherited` with a PATH that starts with the usual program folders and the home folder's
// .local/bin and keeps every further inherited entry once (empty entries dropped), HOME and USER
// filled in only where they are missing, colours off (NO_COLOR=1) and a terminal that claims no
// features (TERM=dumb).
Environment childEnvironment(Environment inherited, const std::string& homeFolder, const std::string& loginName);
// childEnvironment() of this process's environment and user.
Environment cursorAgentEnvironment();

// $HOME when set, else the home folder of the user database; the user's login name.
std::string userHomeFolder();
std::string userLoginName();

}  // namespace pimo::cursor_agent_environment
