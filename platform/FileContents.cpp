#include "platform/FileContents.h"

#include <cerrno>
#include <system_error>

#include "corvane/base/RegularFile.h"

namespace pimo::platform {

Expected<std::string> readFileContents(const std::filesystem::path& path, std::size_t maximumBytes) {
    try {
        return corvane::regular_file::read(path, maximumBytes);
    } catch (const std::system_error& failure) {
        if (failure.code().value() == EINVAL) {
            return Error{Error::kPosixDomain, EINVAL, "“" + displayName(path) + "”不是普通文件。"};
        }
        return Error::posix(failure.code().value(), path);
    }
}

}  // namespace pimo::platform
