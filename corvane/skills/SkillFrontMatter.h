#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The two keys the skill listing reads from the front matter of a SKILL.md.
//
// The front matter exists only when the file's first line, blanks trimmed, is "---"; it runs to
// the next such line or to the end of the file. Lines break at every newline character (CR, LF,
// VT, FF, NEL, LS, PS), so a CRLF pair adds an empty line. Each line is trimmed of blanks; empty
// lines, "#" lines and lines without ":" are skipped; key and value are split at the first ":" and
// trimmed; one pair of matching quotes around a value is removed. Keys match exactly ("Name" is
// not "name"); empty values are ignored, and the last non-empty value of a key counts.
struct SkillFrontMatter {
    std::optional<std::string> name;
    std::optional<std::string> description;

    static SkillFrontMatter parse(std::string_view text);
};

}  // namespace corvane
