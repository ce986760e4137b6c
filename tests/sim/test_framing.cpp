// Tests of the simulator's line framing: CR LF line ends and NUL padding on the way out,
// escapes of command-line text, and splitting a received stream into lines.
#include <gtest/gtest.h>

#include "sim/sim.h"

namespace {

using namespace std::string_literals;

// The table covers frame_lines, which completes line ends and then pads. The two checks after the
// loop cover pad_lines, which only puts NULs after each LF: "x\ny" with a pad of 1 becomes x, LF,
// NUL, y, with no CR added and the unfinished last line left open.
TEST(Framing, LinesEndInCrLf) {
    struct Case {
        std::string in;
        int pad;
        std::string out;
        const char* note;
    };
    // Expected text holding a NUL needs the s suffix, since a std::string built from a plain
    // literal would stop at the first NUL and lose the padding.
    const Case cases[] = {
        {"a\nb\n", 0, "a\r\nb\r\n", "LF lines get CR"},
        {"a\r\nb\r\n", 0, "a\r\nb\r\n", "CR LF lines stay as they are"},
        {"a\r\nb", 0, "a\r\nb\r\n", "a last line without an end gets CR LF"},
        {"", 0, "", "nothing stays nothing"},
        {"\n\n", 0, "\r\n\r\n", "empty lines are kept"},
        {"a\r\r\n", 0, "a\r\r\n", "only the CR before LF belongs to the line end"},
        {":00\n", 2, ":00\r\n\0\0"s, "padding follows every line end"},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_lines(c.in, c.pad), c.out) << c.note;
    EXPECT_EQ(pad_lines("x\ny", 1), "x\n\0y"s);
    EXPECT_EQ(pad_lines("x\ny", 0), "x\ny");
}

TEST(Framing, Escapes) {
    struct Case {
        const char* in;
        bool ok;
        std::string out;  // expansion, or a substring of the error
    };
    // Backslashes are doubled so that expand_escapes, not the C++ compiler, sees the escape.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"a\\r\\nb", true, "a\r\nb"},
        {"\\xB0\\xb1\\t", true, "\xB0\xB1\t"},
        {"nul\\0", true, "nul\0"s},
        {"back\\\\slash", true, "back\\slash"},
        {"\\x4", false, "two hex digits"},
        {"\\xZZ", false, "two hex digits"},
        {"\\q", false, "unknown escape \\q"},
        {"end\\", false, "lone '\\'"},
    };
    for (const Case& c : cases) {
        std::string out, error;
        EXPECT_EQ(expand_escapes(c.in, &out, &error), c.ok) << c.in;
        if (c.ok)
            EXPECT_EQ(out, c.out) << c.in;
        else
            EXPECT_NE(error.find(c.out), std::string::npos) << c.in << ": " << error;
    }
}

TEST(Framing, SplitterDropsNulsAndRemembersCr) {
    LineSplitter s;
    SplitLine line;
    // The literal is broken after \0 because "\00" would be read as a single octal escape,
    // swallowing the digit. The s suffix covers both pieces and keeps the NUL.
    std::string stream = ":0\0"
                         "0\r\nab\ncd"s;
    std::vector<SplitLine> lines;
    for (char c : stream)
        if (s.feed(static_cast<uint8_t>(c), &line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, ":00");
    EXPECT_TRUE(lines[0].had_cr);
    EXPECT_EQ(lines[1].text, "ab");
    EXPECT_FALSE(lines[1].had_cr);
    // No LF has followed "cd", so it is held back as a partial line instead of being returned by
    // feed.
    EXPECT_EQ(s.partial(), "cd");
    EXPECT_EQ(s.nul_count(), 1u);
}

}  // namespace
