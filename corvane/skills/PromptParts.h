#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The sections of a prompt or rules text, joined by one blank line ("\n\n").
class PromptParts {
public:
    // Adds the text trimmed of whitespace and newlines, unless nothing remains.
    void addTrimmed(std::string_view text);
    // Adds the text as it is, unless it is empty.
    void addUnlessEmpty(std::string text);
    // Adds the text as it is, even when empty (it still adds a separator).
    void add(std::string text);

    std::string joined() const;

private:
    std::vector<std::string> parts_;
};

// The texts with `separator` between each two.
std::string join(const std::vector<std::string>& texts, std::string_view separator);

}  // namespace corvane
