/*
 * Builds the identifiers and change signatures of handoff files with Fnv1a64. A signature hashes
 * the path, then the text, then each attribute that is present with its label. changeSignatures
 * starts each hash with the path, hashes all texts side by side, and then adds the attributes
 * through the same helper. Both ways therefore give the same string for the same inputs.
 */
#include "app/automation/handoff/HandoffFileSignature.h"

#include <sys/stat.h>

#include <cerrno>

#include "app/automation/handoff/Fnv1a64.h"
#include "app/workspace/ICloudPlaceholder.h"

namespace pimo::handoff_file {
namespace {

// Whole seconds toward zero: a time before 1970 with a fraction rounds up, not down as tv_sec does.
std::int64_t wholeSecondsTowardZero(const timespec& time) {
    // For example, tv_sec -2 with tv_nsec 500000000 is -1.5 s, which cut toward zero gives -1
    // where tv_sec alone would give -2.
    return time.tv_sec < 0 && time.tv_nsec > 0 ? time.tv_sec + 1 : time.tv_sec;
}

// The signature of a file whose path and text are in `hash`.
std::string signatureWithAttributes(Fnv1a64 hash, const Attributes& attributes) {
    // The labels keep a size and a time apart when only one of them is present. The hash arrives
    // by value, so the caller's hash is not changed.
    if (attributes.size) hash.add("size:").add(std::to_string(*attributes.size));
    if (attributes.modificationSeconds) hash.add("mtime:").add(std::to_string(*attributes.modificationSeconds));
    return hash.hex();
}

}  // namespace

std::string fileId(std::string_view standardizedPath) {
    return "handoff_file_" + Fnv1a64().add(standardizedPath).hex();
}

Attributes attributes(const std::filesystem::path& file) {
    struct stat info {};
    // Only a missing file falls back to the placeholder, which is read with lstat so that the
    // placeholder itself gives the size and time. Any other stat error, or a failed lstat, leaves
    // both attributes absent.
    if (::stat(file.c_str(), &info) != 0 &&
        (errno != ENOENT || ::lstat(iCloudPlaceholderURL(file).c_str(), &info) != 0)) {
        return {};
    }
    return attributes(info);
}

Attributes attributes(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_size), wholeSecondsTowardZero(status.st_mtim)};
}

std::string changeSignature(std::string_view standardizedPath, std::string_view text, const Attributes& attributes) {
    Fnv1a64 hash;
    hash.add(standardizedPath).add(text);
    return signatureWithAttributes(hash, attributes);
}

std::vector<std::string> changeSignatures(std::span<const SignedFile> files) {
    std::vector<Fnv1a64> hashes(files.size());
    std::vector<std::string_view> texts;
    texts.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Each hash starts from the offset basis and takes the path first, which is the order
        // changeSignature uses.
        hashes[i].add(files[i].standardizedPath);
        texts.push_back(files[i].text);
    }
    // texts[i] goes into hashes[i], so afterwards each hash holds the path and then the text, as
    // add would leave it.
    Fnv1a64::addSideBySide(hashes, texts);
    std::vector<std::string> signatures;
    signatures.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        signatures.push_back(signatureWithAttributes(hashes[i], files[i].attributes));
    return signatures;
}

}  // namespace pimo::handoff_file
