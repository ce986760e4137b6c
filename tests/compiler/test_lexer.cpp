// Lexer: words, numbers, I/O, the REG cut, HEXWORD, comments, GE, the captured texts of ENABLE,
// DPY, AUX and POD, long lines, CR LF, includes and the line counter.
#include <gtest/gtest.h>

#include <cstring>

#include "test_driver_support.h"

namespace {

using namespace kpxtest;

// A token as the cases below expect it: code and the text without its leading blanks.
struct Tok {
    int token;
    std::string text;
    bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << t.token << ":'" << t.text << "'";
}

std::string strip(const std::string& s) {
    size_t b = 0;
    while (b < s.size() && is_blank(static_cast<unsigned char>(s[b])) && s[b] != '\n') ++b;
    return s.substr(b);
}

std::vector<Tok> tokens_of() {
    std::vector<Tok> out;
    for (const Lexed& l : lex_all()) out.push_back({l.token, strip(l.text)});
    return out;
}

struct LexCase {
    const char* note;
    const char* source;
    std::vector<Tok> expected;
};

class LexerTable : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(LexerTable, TokensOfOneLine) {
    const Tok eol{TK_EOL, "\n"};
    const LexCase cases[] = {
        {"I/O in every case, and IO",
         "i/o I/o I/O IO\n",
         {{TK_IO, "i/o"}, {TK_IO, "I/o"}, {TK_IO, "I/O"}, {TK_IO, "IO"}, eol}},
        {"spaced I / O is a name, a character and a name",
         "I / O\n",
         {{TK_NAME, "I"}, {'/', "/"}, {TK_NAME, "O"}, eol}},
        {"REG cut only for four characters",
         "REG12 REG1 REG REGA\n",
         {{TK_NAME, "REG12"},
          {TK_REG, "REG"},
          {TK_DECNUM, "1"},
          {TK_REG, "REG"},
          {TK_REG, "REG"},
          {TK_HEXNUM, "A"},
          eol}},
        {"numbers and words",
         "0FF FF 12 12G G12\n",
         {{TK_HEXNUM, "0FF"},
          {TK_HEXNUM, "FF"},
          {TK_DECNUM, "12"},
          {TK_DECNUM, "12"},
          {TK_NAME, "G"},
          {TK_NAME, "G12"},
          eol}},
        {"nine characters cut to eight hex digits",
         "ABCDEF01G\n",
         {{TK_HEXWORD, "ABCDEF01G"}, eol}},
        {"a long name is no HEXWORD when its first eight are not hex",
         "ABCDEFGHIJ\n",
         {{TK_NAME, "ABCDEFGHIJ"}, eol}},
        {"comment ends the statement like a newline",
         "READ 1000 ! check\n",
         {{TK_READ, "READ"}, {TK_DECNUM, "1000"}, {TK_EOL, "! check\n"}}},
        {"comment line alone", "! only a comment\n", {{TK_EOL, "! only a comment\n"}}},
        {"GE and the characters",
         "IF >= > = - , : @ * $ <\n",
         {{TK_IF, "IF"},
          {TK_GE, ">="},
          {'>', ">"},
          {'=', "="},
          {'-', "-"},
          {',', ","},
          {':', ":"},
          {'@', "@"},
          {'*', "*"},
          {'$', "$"},
          {'<', "<"},
          eol}},
        {"keywords in any case, aliases",
         "read Rd wR ex Bts err\n",
         {{TK_READ, "read"},
          {TK_READ, "Rd"},
          {TK_WRITE, "wR"},
          {TK_EXECUTE, "ex"},
          {TK_BITS, "Bts"},
          {TK_ERROR, "err"},
          eol}},
        {"DPYX is a name", "DPYX\n", {{TK_NAME, "DPYX"}, eol}},
        {"tab, control and high bytes are blanks",
         "READ\t\x01\xA0"
         "1000\n",
         {{TK_READ, "READ"}, {TK_DECNUM, "1000"}, eol}},
        {"CR LF ends a line like LF",
         "STOP\r\nSTOP\n",
         {{TK_STOP, "STOP"}, eol, {TK_STOP, "STOP"}, eol}},
        {"a last line without newline gets one", "STOP", {{TK_STOP, "STOP"}, eol}},
        {"underscore belongs to words",
         "MY_REG=1\n",
         {{TK_NAME, "MY_REG"}, {'=', "="}, {TK_DECNUM, "1"}, eol}},
    };
    for (const LexCase& c : cases) {
        SCOPED_TRACE(c.note);
        start_lexer("t.s", c.source);
        EXPECT_EQ(tokens_of(), c.expected);
    }
}

TEST_F(LexerTable, NumberAndNameFields) {
    start_lexer("t.s", "0ff ABCDEF0123 abcdef01g cnt\n");
    define_symbol(false, "CNT", 'R', "3");
    ASSERT_EQ(next_token(), TK_HEXNUM);
    EXPECT_EQ(g_lex.number, "0FF");
    EXPECT_EQ(g_lex.number_typed, "0ff");
    ASSERT_EQ(next_token(), TK_HEXNUM);  // a word all of hex digits, however long
    EXPECT_EQ(g_lex.number, "ABCDEF0123");
    ASSERT_EQ(next_token(), TK_HEXWORD);
    ASSERT_EQ(next_token(), TK_NAME);
    EXPECT_EQ(g_lex.name, "CNT");
    EXPECT_EQ(g_lex.kind, 'R');
    EXPECT_EQ(g_lex.value, "3");
}

TEST_F(LexerTable, DisplayTextSubstitutesRegisters) {
    struct Case {
        const char* line;
        const char* text;
    } cases[] = {
        {"DPY COUNT=$CNT\n", " COUNT=$3"},
        {"DPY COUNT=$$CNT\n", " COUNT=$$CNT"},
        {"DPY COUNT=$XYZ\n", " COUNT=$XYZ"},
        {"DPY A@cnt B%CNT C/CNT D\\CNT\n", " A@3 B%3 C/3 D\\3"},
        {"DPY ?CNT\n", " ?3"},
        {"AUX ?CNT\n", " ?CNT"},  // '?' introduces a register only after DPY
        {"DPY\tTAB\tHERE ! note\n", " TAB HERE "},
        {"DPY $CNTXXXXXY\n", " $CNTXXXXXY"},  // the name is the first 8 characters: not CNT
        {"DPY $DAT\n", " $E"},                // a predefined global register
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        start_lexer("t.s", c.line);
        define_symbol(false, "CNT", 'R', "3");
        int t = next_token();
        EXPECT_TRUE(t == TK_DPY || t == TK_AUX);
        EXPECT_EQ(g_lex.display_text, c.text);
        int after = next_token();
        EXPECT_EQ(after, TK_EOL);
    }
}

TEST_F(LexerTable, EnableAndPodCaptureTheirNames) {
    start_lexer("t.s", "ENABLE\nENABLE clk-YES\nENABLE  OTHER NO\nPOD  Z80'a/B x\n");
    std::strcpy(g_setup.line_names[3], "CLK");
    ASSERT_EQ(next_token(), TK_ENABLE);
    EXPECT_EQ(g_lex.forcing_name, "");
    EXPECT_EQ(g_lex.forcing_slot, -1);
    EXPECT_EQ(next_token(), TK_EOL);
    ASSERT_EQ(next_token(), TK_ENABLE);
    EXPECT_EQ(g_lex.forcing_slot, 3);
    EXPECT_EQ(next_token(), '-');
    EXPECT_EQ(next_token(), TK_YES);
    EXPECT_EQ(next_token(), TK_EOL);
    ASSERT_EQ(next_token(), TK_ENABLE);
    EXPECT_EQ(g_lex.forcing_name, "OTHER");
    EXPECT_EQ(g_lex.forcing_slot, -1);
    EXPECT_EQ(next_token(), TK_NO);
    EXPECT_EQ(next_token(), TK_EOL);
    ASSERT_EQ(next_token(), TK_POD);
    EXPECT_EQ(g_lex.pod_name, "Z80'A/B");
    EXPECT_EQ(g_lex.token_text, "POD  Z80'a/B");
    EXPECT_EQ(next_token(), TK_NAME);
}

TEST_F(LexerTable, LongLinesAreReportedAndSkipped) {
    ConsoleCapture console;
    std::string ok(255, 'X');
    std::string too_long = "READ" + std::string(252, ' ');  // 256 characters
    start_lexer("t.s", ok + "\n" + too_long + "\r\nSTOP\n");
    ASSERT_EQ(next_token(), TK_NAME);  // 255 characters are a line
    EXPECT_EQ(g_lex.line_counter, 1);
    EXPECT_EQ(next_token(), TK_EOL);
    EXPECT_FALSE(g_error_flag);
    ASSERT_EQ(next_token(), TK_STOP);  // the over-long line is skipped
    EXPECT_EQ(g_lex.line_counter, 3);  // but counted
    EXPECT_TRUE(g_error_flag);
    std::string text = console.text();
    EXPECT_NE(text.find("\nline 2:  READ"), std::string::npos) << text;
    EXPECT_NE(text.find("     >>Input line too long\n"), std::string::npos);
}

TEST_F(LexerTable, LongIncludeLinesAreReportedToo) {
    // Not listed (no option i), but still reported: a line is never dropped without a word.
    ConsoleCapture console;
    write_file("inc.s", std::string(300, 'Y') + "\nSTOP\n");
    start_lexer("main.s", "\nINCLUDE \"inc.s\"\n");
    std::vector<int> tokens;
    for (int t; (t = next_token()) != 0;) tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<int>{TK_EOL, TK_EOL, TK_STOP, TK_EOL}));
    EXPECT_TRUE(g_error_flag);
    EXPECT_NE(console.text().find("\nline 2:  YYYY"), std::string::npos);
}

