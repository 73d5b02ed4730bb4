#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/automation/devtasks/DevTaskStatus.h"

namespace pimo {

// One task of a development task list: a Markdown file (normally "开发任务.md") with one task per
// "## " heading, whose status, review comment and creation date stand in list lines of its block
// ("- **状态**：开发中"). Every position is a byte offset into the UTF-8 text parsed.
struct DevTask {
    // The bytes [begin, end) of the text the task was parsed from.
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Range&) const = default;
    };

    std::string title;  // the heading after "## ", horizontal white space trimmed
    DevTaskStatus status = DevTaskStatus::daikaifa;
    std::string reviewComment;
    std::string createdDate;  // as written
    std::string body;         // the block, white space and line breaks trimmed at both ends
    Range range;              // the block untrimmed: from its heading line to the next task's or the end

    // The tasks of the list in file order. A task starts at each line that begins with "## " and
    // is not inside an HTML comment; its block runs to the next such line. Any line of a block,
    // its heading included, may carry a field; the last one wins, and a status text that is not
    // one of the five is ignored. Never fails: malformed input yields fewer tasks or default
    // fields. A carriage return belongs to its line, so titles and values keep it.
    static std::vector<DevTask> parseAll(std::string_view text);

    // The first task of the list whose title is exactly `title`.
    static std::optional<DevTask> firstTitled(std::string_view text, std::string_view title);

    // `text` (from which `task` was parsed) with every line of the task's block below its heading
    // that mentions "**状态**" replaced by "- **状态**：" and the status, and, with a comment,
    // every such line mentioning "**验收意见**" by "- **验收意见**：" and the comment on one
    // line (singleLine). The heading and everything outside the block stay as they are, and no line
    // is ever added: nothing when the block has no status line below its heading, or the task's
    // range does not fit the text.
    static std::optional<std::string> rewriteStatus(const DevTask& task, DevTaskStatus status,
                                                    const std::optional<std::string>& comment, std::string_view text);

    // `text` (from which this task was parsed) without the task's block, with every run of three or
    // more line feeds anywhere in it shortened to two (at most one empty line in a row).
    std::string removedFrom(std::string_view text) const;

    // The text with each line break (CR LF, LF, CR, and the other Unicode ones) turned into one
    // space, so that a comment written into the list cannot start lines of its own.
    static std::string singleLine(std::string_view text);

    bool operator==(const DevTask&) const = default;
};

}  // namespace pimo
