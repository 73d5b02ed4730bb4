#pragma once

#include <filesystem>
#include <string>

namespace pimo::platform {

// A failure of a platform call, carried as a value up to the place that shows it. The description is
// written for the user (in Chinese), the domain and code identify the failure for logs and for code
// that reacts to one kind ("POSIX" domain: the code is the errno value).
struct Error {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    static constexpr const char* kPosixDomain = "POSIX";

    // An errno failure of an operation on `path`; the description names the file by its last component.
    static Error posix(int errnoValue, const std::filesystem::path& path);

    bool isPosix(int errnoValue) const { return domain == kPosixDomain && code == errnoValue; }
    bool isFileNotFound() const;
};

// The name a user recognises a path by: its last component, or the whole path for "/" and "".
std::string displayName(const std::filesystem::path& path);

}  // namespace pimo::platform
