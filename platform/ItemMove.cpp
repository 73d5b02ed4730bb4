#include "platform/ItemMove.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "platform/FileStatus.h"

namespace pimo::platform {
namespace {

Expected<void> copyThenRemove(const std::filesystem::path& source, const std::filesystem::path& target) {
    // The rename refused to replace; the copy must refuse as well. Checked first so that a target
    // that appears meanwhile is the only way to lose the race, and copy() then fails on it too.
    if (itemExists(target)) return Error::posix(EEXIST, target);
    std::error_code ec;
    std::filesystem::copy(source, target,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        if (ec.value() != EEXIST) std::filesystem::remove_all(target, ignored);
        return Error::posix(ec.value(), target);
    }
    std::filesystem::remove_all(source, ec);
    if (ec) return Error::posix(ec.value(), source);
    return {};
}

}  // namespace

Expected<void> moveItemWithoutReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    if (error == EXDEV) return copyThenRemove(source, target);
    return Error::posix(error, error == EEXIST ? target : source);
}

}  // namespace pimo::platform
