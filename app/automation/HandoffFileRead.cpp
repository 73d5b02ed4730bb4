#include "app/automation/HandoffFileRead.h"

#include <sys/stat.h>

#include <cerrno>

#include "corvane/skills/Paths.h"
#include "platform/Error.h"

namespace pimo::handoff_file {
namespace {

namespace fs = std::filesystem;

TextRead readFailure(const std::string& description) { return {"读取失败: " + description, true}; }

TextRead outsideTheWorkspace(const fs::path& file) {
    return readFailure("“" + platform::displayName(file) + "”链接到工作区之外。");
}

}  // namespace

Reader::Reader(CoordinatedFileIO& io, const fs::path& root) : io_(io) {
    std::error_code ec;
    workspace_ = fs::canonical(root, ec);
    if (ec) workspace_ = root;
}

TextRead Reader::read(const fs::path& file) const {
    auto target = confined(file);
    if (auto* refused = std::get_if<TextRead>(&target)) return *refused;
    return io_.readTextWaitingForDownload(std::get<fs::path>(target), true, kDownloadTimeoutSeconds, {}, kMaximumBytes);
}

std::variant<fs::path, TextRead> Reader::confined(const fs::path& file) const {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return readFailure(platform::Error::posix(errno, file).localizedDescription);
    if (!S_ISLNK(info.st_mode)) {
        if (!isInsideFolder(file.parent_path())) return outsideTheWorkspace(file);
        return file;
    }
    std::error_code ec;
    fs::path resolved = fs::canonical(file, ec);
    if (ec) return readFailure(platform::Error::posix(ec.value(), file).localizedDescription);
    if (!corvane::paths::isWithin(resolved, workspace_)) return outsideTheWorkspace(file);
    return resolved;
}

// Most files of a scan share a few folders, each resolved once: resolving a path asks the file
// system about every component.
bool Reader::isInsideFolder(const fs::path& folder) const {
    std::lock_guard lock(mutex_);
    const auto known = folders_.find(folder.native());
    if (known != folders_.end()) return known->second;
    std::error_code ec;
    const fs::path resolved = fs::canonical(folder, ec);
    return folders_[folder.native()] = !ec && corvane::paths::isWithin(resolved, workspace_);
}

}  // namespace pimo::handoff_file
