#include "tests/support/clients/KeyEncodings.h"

#include <cctype>
#include <cstdio>
#include <string_view>

namespace corvane::testing {
namespace {

std::string hexByte(unsigned char byte, bool lower) {
    char out[4];
    std::snprintf(out, sizeof out, lower ? "%%%02x" : "%%%02X", byte);
    return out;
}

std::string percentEncoded(const std::string& key, bool lower, bool allBytes) {
    std::string out;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~';
        out += unreserved && !allBytes ? std::string(1, c) : hexByte(byte, lower);
    }
    return out;
}

std::string unicodeEscape(unsigned unit, bool lower) {
    char out[8];
    std::snprintf(out, sizeof out, lower ? "\\u%04x" : "\\u%04X", unit);
    return out;
}

// `write` applied to each character of `key`, given its code point and its bytes.
std::string rewritten(const std::string& key, const std::function<std::string(char32_t, const std::string&)>& write) {
    std::string out;
    for (std::size_t at = 0; at < key.size();) {
        const auto lead = static_cast<unsigned char>(key[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (key[at + i] & 0x3F);
        out += write(point, key.substr(at, length));
        at += length;
    }
    return out;
}

// The UTF-16 escapes of every character, or of the characters `escaped` picks.
std::string jsonEscaped(const std::string& key, bool slash, const std::function<bool(char32_t)>& escaped,
                        bool lower = false) {
    return rewritten(key, [&](char32_t point, const std::string& bytes) {
        std::string out;
        if (escaped(point)) {
            if (point < 0x10000) {
                out += unicodeEscape(point, lower);
            } else {
                out += unicodeEscape(0xD800 + ((point - 0x10000) >> 10), lower);
                out += unicodeEscape(0xDC00 + ((point - 0x10000) & 0x3FF), lower);
            }
        } else if (point == '"' || point == '\\' || (slash && point == '/')) {
            out += '\\' + bytes;
        } else if (point == '\t') {
            out += "\\t";
        } else if (point < 0x20) {
            out += unicodeEscape(point, lower);
        } else {
            out += bytes;
        }
        return out;
    });
}

// The named entity of a character markup reserves, with the apostrophe as `apostrophe`; empty for
// any other character.
std::string namedEntity(char32_t c, const std::string& apostrophe) {
    switch (c) {
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return apostrophe;
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return "";
    }
}

std::string numericReference(char32_t c, const char* pattern) {
    char out[64];
    std::snprintf(out, sizeof out, pattern, static_cast<unsigned>(c));
    return out;
}

// Every character `reference` gives a reference for written as that reference.
std::string markupEscaped(const std::string& key, const std::function<std::string(char32_t)>& reference) {
    return rewritten(key, [&](char32_t point, const std::string& bytes) {
        auto written = reference(point);
        return written.empty() ? bytes : written;
    });
}

bool isAsciiAlphanumeric(char32_t c) { return c < 0x80 && std::isalnum(static_cast<int>(c)); }

bool reservedInMarkup(char32_t c) { return std::u32string_view(U"\"&'<>").find(c) != std::u32string_view::npos; }

}  // namespace

std::string everyCharacterAs(const std::string& key, const char* pattern) {
    std::string out;
    for (const unsigned char c : key) {
        char unit[64];
        std::snprintf(unit, sizeof unit, pattern, c);
        out += unit;
    }
    return out;
}

const std::vector<KeyEncoding>& keyEncodings() {
    static const std::vector<KeyEncoding> encodings = {
        {"as it stands", [](const std::string& key) { return key; }},
        {"JSON, \"/\" plain",
         [](const std::string& key) { return jsonEscaped(key, false, [](char32_t) { return false; }); }, true},
        {"JSON, \"\\/\"", [](const std::string& key) { return jsonEscaped(key, true, [](char32_t) { return false; }); },
         true},
        {"JSON, ASCII and HTML-safe",
         [](const std::string& key) {
             return jsonEscaped(key, false, [](char32_t c) { return c > 0x7E || c == '<' || c == '>' || c == '&'; });
         },
         true},
        {"JSON, every character \\u",
         [](const std::string& key) { return jsonEscaped(key, false, [](char32_t) { return true; }); }, true},
        {"JSON, every character \\u, lower case",
         [](const std::string& key) {
             return jsonEscaped(
                 key, true, [](char32_t) { return true; }, true);
         },
         true},
        {"HTML, named entities and \"&#039;\", inside JSON",
         [](const std::string& key) {
             const auto html = markupEscaped(key, [](char32_t c) { return namedEntity(c, "&#039;"); });
             return jsonEscaped(html, false, [](char32_t) { return false; });
         },
         true},
        {"HTML, decimal references for the reserved characters and beyond ASCII",
         [](const std::string& key) {
             return markupEscaped(
                 key, [](char32_t c) { return c > 0x7E || reservedInMarkup(c) ? numericReference(c, "&#%u;") : ""; });
         }},
        {"XML, named entities and upper-case hexadecimal references beyond ASCII",
         [](const std::string& key) {
             return markupEscaped(
                 key, [](char32_t c) { return c > 0x7E ? numericReference(c, "&#X%X;") : namedEntity(c, "&apos;"); });
         }},
        {"HTML, hexadecimal references for all but letters and digits",
         [](const std::string& key) {
             return markupEscaped(
                 key, [](char32_t c) { return isAsciiAlphanumeric(c) ? "" : numericReference(c, "&#x%x;"); });
         },
         true},
        {"HTML, decimal references zero-padded to seven digits for all but letters and digits",
         [](const std::string& key) {
             return markupEscaped(
                 key, [](char32_t c) { return isAsciiAlphanumeric(c) ? "" : numericReference(c, "&#%07u;"); });
         },
         true},
        {"XML, hexadecimal references zero-padded to five digits beyond ASCII and for the reserved characters",
         [](const std::string& key) {
             return markupEscaped(key, [](char32_t c) {
                 return c > 0x7E || reservedInMarkup(c) ? numericReference(c, "&#x%05X;") : "";
             });
         }},
        {"decimal references of every character zero-padded to 42 digits, longer than a read past a cut takes in",
         [](const std::string& key) {
             return markupEscaped(key, [](char32_t c) { return numericReference(c, "&#%042u;"); });
         },
         true},
        {"percent, reserved bytes", [](const std::string& key) { return percentEncoded(key, false, false); }},
        {"percent, lower case", [](const std::string& key) { return percentEncoded(key, true, false); }},
        {"percent, every byte", [](const std::string& key) { return percentEncoded(key, false, true); }},
    };
    return encodings;
}

const std::vector<std::string>& keyShapes() {
    static const std::vector<std::string> shapes = {
        "sk-live-5f2c9a8e7d6b4c3a",              // the shape the patterns know
        "3f2a9c1e-7b4d-4e8a-9c6f-1d2e3f4a5b6c",  // a UUID
        "ak.Zm9vYmFyYmF6.c2VjcmV0LXZhbHVl",      // dotted
        "AKIA/Zm9v+YmFy=",                       // base64 with "/"
        R"(k/ey+wi"th\sl=ash&x%y)",              // "/" with '"' and "\"
        "tab\there-'n'-<tag>",                   // a control character, the other characters markup reserves
        "密钥-κλειδί-🔑-9f86d0",                  // beyond ASCII and beyond the BMP
        R"(7c1e-4b9a-d3f0\)",                    // ending in the escape character,
        "7c1e-4b9a-d3f0%",                       // and in the percent sign: each escape is longer than it
    };
    return shapes;
}

}  // namespace corvane::testing
