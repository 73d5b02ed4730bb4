#include "platform/Bookmark.h"

#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "corvane/base/BoundedJson.h"
#include "corvane/base/Text.h"
#include "platform/Path.h"

namespace pimo::platform {

using nlohmann::json;

namespace {

constexpr std::uint64_t kFormatVersion = 1;

std::optional<std::uint64_t> unsignedMember(const json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

}  // namespace

Expected<Data> Bookmark::create(const std::filesystem::path& path) {
    const std::filesystem::path standardized = standardizedPath(std::filesystem::absolute(path));
    if (!corvane::text::isValidUtf8(standardized.string())) {
        return Error{
            Error::kPosixDomain, EILSEQ,
            "路径“" + corvane::text::sanitizeUtf8(standardized.string()) + "”不是有效的 UTF-8 文本，无法记住。"};
    }
    struct stat info {};
    if (::stat(standardized.c_str(), &info) != 0) return Error::posix(errno, standardized);
    const json record = {{"v", kFormatVersion},
                         {"path", standardized.string()},
                         {"dev", static_cast<std::uint64_t>(info.st_dev)},
                         {"ino", static_cast<std::uint64_t>(info.st_ino)}};
    const std::string text = record.dump();
    return Data(text.begin(), text.end());
}

std::optional<Bookmark::Resolution> Bookmark::resolve(const Data& data) {
    const json record = corvane::bounded_json::parse(bytesOf(data));
    if (!record.is_object() || unsignedMember(record, "v") != kFormatVersion) return std::nullopt;
    const auto dev = unsignedMember(record, "dev");
    const auto ino = unsignedMember(record, "ino");
    const auto path = record.find("path");
    if (!dev || !ino || path == record.end() || !path->is_string()) return std::nullopt;
    const std::filesystem::path bookmarked = path->get<std::string>();
    if (bookmarked.empty() || !bookmarked.is_absolute()) return std::nullopt;

    struct stat info {};
    if (::stat(bookmarked.c_str(), &info) != 0) return std::nullopt;
    const bool sameItem =
        static_cast<std::uint64_t>(info.st_dev) == *dev && static_cast<std::uint64_t>(info.st_ino) == *ino;
    return Resolution{bookmarked, !sameItem};
}

}  // namespace pimo::platform
