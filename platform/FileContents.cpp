#include "platform/FileContents.h"

#include <cerrno>
#include <system_error>

#include "corvane/base/RegularFile.h"

namespace pimo::platform {

Expected<std::string> readFileContents(const std::filesystem::path& path, std::size_t maximumBytes) {
    try {
        return corvane::regular_file::read(path, maximumBytes);
    } catch (const std::system_error& failure) {
        return readFailure(failure.code(), path);
    }
}

Error readFailure(const std::error_code& failure, const std::filesystem::path& path) {
    if (failure == std::errc::invalid_argument) {
        return Error{Error::kPosixDomain, EINVAL, "“" + displayName(path) + "”不是普通文件。"};
    }
    return Error::of(failure, path);
}

}  // namespace pimo::platform
