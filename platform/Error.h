#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace pimo::platform {

// A failure of a platform call, carried as a value up to the place that shows it. The description is
// written for the user (in Chinese), the domain and code identify the failure for logs and for code
// that reacts to one kind ("POSIX" domain: the code is the errno value).
struct Error {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    static constexpr const char* kPosixDomain = "POSIX";
    // Refusals of the workspace's confinement (corvane::ConfinementError): a path or a link that
    // leads out of the workspace, or a kernel that cannot keep access inside it.
    static constexpr const char* kConfinementDomain = "PimoConfinement";

    // An errno failure of an operation on `path`; the description names the file by its last component.
    static Error posix(int errnoValue, const std::filesystem::path& path);
    // The failure of an operation on `path` as the library reports it: an errno, or a refusal of
    // the confinement.
    static Error of(const std::error_code& failure, const std::filesystem::path& path);

    bool isPosix(int errnoValue) const { return domain == kPosixDomain && code == errnoValue; }
    bool isFileNotFound() const;
    bool isOutsideWorkspace() const;
};

// The name a user recognises a path by: its last component, or the whole path for "/" and "".
std::string displayName(const std::filesystem::path& path);

}  // namespace pimo::platform
