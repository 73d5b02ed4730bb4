#include "corvane/skills/js/SandboxEnvironment.h"

#include <system_error>

namespace corvane::SandboxEnvironment {

std::filesystem::path sandboxDirectory() {
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    if (error) temporary = "/tmp";
    return temporary / "CorvaneSandbox";
}

}  // namespace corvane::SandboxEnvironment
