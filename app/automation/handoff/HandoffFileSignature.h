#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How the handoff scan tells files apart and notices that one changed. Both use 64-bit FNV-1a in
// lower-case hexadecimal, and both are stored in the run records: never change them.
namespace pimo::handoff_file {

// What the change signature reads of a file besides its text; a value that cannot be read is absent.
struct Attributes {
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> modificationSeconds;  // since 1970 UTC, the fraction cut toward zero
};

// "handoff_file_" and the hash of the standardized path: a moved or renamed file is a new file.
std::string fileId(std::string_view standardizedPath);

// The size and modification time of the file, or of its cloud placeholder (".name.icloud") when only
// that exists; both absent when neither can be read. Links are followed.
Attributes attributes(const std::filesystem::path& file);
// The size and modification time in the status of an open file.
Attributes attributes(const struct stat& status);

// One hash over the standardized path, the text as read, "size:" and the size, "mtime:" and the
// modification time, with no separators; an absent attribute is left out.
std::string changeSignature(std::string_view standardizedPath, std::string_view text, const Attributes& attributes);

// What one change signature is made of.
struct SignedFile {
    std::string_view standardizedPath;
    std::string_view text;
    Attributes attributes;
};

// The change signature of each file, exactly as changeSignature gives it; the texts are hashed side
// by side (Fnv1a64::addSideBySide), which takes a fraction of the time of hashing them one by one.
std::vector<std::string> changeSignatures(std::span<const SignedFile> files);

}  // namespace pimo::handoff_file
