// Keyword table: every spelling and alias gives its token, and sits in the bucket that the
// letter values give, so that lookups of words in any case find it and nothing else.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "test_driver_support.h"

namespace {

// Checks the compiler's keyword lookup against a fixed list of words. Each row is looked up for
// its token, and its bucket is worked out a second time from the word's length and its first and
// last letters, then compared with what the table reports. A second pass walks the buckets to show
// that nothing beyond the list is stored, and a third feeds in near misses that must come back as
// KW_NONE. The tests share only constant data and two helper functions, so they can run in any
// order.
struct Spelling {
    const char* word;
    int token;
};

// The 87 spellings with their tokens, aliases included.
const Spelling k_spellings[] = {
    {"ACTIVE", TK_ACTIVE},
    {"ADDRESS", TK_ADDRESS},
    {"AND", TK_AND},
    {"ASSIGN", TK_ASSIGN},
    {"ATOG", TK_ATOG},
    {"AUTO", TK_AUTO},
    {"AUTOBOOT", TK_AUTOBOOT},
    {"AUX", TK_AUX},
    {"BAD", TK_BAD},
    {"BEEP", TK_BEEP},
    {"BINARY", TK_BINARY},
    {"BIT", TK_BITS},
    {"BITS", TK_BITS},
    {"BTS", TK_BITS},
    {"BUS", TK_BUS},
    {"BYTES", TK_BYTES},
    {"CONTROL", TK_CONTROL},
    {"CPL", TK_CPL},
    {"CTL", TK_CTL},
    {"DATA", TK_DATA},
    {"DEC", TK_DEC},
    {"DECLARATIONS", TK_DECLARATIONS},
    {"DPY", TK_DPY},
    {"DTOG", TK_DTOG},
    {"ENABLE", TK_ENABLE},
    {"ERR", TK_ERROR},
    {"ERROR", TK_ERROR},
    {"ERRORS", TK_ERROR},
    {"EX", TK_EXECUTE},
    {"EXECUTE", TK_EXECUTE},
    {"EXERCISE", TK_EXERCISE},
    {"FORCE", TK_FORCE},
    {"FORCELN", TK_FORCELN},
    {"FREE", TK_FREE},
    {"GOTO", TK_GOTO},
    {"I/O", TK_IO},
    {"IF", TK_IF},
    {"ILLEGAL", TK_ILLEGAL},
    {"INC", TK_INC},
    {"INCLUDE", TK_INCLUDE},
    {"INFORMATION", TK_INFORMATION},
    {"INTERRUPT", TK_INTERRUPT},
    {"IO", TK_IO},
    {"LABEL", TK_LABEL},
    {"LEARN", TK_LEARN},
    {"LINE", TK_LINE},
    {"LINESIZE", TK_LINESIZE},
    {"LONG", TK_LONG},
    {"LOOP", TK_LOOP},
    {"NEWLINE", TK_NEWLINE},
    {"NO", TK_NO},
    {"ON", TK_ON},
    {"OR", TK_OR},
    {"POD", TK_POD},
    {"POWER", TK_POWER},
    {"PROBE", TK_PROBE},
    {"PROGRAM", TK_PROGRAM},
    {"RAM", TK_RAM},
    {"RAMP", TK_RAMP},
    {"RD", TK_READ},
    {"READ", TK_READ},
    {"REG", TK_REG},
    {"REPT", TK_REPT},
    {"ROM", TK_ROM},
    {"RUN", TK_RUN},
    {"SETUP", TK_SETUP},
    {"SHL", TK_SHL},
    {"SHORT", TK_SHORT},
    {"SHR", TK_SHR},
    {"SIG", TK_SIG},
    {"SPACE", TK_SPACE},
    {"STALL", TK_STALL},
    {"STOP", TK_STOP},
    {"STS", TK_STS},
    {"SUPPLY", TK_SUPPLY},
    {"SYNC", TK_SYNC},
    {"TEST", TK_TEST},
    {"TIMEOUT", TK_TIMEOUT},
    {"TO", TK_TO},
    {"TRANSITION", TK_TRANSITION},
    {"TRAP", TK_TRAP},
    {"UNSTALL", TK_UNSTALL},
    {"UUT", TK_UUT},
    {"WALK", TK_WALK},
    {"WR", TK_WRITE},
    {"WRITE", TK_WRITE},
    {"YES", TK_YES},
};

// The letter values of the hash, written out again here from the table of the language.
int value_of(char c) {
    static const std::map<char, int> v = {
        {'A', 4},  {'B', 38}, {'C', 32}, {'D', 7},  {'E', 0}, {'F', 30}, {'G', 18},
        {'H', 0},  {'I', 16}, {'J', 0},  {'K', 5},  {'L', 2}, {'M', 35}, {'N', 46},
        {'O', 17}, {'P', 27}, {'Q', 0},  {'R', 9},  {'S', 0}, {'T', 3},  {'U', 32},
        {'V', 0},  {'W', 41}, {'X', 47}, {'Y', 35}, {'Z', 0}};
    // A character with no entry, such as '/' or a digit, counts as 0, the same as E, H, J, Q, S, V
    // and Z.
    auto it = v.find(c);
    return it == v.end() ? 0 : it->second;
}

// Adds the length and the values of the first and last letters, modulo 52. BTS gives 3 + 38 + 0 =
// 41, while NEWLINE gives 7 + 46 + 0 = 53, which wraps to 1. The word must not be empty, since
// front() and back() are undefined on an empty string.
int expected_bucket(const std::string& w) {
    return (static_cast<int>(w.size()) + value_of(w.front()) + value_of(w.back())) % 52;
}

TEST(KeywordTable, EverySpellingGivesItsTokenFromItsBucket) {
    // Ends the test at once if a row was added or lost; the list, this count and the one in the
    // bucket test have to change together.
    ASSERT_EQ(std::size(k_spellings), 87u);
    for (const Spelling& s : k_spellings) {
        std::string w = s.word;
        SCOPED_TRACE(w);
        EXPECT_EQ(keyword_lookup(w, static_cast<int>(w.size())), s.token);
        int b = expected_bucket(w);
        EXPECT_EQ(keyword_bucket(w), b);
        auto chain = keyword_chain(b);
        // A matching bucket number does not show that the word is stored there, so the chain
        // itself is searched.
        EXPECT_NE(std::find(chain.begin(), chain.end(), w), chain.end());
    }
}

TEST(KeywordTable, BucketsAreAllUsedAndBucket41IsTheLongest) {
    std::set<std::string> all;
    size_t longest = 0;
    for (int b = 0; b < KEYWORD_BUCKETS; ++b) {
        auto chain = keyword_chain(b);
        EXPECT_FALSE(chain.empty()) << "bucket " << b;
        longest = std::max(longest, chain.size());
        all.insert(chain.begin(), chain.end());
    }
    // The set drops repeats, so this counts distinct spellings. The first test finds each of the
    // 87 listed words in a chain, so a total of 87 leaves no room for an unlisted one.
    EXPECT_EQ(all.size(), 87u);
    // All six words add up to 41: POWER is 5 + 27 + 9, SUPPLY is 6 + 0 + 35.
    auto b41 = keyword_chain(41);
    EXPECT_EQ(std::set<std::string>(b41.begin(), b41.end()),
              (std::set<std::string>{"BTS", "BUS", "CONTROL", "POWER", "SUPPLY", "UNSTALL"}));
    EXPECT_EQ(longest, 6u);
}

TEST(KeywordTable, NonKeywordsAreNotFound) {
    // Same bucket as a keyword, a prefix, an extension, lower case (the lexer upper-cases first).
    for (const char* w : {"DPYX", "REA", "READS", "read", "EXEC", "I/", "BITSS", "", "PBDAT"}) {
        std::string s = w;
        EXPECT_EQ(keyword_lookup(s, static_cast<int>(s.size())), KW_NONE) << s;
    }
    // The length argument limits the word looked at.
    EXPECT_EQ(keyword_lookup("READX", 4), TK_READ);
}

}  // namespace
