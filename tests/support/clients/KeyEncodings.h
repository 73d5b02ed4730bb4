#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvane::testing {

// One way a server writes a key back: the encoders that JSON writers, URL builders and markup
// escapers use.
struct KeyEncoding {
    std::string name;
    std::function<std::string(const std::string&)> encode;
    bool insideJsonString = false;  // the result can stand between the quotes of a JSON string
};

const std::vector<KeyEncoding>& keyEncodings();

// Every character of an ASCII key written in the form the printf `pattern` gives it ("%%%02X").
std::string everyCharacterAs(const std::string& key, const char* pattern);

// Keys of the shapes a provider hands out, and keys holding every character the encoders treat
// specially ("/", '"', "\", "%", "&", "'", "<", ">", a control character, characters beyond ASCII and
// the BMP), also as a key's last character.
const std::vector<std::string>& keyShapes();

}  // namespace corvane::testing