TEST_F(LexerTable, ReadErrorIsNoEndOfFile) {
    // A file that fails to read (here a directory) stops the run instead of ending the source.
    ConsoleCapture console;
    fs::create_directory("dir.s");
    kpx_reset();
    lexer_start(std::fopen("dir.s", "rb"), "dir.s");
    EXPECT_THROW(next_token(), RunStopped);
    EXPECT_EQ(console.text(), "Cannot open file dir.s\n");
}

TEST_F(LexerTable, IncludeFilesAndTheLineCounter) {
    write_file("inc.s", "READ 1\r\nREAD 2\r\n");
    // Named in another case than on disk, as sources written on DOS do.
    start_lexer("main.s", "STOP\nINCLUDE \"INC.S\"\nSTOP\n");
    std::vector<std::pair<int, int>> seen;  // token and line counter
    for (int t; (t = next_token()) != 0;) seen.push_back({t, g_lex.line_counter});
    std::vector<std::pair<int, int>> expected = {
        {TK_STOP, 1}, {TK_EOL, 1},    {TK_EOL, 2},  // the INCLUDE line's end, INCLUDE itself hidden
        {TK_READ, 2}, {TK_DECNUM, 2}, {TK_EOL, 2},  // include lines keep the counter
        {TK_READ, 2}, {TK_DECNUM, 2}, {TK_EOL, 2}, {TK_STOP, 3}, {TK_EOL, 3}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(g_include_stack.size() == 1);
}

TEST_F(LexerTable, IncludeProblemsSeenOnlyByTheLexer) {
    // An INCLUDE that is not the first word escapes the pre-pass: without quotes the rest of the
    // line is skipped with a message; a missing file ends the run.
    ConsoleCapture console;
    start_lexer("main.s", "STOP INCLUDE nothing\nSTOP\n");
    EXPECT_EQ(next_token(), TK_STOP);
    EXPECT_EQ(next_token(), TK_EOL);
    EXPECT_TRUE(g_error_flag);
    EXPECT_NE(console.text().find(">>\" expected in INCLUDE stmt\n"), std::string::npos);
    EXPECT_EQ(next_token(), TK_STOP);

    start_lexer("main.s", "STOP INCLUDE \"none.s\"\n");
    EXPECT_EQ(next_token(), TK_STOP);
    EXPECT_THROW(next_token(), RunStopped);
    EXPECT_NE(console.text().find("Cannot open file none.s\n"), std::string::npos);

    // A file including itself from the middle of a line stops at the nesting limit.
    start_lexer("self.s", "STOP INCLUDE \"self.s\"\n");
    EXPECT_THROW(lex_all(), RunStopped);
    EXPECT_NE(console.text().find("Includes nested too deeply"), std::string::npos);
}

}  // namespace
