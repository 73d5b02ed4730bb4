#include "corvane/clients/LoneSurrogates.h"

#include <cstring>

namespace corvane {
namespace {

// Marker of surrogate S: U+10F800 + (S - 0xD800), written F4 8F [A0-BF] [80-BF] in UTF-8.
constexpr char32_t kMarkerBase = 0x10F800;
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The surrogate whose marker starts at `at`, if one does.
std::optional<char16_t> markerAt(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    if (p[0] != 0xF4 || p[1] != 0x8F || p[2] < 0xA0 || p[2] > 0xBF || (p[3] & 0xC0) != 0x80) return std::nullopt;
    const char32_t c = ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu) | 0x100000;
    return static_cast<char16_t>(c - kMarkerBase + 0xD800);
}

char32_t combined(char16_t high, char16_t low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }

// The code unit of a "\uXXXX" escape whose backslash is at `at`.
std::optional<char16_t> escapeAt(std::string_view json, std::size_t at) {
    if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') return std::nullopt;
    char16_t unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = json[i];
        unit <<= 4;
        if (c >= '0' && c <= '9')
            unit |= c - '0';
        else if (c >= 'a' && c <= 'f')
            unit |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            unit |= c - 'A' + 10;
        else
            return std::nullopt;
    }
    return unit;
}

}  // namespace

std::optional<std::string> LoneSurrogates::markInJson(std::string_view json) {
    std::string out;
    bool changed = false, inString = false;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (!inString || c != '\\') {
            if (c == '"') inString = !inString;
            out += c;
            continue;
        }
        const auto unit = escapeAt(json, i);
        if (!unit || (!isHigh(*unit) && !isLow(*unit))) {  // any other escape is copied whole
            out.append(json.substr(i, 2));
            ++i;
            continue;
        }
        const auto partner = escapeAt(json, i + 6);
        if (isHigh(*unit) && partner && isLow(*partner)) {
            out.append(json.substr(i, 12));
            i += 11;
            continue;
        }
        appendUtf8(out, kMarkerBase + (*unit - 0xD800));
        changed = true;
        i += 5;
    }
    if (!changed) return std::nullopt;
    return out;
}

std::string LoneSurrogates::resolve(std::string_view text) {
    if (std::memchr(text.data(), '\xF4', text.size()) == nullptr) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto half = markerAt(text, i);
        if (!half) {
            out += text[i++];
            continue;
        }
        const auto next = markerAt(text, i + 4);
        if (isHigh(*half) && next && isLow(*next)) {
            appendUtf8(out, combined(*half, *next));
            i += 8;
            continue;
        }
        out += kReplacement;
        i += 4;
    }
    return out;
}

std::string LoneSurrogates::Joiner::join(std::string_view fragment) {
    std::string out;
    if (heldHigh_) {
        const auto low = markerAt(fragment, 0);
        if (low && isLow(*low)) {
            appendUtf8(out, combined(*heldHigh_, *low));
            fragment.remove_prefix(4);
        } else {
            out += kReplacement;
        }
        heldHigh_.reset();
    }
    if (fragment.size() >= 4) {
        const auto last = markerAt(fragment, fragment.size() - 4);
        if (last && isHigh(*last)) {
            heldHigh_ = *last;
            fragment.remove_suffix(4);
        }
    }
    out += resolve(fragment);
    return out;
}

std::string LoneSurrogates::Joiner::flush() {
    if (!heldHigh_) return "";
    heldHigh_.reset();
    return kReplacement;
}

}  // namespace corvane
