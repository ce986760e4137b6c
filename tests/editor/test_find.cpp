// Find and change: directions, the option letters kept between dialogues, replacement that goes
// on after each change, verify, block scope, and the messages.
#include "editor_fixture.h"

namespace {

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct FindCase {
    const char* note;  // what the case catches
    std::vector<std::string> doc;
    std::vector<Key> keys;  // ends at a direction prompt
    // Counted from the match's first character: "ab" in "two ab" starts at column 4, so col is 5.
    int line, col;          // cursor: one right of the last match found
};

// googletest finds this overload through the argument's namespace and prints the note for a
// failing parameter instead of raw bytes; it has to stay in the same namespace as FindCase.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.note; }

// Must stay above find_cases, whose rows copy it: both are built at start-up in order of
// definition.
const std::vector<std::string> doc = {"ab one", "two ab", "none", "ab ab", "end"};

const std::vector<FindCase> find_cases = {
    {"A from the middle finds the first match of the document",
     doc,
     {key::DOWN, key::DOWN, key::DOWN, key::F5, "ab", key::ENTER, "A", key::ENTER},
     0,
     1},
    {"Enter after an A search finds the next match forward",
     doc,
     {key::DOWN, key::DOWN, key::DOWN, key::F5, "ab", key::ENTER, "A", key::ENTER, key::ENTER},
     1,
     5},
    {"F starts at the cursor",
     doc,
     {key::DOWN, key::DOWN, key::F5, "ab", key::ENTER, key::ENTER, key::ENTER},
     3,
     4},
    {"backward with the cursor before a match on its line finds that match",
     {"ab", "ab x ab"},
     {key::DOWN, key::RIGHT, key::RIGHT, key::RIGHT, key::F5, "ab", key::ENTER, "B", key::ENTER},
     1,
     6},
    {"backward then finds the first match of an earlier line",
     {"ab", "ab x ab"},
     {key::DOWN, key::RIGHT, key::RIGHT, key::RIGHT, key::F5, "ab", key::ENTER, "B", key::ENTER,
      key::ENTER},
     0,
     1},
};

class Finding : public EditorTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(Finding, MovesTheCursorToTheMatch) {
    const FindCase& c = GetParam();
    edit(c.doc, c.keys);
    ASSERT_TRUE(snap.taken) << c.note;
    EXPECT_EQ(snap.cur_line, c.line) << c.note;
    EXPECT_EQ(snap.cur_col, c.col) << c.note;
    EXPECT_EQ(snap.lines, c.doc) << c.note;
    EXPECT_EQ(row_text(24, 0, 14), "Find String:ab") << "the string echoed where its field was";
    EXPECT_EQ(row_text(24, 48, 29), "     A'll,B'ackward,F'orward:")
        << "the letter's field is column 77";
}

INSTANTIATE_TEST_SUITE_P(Table, Finding, ::testing::ValuesIn(find_cases));

TEST_F(EditorTest, FindHighlightsTheMatchAndCentresALineBelowTheWindow) {
    std::vector<std::string> lines(60, "....");
    lines[45] = "..needle..";
    edit(lines, {key::F5, "needle", key::ENTER, key::ENTER});
    EXPECT_EQ(snap.cur_line, 45);
    EXPECT_EQ(snap.win_row, 9);
    EXPECT_EQ(row_text(10, 3, 6), "needle");
    EXPECT_EQ(snap.attrs[10][3], editor::ATTR_PROMPT);
    EXPECT_EQ(snap.attrs[10][9], editor::ATTR_TEXT);
}

TEST_F(EditorTest, FindNeverMatchesAcrossALineEndAndSaysNotFound) {
    edit({"xa", "bx"}, {key::F5, "ab", key::ENTER, key::ENTER});
    EXPECT_EQ(row_text(24, 48, 17), "String not found.");
    EXPECT_EQ(snap.cur_line, 0);
    EXPECT_EQ(snap.cur_col, 0);
    edit({"xa", "bx"}, {key::F5, "ab", key::ENTER, key::ENTER, key::DOWN});
    EXPECT_EQ(status().substr(0, 7), "F1=Help") << "the message goes at the next key";
}

TEST_F(EditorTest, EscapeLeavesTheEditedFindStringForTheNextFind) {
    edit({"abc"}, {key::F5, "xy", key::ESC});
    // editor::run outlives a call of edit(), which is how the second run finds the string typed
    // into the first.
    EXPECT_EQ(editor::run.find, "xy");
    edit({"abc xy"}, {key::F5, key::ENTER});
    EXPECT_EQ(row_text(24, 12, 2), "xy") << "the field starts from the last string";
}

struct ChangeCase {
    const char* note;
    std::vector<std::string> before;
    std::vector<Key> keys;  // ends back in the editor
    std::vector<std::string> after;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.note; }

// Answers the three prompts in order: old string, new string, scope. The default scope is a bare
// Enter, which accepts what the field already offers.
std::vector<Key> change(const char* from, const char* to, std::vector<Key> scope = {key::ENTER}) {
    return std::vector<Key>{key::F6, from, key::ENTER, to, key::ENTER} + scope;
}

std::vector<std::string> twelve(const char* text) { return std::vector<std::string>(12, text); }

std::vector<std::string> block_result() {
    auto v = twelve("x x");
    for (int i = 5; i <= 9; ++i) v[size_t(i)] = "y y";
    return v;
}

// The first case needs the search to resume behind the inserted text: "abab" fills columns 0 to 3
// and the next match is then at column 5; resuming inside it would find "ab" again without end. In
// the block case no letter is typed at the scope, so with a line block marked Enter alone must
// mean the block. Verify asks once per match, three times for "ab" and "xab ab".
const std::vector<ChangeCase> change_cases = {
    {"ab to abab goes on after each replacement and stops",
     {"ab ab"},
     change("ab", "abab"),
     {"abab abab"}},
    {"all lines of the document", {"a-a", "b", "-"}, change("-", "+"), {"a+a", "b", "+"}},
    {"an empty replacement deletes the matches", {"abcb"}, change("b", ""), {"ac"}},
    {"scope B changes only the line block", twelve("x x"),
     std::vector<Key>(5, key::DOWN) +
         std::vector<Key>{key::F8, key::DOWN, key::DOWN, key::DOWN, key::DOWN, key::F8} +
         change("x", "y"),
     block_result()},
    {"verify answered N everywhere changes nothing",
     {"ab", "xab ab"},
     std::vector<Key>{key::SHIFT_F6, "ab", key::ENTER, "X", key::ENTER, key::ENTER, "N", key::ENTER,
                      "N", key::ENTER, "N", key::ENTER},
     {"ab", "xab ab"}},
    {"verify Y, N, Y",
     {"ab ab ab"},
     std::vector<Key>{key::SHIFT_F6, "ab", key::ENTER, "X", key::ENTER, key::ENTER, "Y", key::ENTER,
                      "N", key::ENTER, "Y", key::ENTER},
     {"X ab X"}},
    {"Esc at verify keeps the changes made so far",
     {"ab ab"},
     std::vector<Key>{key::SHIFT_F6, "ab", key::ENTER, "X", key::ENTER, key::ENTER, "Y", key::ENTER,
                      key::ESC},
     {"X ab"}},
    {"Esc at the scope asks again from the start, keeping the strings",
     {"ab"},
     std::vector<Key>{key::F6, "a", key::ENTER, "x", key::ENTER, key::ESC, key::ENTER, key::ENTER,
                      key::ENTER},
     {"xb"}},
};

class Changing : public EditorTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(Changing, ReplacesTheMatches) {
    const ChangeCase& c = GetParam();
    edit(c.before, c.keys);
    ASSERT_TRUE(snap.taken) << c.note;
    EXPECT_EQ(snap.lines, c.after) << c.note;
    EXPECT_EQ(snap.lblock.first, -1) << c.note;
    EXPECT_EQ(status().substr(0, 7), "F1=Help") << c.note;
}

INSTANTIATE_TEST_SUITE_P(Table, Changing, ::testing::ValuesIn(change_cases));

TEST_F(EditorTest, VerifyAnsweredNLeavesTheCursorOnTheLastMatch) {
    edit({"ab", "xab ab"}, {key::SHIFT_F6, "ab", key::ENTER, "X", key::ENTER, key::ENTER, "N",
                            key::ENTER, "N", key::ENTER, "N", key::ENTER});
    EXPECT_EQ(snap.cur_line, 1);
    // The cursor stands on the match itself, at column 4 of "xab ab", not one to the right as
    // after a find.
    EXPECT_EQ(snap.cur_col, 4);
    EXPECT_FALSE(snap.modified);
}

TEST_F(EditorTest, ChangeScopeBWithoutALineBlockSaysSo) {
    edit({"abc"}, change("a", "b", {"B", key::ENTER}));
    EXPECT_EQ(status(), "Highlight a Line Block before choosing the change option.");
    EXPECT_EQ(snap.lines, std::vector<std::string>{"abc"});
}

TEST_F(EditorTest, ChangeNotFoundSaysSoAtColumn37) {
    edit({"abc"}, change("zz", "y"));
    EXPECT_EQ(row_text(24, 37, 17), "String not found.");
}

// The first replacement brings 239 characters to 240; one more would make 241, so the other
// matches stay and the message reports it.
TEST_F(EditorTest, ChangeNeverPushesALinePast240Characters) {
    edit({std::string(239, 'a')}, change("a", "aa"));
    EXPECT_EQ(snap.lines[0], std::string(240, 'a'));
    EXPECT_EQ(status(), "Line Too Long! Some matches were not changed.");
}

TEST_F(EditorTest, ChangeStringsAndScopeAreKeptForTheNextDialogue) {
    edit({"abc"}, change("b", "x"));
    EXPECT_EQ(snap.lines[0], "axc");
    edit({"abc"}, {key::F6, key::ENTER, key::ENTER, key::ENTER});
    EXPECT_EQ(snap.lines[0], "axc") << "Enter three times repeats the last change";
}

}  // namespace
