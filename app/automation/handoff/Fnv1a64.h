#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pimo {

// A running 64-bit FNV-1a hash: each byte is XORed in, then the hash is multiplied by the prime,
// wrapping at 64 bits. Handoff files are identified and fingerprinted with it, so the constants
// and the text form must never change: stored run records are keyed by them.
class Fnv1a64 {
public:
    static constexpr std::uint64_t kOffsetBasis = 14695981039346656037ull;
    static constexpr std::uint64_t kPrime = 1099511628211ull;

    Fnv1a64& add(std::string_view bytes) {
        std::uint64_t hash = hash_;
        for (const char byte : bytes) {
            hash ^= static_cast<unsigned char>(byte);
            hash *= kPrime;
        }
        hash_ = hash;
        return *this;
    }

    std::uint64_t value() const { return hash_; }

    // Adds texts[k] to hashes[k] for every k, exactly as add would, but several texts side by side:
    // the hashes do not wait on each other, so the processor multiplies for a few at once where a
    // single hash waits on every multiplication before its next byte. A text that ends makes room
    // for the next one, so the lanes stay full until the last texts.
    static void addSideBySide(std::span<Fnv1a64> hashes, std::span<const std::string_view> texts) {
        std::array<std::size_t, kLanes> owner{};  // the text of each open lane
        std::array<std::uint64_t, kLanes> values{};
        std::array<const unsigned char*, kLanes> bytes{};
        std::array<std::size_t, kLanes> left{};
        std::size_t open = 0;
        for (std::size_t next = 0;;) {
            for (; open < kLanes && next < hashes.size(); ++open, ++next) {
                owner[open] = next;
                values[open] = hashes[next].hash_;
                bytes[open] = reinterpret_cast<const unsigned char*>(texts[next].data());
                left[open] = texts[next].size();
            }
            if (open == 0) return;
            const std::size_t steps = *std::min_element(left.begin(), left.begin() + open);
            if (open == 4) addInStep<4>(values.data(), bytes.data(), steps);
            if (open == 3) addInStep<3>(values.data(), bytes.data(), steps);
            if (open == 2) addInStep<2>(values.data(), bytes.data(), steps);
            if (open == 1) addInStep<1>(values.data(), bytes.data(), steps);
            for (std::size_t lane = open; lane-- > 0;) {
                bytes[lane] += steps;
                left[lane] -= steps;
                if (left[lane] > 0) continue;
                hashes[owner[lane]].hash_ = values[lane];
                --open;  // the last open lane takes this one's place
                owner[lane] = owner[open];
                values[lane] = values[open];
                bytes[lane] = bytes[open];
                left[lane] = left[open];
            }
        }
    }

    // Lower-case hexadecimal without leading zeros ("0" for zero).
    std::string hex() const {
        char text[16];
        const auto end = std::to_chars(text, text + sizeof text, hash_, 16).ptr;
        return std::string(text, end);
    }

private:
    static constexpr std::size_t kLanes = 4;

    // The next `count` bytes of each of N texts into its hash, one byte of each in turn; the hashes
    // are held in locals so that they stay in registers.
    template <std::size_t N>
    static void addInStep(std::uint64_t* values, const unsigned char* const* bytes, std::size_t count) {
        std::array<std::uint64_t, N> hash;
        for (std::size_t k = 0; k < N; ++k) hash[k] = values[k];
        for (std::size_t i = 0; i < count; ++i) {
#pragma GCC unroll 4
            for (std::size_t k = 0; k < N; ++k) {
                hash[k] ^= bytes[k][i];
                hash[k] *= kPrime;
            }
        }
        for (std::size_t k = 0; k < N; ++k) values[k] = hash[k];
    }

    std::uint64_t hash_ = kOffsetBasis;
};

}  // namespace pimo
