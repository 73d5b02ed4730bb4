#pragma once

#include <system_error>

namespace corvane {

// Why a confined folder (ConfinedRoot) refused an operation, as a std::error_code of its own
// category, so that callers tell a refusal apart from an errno of the file system.
enum class ConfinementError {
    // The path, or a symbolic link on its way, leads out of the folder.
    outsideRoot = 1,
    // The kernel cannot resolve paths beneath a folder (openat2 needs Linux 5.6).
    unsupportedKernel,
};

const std::error_category& confinementCategory();
std::error_code make_error_code(ConfinementError error);

}  // namespace corvane

template <>
struct std::is_error_code_enum<corvane::ConfinementError> : std::true_type {};
