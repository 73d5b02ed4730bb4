#include "corvane/base/Utf8StreamDecoder.h"

#include "corvane/base/Text.h"

namespace corvane {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many bytes the character led by `lead` has; 0 for a byte that leads no character.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The number of bytes at the end of `bytes` that begin a character without completing it.
std::size_t incompleteTailLength(std::string_view bytes) {
    const std::size_t lookBack = std::min<std::size_t>(3, bytes.size());
    for (std::size_t tail = 1; tail <= lookBack; ++tail) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - tail]);
        if (isContinuation(byte)) continue;
        const std::size_t length = sequenceLength(byte);
        return length > tail ? tail : 0;
    }
    return 0;
}

}  // namespace

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
    std::string joined;
    if (!pending_.empty()) {
        joined = pending_ + std::string(bytes);
        bytes = joined;
    }
    const std::size_t held = incompleteTailLength(bytes);
    pending_.assign(bytes.substr(bytes.size() - held));
    return text::sanitizeUtf8(bytes.substr(0, bytes.size() - held));
}

std::string Utf8StreamDecoder::finish() {
    std::string rest = text::sanitizeUtf8(pending_);
    pending_.clear();
    return rest;
}

}  // namespace corvane
