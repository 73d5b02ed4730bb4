/*
 * Tests the reader that turns a byte stream fed in arbitrary chunks into one handler call per data
 * payload, reporting a Progress after each feed and at finish. The helpers drive one reader per
 * body, cutting it at chosen offsets and recording the payloads and final progress as an Outcome.
 * The tests then check three things. Payload extraction and line ends come from a case table.
 * Whole and split reads of recorded and built bodies must give equal outcomes. The end marker, a
 * stop token and the line-length cap each halt reading for good.
 */
#include "corvane/clients/SseLineReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace corvane;
using Progress = SseLineReader::Progress;

namespace {

// Outcome holds the payloads in order with the final Progress; the defaulted equality lets a split
// read be checked against the whole read in one assertion.
struct Outcome {
    std::vector<std::string> payloads;
    Progress progress = Progress::reading;
    bool operator==(const Outcome&) const = default;
};

// gtest prints an Outcome with this when a comparison fails, showing the progress as its
// underlying integer.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "progress " << static_cast<int>(o.progress) << ", payloads:";
    for (const auto& p : o.payloads) os << " [" << p << "]";
    return os;
}

// Feeds `body` cut at the given offsets (ascending), then ends it.
Outcome readInPieces(std::string_view body, const std::vector<std::size_t>& cuts) {
    Outcome outcome;
    SseLineReader reader([&](std::string_view payload) { outcome.payloads.emplace_back(payload); });
    std::size_t start = 0;
    // Each piece runs from the previous cut to this one, so cuts must ascend or cut - start wraps;
    // cuts {3, 10} on a 12-byte body feed bytes 0-2, 3-9, then 10-11 below.
    for (auto cut : cuts) {
        reader.feed(body.substr(start, cut - start));
        start = cut;
    }
    reader.feed(body.substr(start));
    // finish hands on a last line that has no line break and gives the progress the outcome keeps.
    outcome.progress = reader.finish();
    return outcome;
}

Outcome readWhole(std::string_view body) { return readInPieces(body, {}); }

std::string fixture(const std::string& name) {
    // Binary mode keeps CR LF line ends in the fixtures byte for byte on every platform.
    std::ifstream in(std::string(PIMO_FIXTURES_DIR) + "/sse/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

TEST(SseLineReaderTest, LinesGiveTheirPayloads) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> payloads;
        Progress progress = Progress::reading;
    };
    // A case names its progress only when reading stops early; the rest default to reading.
    const Case cases[] = {
        {"with and without the space", "data: {\"a\":1}\ndata:{\"a\":1}\n", {"{\"a\":1}", "{\"a\":1}"}},
        {"two spaces are trimmed too", "data:  x\n", {"x"}},
        {"an empty payload reaches the handler", "data:\ndata: \n", {"", ""}},
        {"a raw JSON line is its own payload", "{\"choices\":[]}\n", {"{\"choices\":[]}"}},
        {"other fields and comments are skipped", "event: message\nid: 7\nretry: 100\n: ping\ntext\n\n\n", {}},
        {"spaces, tabs and Unicode spaces around lines and payloads",
         " \tdata: \t x y \t\n\u3000data:\u00A0z\u2003\n",
         {"x y", "z"}},
        {"vertical tab and form feed are not trimmed", "data: \vx\f\n", {"\vx\f"}},
        {"the end marker stops reading", "data: 1\ndata: [DONE]\ndata: 2\n", {"1"}, Progress::endMarker},
        {"the end marker with a trailing space", "data: [DONE] \ndata: 2\n", {}, Progress::endMarker},
        {"the end marker without the prefix is just text", "[DONE]\ndata: 2\n", {"2"}},
        {"CR, LF and CR LF split lines", "data: a\rdata: b\r\ndata: c\n", {"a", "b", "c"}},
        {"U+2028 and U+2029 are text, not line ends",
         "data: {\"t\":\"a\u2028b\"}\ndata: c\u2029data: d\n",
         {"{\"t\":\"a\u2028b\"}", "c\u2029data: d"}},
        {"near misses of the separators are content",
         "data: a\u2027b\u2026\u202Fc\u00A8\n",
         {"a\u2027b\u2026\u202Fc\u00A8"}},
        {"the last line needs no line break", "data: a\ndata: b", {"a", "b"}},
        {"bytes that are not UTF-8 become U+FFFD",
         "data: a\xFF"
         "b\xE4\xBD\n",
         {"a\uFFFDb\uFFFD"}},
        {"also inside long ASCII runs",
         "data: {\"k\":\"0123456789\xFF"
         "abcdefghij\"}\ndata: 0123456789abcdef\xC3\n",
         {"{\"k\":\"0123456789\uFFFDabcdefghij\"}", "0123456789abcdef\uFFFD"}},
        {"valid multi-byte text passes unchanged", "data: 今日计划 ✅ 𝄞 café\n", {"今日计划 ✅ 𝄞 café"}},
        {"a lone lead byte at the end is content", "data: x\xE2", {"x\uFFFD"}},
        {"an empty body", "", {}},
    };
    for (const auto& c : cases) {
        const auto outcome = readWhole(c.body);
        EXPECT_EQ(outcome.payloads, c.payloads) << c.name;
        EXPECT_EQ(outcome.progress, c.progress) << c.name;
    }
}

