#include "platform/AtomicWrite.h"

#include <system_error>

#include "corvane/base/RegularFile.h"

namespace pimo::platform {

Expected<void> writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                   AtomicWriteOptions options) {
    try {
        corvane::regular_file::writeAtomically(target, bytes, options.mode);
        return {};
    } catch (const std::system_error& failure) {
        return Error::posix(failure.code().value(), target);
    }
}

}  // namespace pimo::platform
