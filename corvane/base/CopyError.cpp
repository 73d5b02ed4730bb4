/*
 * Gives CopyError its own std::error_category named "copy", so a std::system_error from a stopped
 * or over-limit copy reads apart from errno failures.
 */
#include "corvane/base/CopyError.h"

#include <string>

namespace corvane {
namespace {

class CopyErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "copy"; }
    std::string message(int code) const override {
        switch (static_cast<CopyError>(code)) {
            case CopyError::tooLarge: return "the copy would write more data than it may";
            case CopyError::tooManyItems: return "the copy would make more items than it may";
            case CopyError::stopped: return "the copy was stopped";
        }
        return "unknown copy error";
    }
};

}  // namespace

const std::error_category& copyCategory() {
    // A single function-local instance, built once on first call, so every error code refers to
    // the same category object.
    static const CopyErrorCategory category;
    return category;
}

std::error_code make_error_code(CopyError error) { return {static_cast<int>(error), copyCategory()}; }

}  // namespace corvane
