#include "corvane/runtime/OtherError.h"

#include "corvane/base/Text.h"

namespace corvane {

std::string OtherError::debugDescription() const {
    return (origin.empty() ? std::string("OtherError") : origin) + "(" + text::debugQuoted(message) + ")";
}

}  // namespace corvane