// A chunk boundary anywhere gives the same payloads: inside UTF-8 characters (U+2028 among them),
// between CR and LF, before a last line without a line break.
TEST(SseLineReaderTest, EverySplitOfARecordedStreamGivesTheSameEvents) {
    // The third body puts U+2028, U+2029, CR CR, CR LF and a final line without a break next to
    // multi-byte characters, so many cuts fall inside them.
    const std::string bodies[] = {
        fixture("chat-completions-tool-call.txt"),
        fixture("messages-text-crlf.txt"),
        "data: 第一\u2028二\r\rdata: …\u2029: c\r\n{\"k\":\"值\u2028\"}\r\ndata: {\"t\":\"行\u2029\"}\ndata:\u3000尾",
    };
    // The tool-call fixture must be large enough that the exhaustive split loop below covers a
    // long stream.
    ASSERT_GT(bodies[0].size(), 4000u);
    for (const auto& body : bodies) {
        const auto whole = readWhole(body);
        ASSERT_GE(whole.payloads.size(), 5u);
        // Cut 0 and cut size feed an empty first or last piece, which must change nothing.
        for (std::size_t cut = 0; cut <= body.size(); ++cut) {
            const auto split = readInPieces(body, {cut});
            ASSERT_EQ(split, whole) << "split at byte " << cut;
        }
        std::vector<std::size_t> everyByte;
        // Cuts at 1 through size - 1 feed the body one byte per call.
        for (std::size_t i = 1; i < body.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(readInPieces(body, everyByte), whole);

        // A fixed seed makes the random cuts the same on every run.
        std::mt19937 random(20261212);
        for (int round = 0; round < 200; ++round) {
            std::vector<std::size_t> cuts;
            // The first cut falls at 0 to 6 and each next one 1 to 40 bytes later, so only the
            // first piece can be empty.
            for (std::size_t at = random() % 7; at < body.size(); at += 1 + random() % 40) cuts.push_back(at);
            ASSERT_EQ(readInPieces(body, cuts), whole) << "round " << round;
        }
    }

    // The tool-call fixture ends in [DONE], so reading stops at the marker after 19 payloads, the
    // eleventh holding multi-byte text.
    const auto recorded = readWhole(bodies[0]);
    EXPECT_EQ(recorded.progress, Progress::endMarker);
    EXPECT_EQ(recorded.payloads.size(), 19u);
    EXPECT_NE(recorded.payloads[10].find("\"content\":\"里的安排 📅\""), std::string::npos) << recorded.payloads[10];
    const auto crlf = readWhole(bodies[1]);
    // The CR LF fixture has no end marker, so the reader is still reading when finished.
    EXPECT_EQ(crlf.progress, Progress::reading);
    EXPECT_EQ(crlf.payloads.back(), "{\"type\":\"message_stop\"}");
    EXPECT_EQ(
        readWhole(bodies[2]).payloads,
        (std::vector<std::string>{"第一\u2028二", "…\u2029: c", "{\"k\":\"值\u2028\"}", "{\"t\":\"行\u2029\"}", "尾"}));
}

TEST(SseLineReaderTest, AfterTheEndMarkerNothingMoreIsRead) {
    std::vector<std::string> payloads;
    SseLineReader reader([&](std::string_view p) { payloads.emplace_back(p); });
    // The marker is split after "[DO", so it is recognized only once its line is complete.
    EXPECT_EQ(reader.feed("data: 1\ndata: [DO"), Progress::reading);
    EXPECT_EQ(reader.feed("NE]\ndata: 2\n"), Progress::endMarker);
    // After the marker, further feeds call no handler and keep reporting endMarker.
    EXPECT_EQ(reader.feed("data: 3\n"), Progress::endMarker);
    EXPECT_EQ(reader.finish(), Progress::endMarker);
    EXPECT_EQ(payloads, std::vector<std::string>{"1"});
}

TEST(SseLineReaderTest, CancellationStopsAtTheNextLine) {
    std::stop_source stop;
    std::vector<std::string> payloads;
    SseLineReader reader(
        [&](std::string_view p) {
            payloads.emplace_back(p);
            stop.request_stop();  // the user pressed stop while this payload was handled
        },
        stop.get_token());
    // The stop requested while payload 1 is handled is seen at the next line, the empty one, so
    // "data: 2" never reaches the handler.
    EXPECT_EQ(reader.feed("data: 1\n\ndata: 2\n"), Progress::cancelled);
    EXPECT_EQ(reader.feed("data: 3\n"), Progress::cancelled);
    EXPECT_EQ(reader.finish(), Progress::cancelled);
    EXPECT_EQ(payloads, std::vector<std::string>{"1"});

    // Without a line nothing is checked: a partial line waits for its end.
    std::stop_source early;
    early.request_stop();
    SseLineReader idle([](std::string_view) { FAIL() << "no payload expected"; }, early.get_token());
    // The stop was requested before any feed, but a partial line is not checked; only finish,
    // which ends that line, reports cancelled.
    EXPECT_EQ(idle.feed("data: partial"), Progress::reading);
    EXPECT_EQ(idle.finish(), Progress::cancelled);

    // A CR LF pair split across chunks is one line break, not a second (empty) line.
    std::stop_source later;
    SseLineReader crlf([](std::string_view) {}, later.get_token());
    EXPECT_EQ(crlf.feed("data: 1\r"), Progress::reading);
    later.request_stop();
    // This LF completes the CR LF pair rather than making a new line, so the stop goes unseen;
    // finish has no line left either, so it still reports reading.
    EXPECT_EQ(crlf.feed("\n"), Progress::reading);
    EXPECT_EQ(crlf.finish(), Progress::reading);
}

// A line that never ends is not buffered without bound: past the cap the reader stops, however the
// bytes arrive, and lines up to the cap still pass.
TEST(SseLineReaderTest, ALineLongerThanTheCapStopsTheReading) {
    const auto cap = SseLineReader::maxLineBytes;
    // The line is exactly maxLineBytes long: the 6-byte "data: " prefix plus cap - 6 x's.
    const std::string longest = "data: " + std::string(cap - 6, 'x');
    EXPECT_EQ(readWhole(longest + "\ndata: next\n").payloads, (std::vector<std::string>{longest.substr(6), "next"}));

    const std::string tooLong = longest + "y";
    // The over-long line must stop reading whether it arrives whole or cut at 10, cap / 2 and cap.
    for (const auto& cuts : {std::vector<std::size_t>{}, std::vector<std::size_t>{10, cap / 2, cap}}) {
        const auto outcome = readInPieces("data: first\n" + tooLong + "\ndata: never\n", cuts);
        EXPECT_EQ(outcome.progress, Progress::lineTooLong);
        // "first" passes before the long line; "never" after it is not read.
        EXPECT_EQ(outcome.payloads, std::vector<std::string>{"first"});
    }

    // Without a line end at all, the reader stops as soon as the cap is passed.
    std::vector<std::string> payloads;
    SseLineReader reader([&](std::string_view p) { payloads.emplace_back(p); });
    const std::string block(64 * 1024, 'z');
    std::size_t fed = 0;
    while (reader.feed(block) == Progress::reading) fed += block.size();
    EXPECT_EQ(reader.progress(), Progress::lineTooLong);
    EXPECT_LE(fed, cap);
    EXPECT_EQ(reader.finish(), Progress::lineTooLong);
    EXPECT_TRUE(payloads.empty());
}
