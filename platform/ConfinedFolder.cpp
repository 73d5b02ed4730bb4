#include "platform/ConfinedFolder.h"

#include <atomic>
#include <system_error>

#include "corvane/base/ConfinementError.h"
#include "corvane/base/Logger.h"

namespace pimo::platform {
namespace {

// Said once: on such a kernel every access to the workspace is refused with the same reason.
void reportUnsupportedKernel(const Error& error) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) return;
    static const auto* log = new corvane::Logger("com.kestrow.pimo", "workspace");
    log->error("[Workspace] " + error.localizedDescription);
}

}  // namespace

Expected<corvane::ConfinedRoot> openConfinedRoot(const std::filesystem::path& root) {
    try {
        return corvane::ConfinedRoot::open(root);
    } catch (const std::system_error& failure) {
        Error error = Error::of(failure.code(), root);
        if (failure.code() == corvane::ConfinementError::unsupportedKernel) reportUnsupportedKernel(error);
        return error;
    }
}

}  // namespace pimo::platform
