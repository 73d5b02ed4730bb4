#include "app/automation/devtasks/DevTask.h"

#include "corvane/base/Regex.h"
#include "corvane/base/Text.h"

namespace pimo {
namespace {

constexpr std::string_view kHeadingStart = "## ";
constexpr std::string_view kStatusMarker = "**状态**：";
constexpr std::string_view kReviewCommentMarker = "**验收意见**：";
constexpr std::string_view kCreatedDateMarker = "**创建日期**：";
// The rewriter recognises the lines it replaces by the names alone, without the colon.
constexpr std::string_view kStatusName = "**状态**";
constexpr std::string_view kReviewCommentName = "**验收意见**";

// One line of the text: its bytes without the line feed, and whether an HTML comment is open at
// its start.
struct Line {
    std::size_t begin = 0;
    std::string_view text;
    bool insideComment = false;
};

// Whether a comment is open after `line`, given whether one was open at its start: every "<!--"
// outside a comment opens one, every "-->" inside closes it, from left to right.
bool commentOpenAfter(std::string_view line, bool open) {
    for (std::size_t position = 0;;) {
        const std::string_view marker = open ? "-->" : "<!--";
        const std::size_t found = line.find(marker, position);
        if (found == std::string_view::npos) return open;
        open = !open;
        position = found + marker.size();
    }
}

// The text split at each line feed (a carriage return stays in its line), each line with its
// comment state.
std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> lines;
    bool open = false;
    for (std::size_t begin = 0;;) {
        const std::size_t feed = text.find('\n', begin);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        const std::string_view line = text.substr(begin, end - begin);
        lines.push_back({begin, line, open});
        open = commentOpenAfter(line, open);
        if (feed == std::string_view::npos) return lines;
        begin = feed + 1;
    }
}

bool startsTask(const Line& line) { return !line.insideComment && corvane::text::startsWith(line.text, kHeadingStart); }

// The rest of the line after `marker`, horizontal white space trimmed; nothing without the marker.
std::optional<std::string> fieldValue(std::string_view line, std::string_view marker) {
    const std::size_t found = line.find(marker);
    if (found == std::string_view::npos) return std::nullopt;
    return corvane::text::trimWhitespace(line.substr(found + marker.size()));
}

void readFields(std::string_view line, DevTask& task) {
    if (auto value = fieldValue(line, kStatusMarker)) {
        if (auto status = fromRawValue<DevTaskStatus>(*value)) task.status = *status;
    }
    if (auto value = fieldValue(line, kReviewCommentMarker)) task.reviewComment = std::move(*value);
    if (auto value = fieldValue(line, kCreatedDateMarker)) task.createdDate = std::move(*value);
}

// The task whose heading is lines[first] and whose block ends before lines[next] (or at the end).
DevTask taskOf(std::string_view text, const std::vector<Line>& lines, std::size_t first, std::size_t next) {
    DevTask task;
    task.title = corvane::text::trimWhitespace(lines[first].text.substr(kHeadingStart.size()));
    for (std::size_t index = first; index < next; ++index) readFields(lines[index].text, task);
    task.range = {lines[first].begin, next < lines.size() ? lines[next].begin : text.size()};
    task.body =
        corvane::text::trimWhitespaceAndNewlines(text.substr(task.range.begin, task.range.end - task.range.begin));
    return task;
}

// Every run of three or more line feeds shortened to two.
std::string withShortBlankRuns(std::string_view text) {
    std::string shortened;
    shortened.reserve(text.size());
    std::size_t run = 0;
    for (const char c : text) {
        run = c == '\n' ? run + 1 : 0;
        if (run <= 2) shortened += c;
    }
    return shortened;
}

}  // namespace

std::vector<DevTask> DevTask::parseAll(std::string_view text) {
    const std::vector<Line> lines = linesOf(text);
    std::vector<DevTask> tasks;
    std::size_t first = 0;
    while (first < lines.size() && !startsTask(lines[first])) ++first;
    while (first < lines.size()) {
        std::size_t next = first + 1;
        while (next < lines.size() && !startsTask(lines[next])) ++next;
        tasks.push_back(taskOf(text, lines, first, next));
        first = next;
    }
    return tasks;
}

std::optional<DevTask> DevTask::firstTitled(std::string_view text, std::string_view title) {
    for (DevTask& task : parseAll(text)) {
        if (task.title == title) return std::move(task);
    }
    return std::nullopt;
}

std::optional<std::string> DevTask::rewriteStatus(const DevTask& task, DevTaskStatus status,
                                                  const std::optional<std::string>& comment, std::string_view text) {
    const Range range = task.range;
    if (range.begin >= range.end || range.end > text.size()) return std::nullopt;
    const std::string_view block = text.substr(range.begin, range.end - range.begin);
    const std::size_t headingEnd = block.find('\n');
    if (headingEnd == std::string_view::npos) return std::nullopt;

    std::string rewritten(text.substr(0, range.begin + headingEnd + 1));
    bool statusRewritten = false;
    for (std::size_t begin = headingEnd + 1; begin < block.size();) {
        const std::size_t feed = block.find('\n', begin);
        const std::size_t end = feed == std::string_view::npos ? block.size() : feed;
        std::string line(block.substr(begin, end - begin));
        if (corvane::text::contains(line, kStatusName)) {
            line = "- " + std::string(kStatusMarker) + std::string(rawValue(status));
            statusRewritten = true;
        }
        if (comment && corvane::text::contains(line, kReviewCommentName)) {
            line = "- " + std::string(kReviewCommentMarker) + singleLine(*comment);
        }
        rewritten += line;
        if (feed == std::string_view::npos) break;
        rewritten += '\n';
        begin = feed + 1;
    }
    if (!statusRewritten) return std::nullopt;
    rewritten += text.substr(range.end);
    return rewritten;
}

std::string DevTask::removedFrom(std::string_view text) const {
    std::string rest(text.substr(0, range.begin));
    rest += text.substr(range.end);
    return withShortBlankRuns(rest);
}

std::string DevTask::singleLine(std::string_view text) {
    static const auto lineBreak = corvane::Regex::compile("\\r\\n|[\\n\\x{0B}\\x{0C}\\r\\x{85}\\x{2028}\\x{2029}]");
    return lineBreak->replaceAll(text, " ");
}

}  // namespace pimo
