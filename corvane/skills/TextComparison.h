#pragma once

#include <string>
#include <string_view>
#include <vector>

// Orderings and matches of names that the skills library shows to the model or the user.
namespace corvane::text_comparison {

// Unicode code-point order after canonical composition (NFC), so a name stored decomposed sorts
// where its composed form does. In ASCII this is byte order: "B" before "a", "10" before "2".
bool canonicalLess(std::string_view a, std::string_view b);
// The texts sorted ascending by canonicalLess.
std::vector<std::string> sortedCanonically(std::vector<std::string> texts);

// Whether `text` contains `part` when case and diacritics are ignored ("Résumé" contains "resume").
bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view part);

}  // namespace corvane::text_comparison
