#include "platform/Error.h"

#include <cerrno>
#include <cstring>

#include "corvane/base/ConfinementError.h"

namespace pimo::platform {

namespace {

std::string describe(int err, const std::string& name) {
    const std::string quoted = "“" + name + "”";
    switch (err) {
        case ENOENT: return "文件" + quoted + "不存在。";
        case EACCES:
        case EPERM: return "没有权限访问" + quoted + "。";
        case EROFS: return quoted + "位于只读的磁盘上，无法写入。";
        case ENOSPC:
        case EDQUOT: return "磁盘空间不足，无法写入" + quoted + "。";
        case EISDIR: return quoted + "是一个文件夹。";
        case ENOTDIR: return quoted + "的路径中有一项不是文件夹。";
        case EEXIST: return quoted + "已存在。";
        case ENAMETOOLONG: return "文件名" + quoted + "太长。";
        case EFBIG: return quoted + "超出了允许的文件大小。";
        case ENOTEMPTY: return "文件夹" + quoted + "不是空的。";
        case EIO: return "读写" + quoted + "时发生输入输出错误。";
        default: return "无法访问" + quoted + "：" + std::strerror(err);
    }
}

}  // namespace

Error Error::posix(int errnoValue, const std::filesystem::path& path) {
    return Error{kPosixDomain, errnoValue, describe(errnoValue, displayName(path))};
}

Error Error::of(const std::error_code& failure, const std::filesystem::path& path) {
    if (failure.category() != corvane::confinementCategory()) return posix(failure.value(), path);
    if (failure == corvane::ConfinementError::unsupportedKernel) {
        return Error{
            kConfinementDomain, failure.value(),
            "此系统的内核无法把文件访问限制在工作区内（需要 Linux 5.6 或更新版本），为安全起见不读写工作区文件。"};
    }
    return Error{kConfinementDomain, failure.value(), "“" + displayName(path) + "”链接到工作区之外。"};
}

bool Error::isFileNotFound() const { return isPosix(ENOENT); }

bool Error::isOutsideWorkspace() const {
    return domain == kConfinementDomain && code == static_cast<int>(corvane::ConfinementError::outsideRoot);
}

std::string displayName(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (!name.empty()) return name;
    const std::string parentName = path.parent_path().filename().string();  // "/a/b/" → "b"
    return parentName.empty() ? path.string() : parentName;
}

}  // namespace pimo::platform
