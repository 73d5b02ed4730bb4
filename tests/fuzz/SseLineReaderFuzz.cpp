// Feeds arbitrary bytes to the SSE line reader, whole and cut into pieces whose sizes the input
// itself chooses, and stops at the first difference: any split must give the same payloads, every
// payload must be valid UTF-8, and the reader must never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/Text.h"
#include "corvane/clients/SseLineReader.h"

namespace {

struct Outcome {
    std::vector<std::string> payloads;
    corvane::SseLineReader::Progress progress;
    bool operator==(const Outcome&) const = default;
};

Outcome read(std::string_view body, std::string_view pieceSizes) {
    Outcome outcome;
    corvane::SseLineReader reader([&](std::string_view payload) {
        if (!corvane::text::isValidUtf8(payload)) std::abort();
        outcome.payloads.emplace_back(payload);
    });
    std::size_t at = 0, next = 0;
    while (at < body.size()) {
        const auto choice = pieceSizes.empty() ? 0 : static_cast<unsigned char>(pieceSizes[next++ % pieceSizes.size()]);
        const std::size_t size = pieceSizes.empty() ? body.size() : 1 + choice % 17;
        reader.feed(body.substr(at, size));
        at += size;
    }
    outcome.progress = reader.finish();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first eight bytes choose the piece sizes, the rest is the body.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto pieceSizes = input.substr(0, std::min<std::size_t>(8, input.size()));
    const auto body = input.substr(pieceSizes.size());
    if (!(read(body, {}) == read(body, pieceSizes))) std::abort();
    return 0;
}
