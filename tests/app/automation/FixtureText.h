#pragma once

#include <filesystem>
#include <string>

#include "tests/support/TemporaryDirectory.h"

// The text of a file under tests/fixtures/automation.
inline std::string automationFixture(const std::filesystem::path& relative) {
    return pimo::testing::readFile(std::filesystem::path(PIMO_FIXTURES_DIR) / "automation" / relative);
}

// `text` with every `placeholder` replaced by `value`.
inline std::string withPlaceholder(std::string text, const std::string& placeholder, const std::string& value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}
