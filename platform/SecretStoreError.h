#pragma once

#include <chrono>
#include <string_view>

#include "platform/Error.h"

namespace pimo::platform {

// The failures of a SecretStore, in the Error domain "SecretStore".
namespace secret_store_error {

inline constexpr const char* kDomain = "SecretStore";

enum Code {
    unavailable = 1,  // no Secret Service answered on the session bus
    timedOut = 2,     // the keyring did not answer within the deadline
    locked = 3,       // the keyring stayed locked (the unlock prompt was dismissed)
    failed = 4,       // the keyring answered with another error
};

Error makeUnavailable();
Error makeTimedOut(std::chrono::milliseconds deadline);
Error makeLocked();
// `detail` is the keyring's own message; it never holds a secret.
Error makeFailed(std::string_view detail);

bool is(const Error& error, Code code);

}  // namespace secret_store_error
}  // namespace pimo::platform
