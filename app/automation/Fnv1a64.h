#pragma once

#include <charconv>
#include <cstdint>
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

    // Lower-case hexadecimal without leading zeros ("0" for zero).
    std::string hex() const {
        char text[16];
        const auto end = std::to_chars(text, text + sizeof text, hash_, 16).ptr;
        return std::string(text, end);
    }

private:
    std::uint64_t hash_ = kOffsetBasis;
};

}  // namespace pimo
