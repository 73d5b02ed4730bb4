#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pimo {

// The links between workspace documents that the graph follows: wiki links ("[[Name#anchor|alias]]"),
// plan tags ("@plan(path)") and Markdown links ("[text](path)").
namespace knowledge_graph_links {

// The link targets of a Markdown text, trimmed, in the order wiki links, plan tags, Markdown
// links (each in text order), without external Markdown targets and without a target whose
// lower-cased form came before.
std::vector<std::string> extractLinkTargets(std::string_view markdown);

// Whether a trimmed target leads out of the workspace or nowhere: a URL scheme ("https://",
// "mailto:", ...) or an anchor ("#...").
bool isExternalLinkTarget(std::string_view target);

// The target itself, and unless it already ends in ".md" (any case) the target with ".md".
std::vector<std::string> linkCandidates(const std::string& target);

}  // namespace knowledge_graph_links
}  // namespace pimo
