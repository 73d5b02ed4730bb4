/*
 * Gives ConfinementError its own std::error_category, so an error code made from it reads as a
 * "confinement" refusal with its own message rather than as an errno.
 */
#include "corvane/base/ConfinementError.h"

#include <string>

namespace corvane {
namespace {

class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "confinement"; }
    std::string message(int code) const override {
        switch (static_cast<ConfinementError>(code)) {
            case ConfinementError::outsideRoot: return "the path leads out of the confined folder";
            case ConfinementError::unsupportedKernel:
                return "the kernel cannot confine file access to a folder (openat2 needs Linux 5.6)";
        }
        // Any other number falls through to here.
        return "unknown confinement error";
    }
};

}  // namespace

const std::error_category& confinementCategory() {
    // One shared instance, because error codes compare categories by address, so every code must
    // point to this object.
    static const Category category;
    return category;
}

std::error_code make_error_code(ConfinementError error) { return {static_cast<int>(error), confinementCategory()}; }

}  // namespace corvane
