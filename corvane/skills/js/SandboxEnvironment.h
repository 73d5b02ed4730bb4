#pragma once

#include <filesystem>

namespace corvane::SandboxEnvironment {

// The folder "CorvaneSandbox" in the system's temporary folder. Only computed; nothing creates or
// uses it.
std::filesystem::path sandboxDirectory();

}  // namespace corvane::SandboxEnvironment
