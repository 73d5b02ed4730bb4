#pragma once

#include <system_error>

namespace corvane {

// Why a copy of an item tree ended before it was complete, as a std::error_code of its own category,
// so that callers tell these apart from an errno of the file system.
enum class CopyError {
    // The data to copy is more than CopyLimits::maximumBytes.
    tooLarge = 1,
    // The items to copy are more than CopyLimits::maximumItems.
    tooManyItems,
    // The caller asked the copy to stop.
    stopped,
};

const std::error_category& copyCategory();
std::error_code make_error_code(CopyError error);

}  // namespace corvane

template <>
struct std::is_error_code_enum<corvane::CopyError> : std::true_type {};
