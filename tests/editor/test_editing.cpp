// Movement and line editing through the keys: each case loads a document, presses keys and
// compares the document and the cursor (line, column) with what the commands must leave.
#include "editor_fixture.h"

namespace {

// Keys may be codes or text; a text is typed one character after another, so "XY" advances the
// cursor by two. The rows count on starting in Replace mode, so a row that needs Insert presses
// INS first. Tab stops at columns 3 and 7 here: from column 1 of "a   bc", Tab in Insert first
// skips the blanks to the b at column 4, then inserts three to reach 7.
struct EditCase {
    const char* note;                 // what the case catches
    std::vector<std::string> before;  // document loaded
    std::vector<Key> keys;            // pressed after loading
    std::vector<std::string> after;   // document afterwards
    int line, col;                    // cursor afterwards (0-based)
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.note; }

std::string blanks(int n) { return std::string(size_t(n), ' '); }

// clang-format off
const std::vector<EditCase> edit_cases = {
    {"typing past the end pads with blanks", {"ab"}, {key::END, key::RIGHT, key::RIGHT, "x"},
     {"ab  x"}, 0, 5},
    {"Replace overtypes", {"abcd"}, {key::RIGHT, "XY"}, {"aXYd"}, 0, 3},
    {"Insert moves the rest right", {"abcd"}, {key::INS, key::RIGHT, "XY"}, {"aXYbcd"}, 0, 3},
    {"Insert at the end appends", {"ab"}, {key::INS, key::END, "c"}, {"abc"}, 0, 3},
    {"Insert into a full line does nothing", {std::string(240, 'a')}, {key::INS, "b"},
     {std::string(240, 'a')}, 0, 0},
    {"Replace at column 239 overwrites 239 and stays", {std::string(240, 'a')}, {key::END, "xy"},
     {std::string(239, 'a') + "y"}, 0, 239},
    {"Enter in the middle keeps the indentation", {"    abc def"},
     {key::END, key::LEFT, key::LEFT, key::LEFT, key::ENTER}, {"    abc ", "    def"}, 1, 4},
    {"Enter at column 0 of an indented line", {"x", "    abc"}, {key::DOWN, key::ENTER},
     {"x", "", "        abc"}, 2, 0},
    {"Enter at column 0 under an indented line lands on its indentation", {"  x", "    abc"},
     {key::DOWN, key::ENTER}, {"  x", "", "        abc"}, 2, 2},
    {"Enter past the end opens an empty line at the indentation", {"  ab"}, {key::END, key::ENTER},
     {"  ab", ""}, 1, 2},
    {"Split (Alt S) adds no indentation", {"  ab cd"}, {key::END, key::LEFT, key::LEFT, key::ALT_S},
     {"  ab ", "cd"}, 1, 2},
    {"Backspace deletes before the cursor", {"abc"}, {key::END, key::BACKSPACE}, {"ab"}, 0, 2},
    {"Backspace past the end only moves", {"ab"}, {key::END, key::RIGHT, key::RIGHT, key::BACKSPACE},
     {"ab"}, 0, 3},
    {"Backspace at column 0 joins onto the line above", {"ab", "  cd"}, {key::DOWN, key::BACKSPACE},
     {"abcd"}, 0, 2},
    {"Backspace at column 0 of line 0 does nothing", {"ab"}, {key::BACKSPACE}, {"ab"}, 0, 0},
    {"Backspace join too long: text kept, cursor at the end above", {std::string(200, 'a'), std::string(41, 'b')},
     {key::DOWN, key::BACKSPACE}, {std::string(200, 'a'), std::string(41, 'b')}, 0, 200},
    {"Del removes under the cursor", {"abc"}, {key::RIGHT, key::DEL}, {"ac"}, 0, 1},
    {"Del at the end joins the next line without its blanks", {"ab", "   cd"}, {key::END, key::DEL},
     {"abcd"}, 0, 2},
    {"Del past the end joins at the end of the text", {"ab", "cd"},
     {key::END, key::RIGHT, key::RIGHT, key::DEL}, {"abcd"}, 0, 4},
    {"Alt J joins; the next line's full length counts", {std::string(231, 'a'), blanks(8) + "bb"},
     {key::ALT_J}, {std::string(231, 'a'), blanks(8) + "bb"}, 0, 0},
    {"Alt J on the last line does nothing", {"ab"}, {key::ALT_J}, {"ab"}, 0, 0},
    {"Tab in Replace moves to the next stop only", {"abcdefgh"}, {key::TAB, key::TAB}, {"abcdefgh"}, 0, 7},
    {"Tab in Insert inside text inserts blanks to the stop", {"abcdef"}, {key::INS, key::RIGHT, key::TAB},
     {"a  bcdef"}, 0, 3},
    {"Tab in Insert skips the blanks under the cursor first", {"a   bc"}, {key::INS, key::RIGHT, key::TAB},
     {"a      bc"}, 0, 7},
    {"Shift-Tab from 8 to 7, 3, 0", {""}, {key::TAB, key::TAB, key::RIGHT, key::SHIFT_TAB}, {""}, 0, 7},
    {"Shift-Tab twice from 7", {""}, {key::TAB, key::TAB, key::SHIFT_TAB, key::SHIFT_TAB}, {""}, 0, 0},
    {"F9 inserts an empty line after; cursor stays", {"a", "b"}, {key::F9}, {"a", "", "b"}, 0, 0},
    {"Ctrl F5 inserts before; the text moves down with the cursor", {"a", "b"}, {key::DOWN, key::CTRL_F5},
     {"a", "", "b"}, 2, 0},
    {"Shift F9 deletes the line; cursor stays on the next text", {"a", "b", "c"}, {key::DOWN, key::RIGHT, key::SHIFT_F9},
     {"a", "c"}, 1, 1},
    {"Shift F9 on the last line goes to the new last line, column 0", {"a", "b"},
     {key::DOWN, key::RIGHT, key::SHIFT_F9}, {"a"}, 0, 0},
    {"Shift F9 on a one-line document does nothing", {"abc"}, {key::SHIFT_F9}, {"abc"}, 0, 0},
    {"Escape and Ctrl-A are typed as bytes", {""}, {key::ESC, uint16_t(0x1E01)}, {"\x1b\x01"}, 0, 2},
    {"{|}~ are typed although their key code is 0", {""}, {"{|}~"}, {"{|}~"}, 0, 4},
    {"F2, F4 and Alt F1 do nothing", {"ab"}, {uint16_t(0x3C00), uint16_t(0x3E00), uint16_t(0x6800)}, {"ab"}, 0, 0},
};
// clang-format on

class Editing : public EditorTest, public ::testing::WithParamInterface<EditCase> {};

// The join rows count full lengths against 240. Alt J on 231 characters and a next line of 8
// blanks and "bb" is refused, as 231 + 10 = 241, although a join drops such blanks and 233 would
// fit. Backspace on 200 and 41 is refused for the same sum, but still takes the cursor to the end
// of the line above.
TEST_P(Editing, LeavesDocumentAndCursor) {
    const EditCase& c = GetParam();
    edit(c.before, c.keys);
    ASSERT_TRUE(snap.taken) << c.note;
    // Indentation shows up in this comparison: Enter at column 8 of "    abc def" leaves the blank
    // after abc on the first line and gives the new line four blanks, so cursor column 4 is where
    // def begins.
    EXPECT_EQ(snap.lines, c.after) << c.note;
    EXPECT_EQ(snap.cur_line, c.line) << c.note;
    EXPECT_EQ(snap.cur_col, c.col) << c.note;
}

INSTANTIATE_TEST_SUITE_P(Table, Editing, ::testing::ValuesIn(edit_cases));

// Has no expected document, because a movement must leave the loaded one as it was; the test
// compares with before instead.
struct MoveCase {
    const char* note;
    std::vector<std::string> before;
    std::vector<Key> keys;
    int line, col, win_row;  // cursor afterwards
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.note; }

std::vector<std::string> numbered(int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back("line " + std::to_string(i));
    return v;
}

// clang-format off
const std::vector<MoveCase> move_cases = {
    {"Up on line 0 does nothing", {"a", "b"}, {key::UP}, 0, 0, 0},
    {"Down on the last line does nothing", {"a", "b"}, {key::DOWN, key::DOWN}, 1, 0, 1},
    {"Down at the bottom row scrolls: the row stays", numbered(30), std::vector<Key>(21, key::DOWN), 21, 0, 19},
    {"Right stops at 239", {std::string(238, 'a')}, {key::END, key::RIGHT, key::RIGHT, key::RIGHT}, 0, 239, 0},
    {"Left at 0 does nothing", {"ab"}, {key::LEFT}, 0, 0, 0},
    {"End goes past the last character", {"abc"}, {key::END}, 0, 3, 0},
    {"End on an empty line does nothing", {"", "x"}, {key::RIGHT, key::END}, 0, 1, 0},
    {"End on a 240-character line stops at 239", {std::string(240, 'a')}, {key::END}, 0, 239, 0},
    {"Home goes to column 0", {"abc"}, {key::END, key::HOME}, 0, 0, 0},
    {"PgDn on 15 lines does nothing", numbered(15), {key::PGDN}, 0, 0, 0},
    {"PgDn moves by 19 lines", numbered(100), {key::DOWN, key::PGDN}, 20, 0, 1},
    {"PgDn stops with the last line on the bottom row", numbered(30), {key::DOWN, key::PGDN}, 11, 0, 1},
    {"PgUp near the top goes to the top page, same row", numbered(100),
     {key::PGDN, key::PGDN, key::DOWN, key::DOWN, key::PGUP, key::PGUP, key::PGUP}, 2, 0, 2},
    {"Ctrl End goes to the end of the last line", {"a", "b", "last"}, {key::CTRL_END}, 2, 4, 2},
    {"Ctrl Home goes to line 1, column 0", {"a", "b", "last"}, {key::CTRL_END, key::CTRL_HOME}, 0, 0, 0},
    {"Ctrl End on a long document centres the last line", numbered(100), {key::CTRL_END}, 99, 8, 9},
    {"Next word", {"ab  cd ef"}, {key::CTRL_RIGHT}, 0, 4, 0},
    {"Next word over a line end", {"ab", "cd"}, {key::RIGHT, key::CTRL_RIGHT}, 1, 0, 1},
    {"Next word at the end of the document stays on the last line", {"ab", "cd"},
     {key::DOWN, key::RIGHT, key::CTRL_RIGHT}, 1, 1, 1},
    {"Next word moving to the last line with no word goes to column 0", {"ab", "   "},
     {key::RIGHT, key::CTRL_RIGHT}, 1, 0, 1},
    {"Previous word past the end of \"ab c\" skips the one-letter word", {"ab c"},
     {key::END, key::RIGHT, key::CTRL_LEFT}, 0, 0, 0},
    {"Previous word from the d of \"ab cd\" goes to the c", {"ab cd"},
     {key::END, key::LEFT, key::CTRL_LEFT}, 0, 3, 0},
    {"Previous word at column 0 goes to the line above", {"ab cd", "x"},
     {key::DOWN, key::CTRL_LEFT}, 0, 3, 0},
};
// clang-format on

class Moving : public EditorTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Moving, PutsTheCursor) {
    const MoveCase& c = GetParam();
    edit(c.before, c.keys);
    ASSERT_TRUE(snap.taken) << c.note;
    EXPECT_EQ(snap.lines, c.before) << c.note << ": movement never changes the text";
    EXPECT_EQ(snap.cur_line, c.line) << c.note;
    EXPECT_EQ(snap.cur_col, c.col) << c.note;
    EXPECT_EQ(snap.win_row, c.win_row) << c.note;
    EXPECT_FALSE(snap.modified) << c.note;
}

INSTANTIATE_TEST_SUITE_P(Table, Moving, ::testing::ValuesIn(move_cases));

// The document already has as many lines as the limit allows, so one more is refused. Enter says
// so on the status row; F9 and Ctrl F5, pressed in one run, add no line and leave the key help
// there.
TEST_F(EditorTest, LineLimitRefusesEnterWithAMessageAndInsertLineSilently) {
    request.line_limit = 3;
    edit({"a", "b", "c"}, {key::ENTER});
    EXPECT_EQ(snap.lines.size(), 3u);
    EXPECT_EQ(status(), "Max Line Exceeded!");
    edit({"a", "b", "c"}, {key::F9, key::CTRL_F5});
    EXPECT_EQ(snap.lines.size(), 3u);
    EXPECT_TRUE(snap.modified) << "insert line at the limit still marks the document modified";
    EXPECT_NE(status().find("F1=Help"), std::string::npos) << "and shows no message";
}

// 200 + 41 = 241, one more than a line holds. Two runs are needed because the checks see the state
// after the last key: the first stops with the message still up, the second adds the key that
// clears it.
TEST_F(EditorTest, JoinTooLongShowsItsMessageUntilTheNextKeyWhichStillRuns) {
    edit({std::string(200, 'a'), std::string(41, 'b')}, {key::ALT_J});
    EXPECT_EQ(status(), "Line Too Long! Can Not Join.");
    edit({std::string(200, 'a'), std::string(41, 'b')}, {key::ALT_J, key::DOWN});
    EXPECT_EQ(status().substr(0, 37), "F1=Help,F3=Save,F5=Search,F10=Compile");
    EXPECT_EQ(snap.cur_line, 1) << "the key that removes the message is processed too";
}

TEST_F(EditorTest, InsertToggleChangesCursorShapeAndStatusAndLastsAcrossCalls) {
    edit({"a"}, {key::INS});
    EXPECT_TRUE(snap.insert);
    // Insert is padded to the 7 cells of Replace, so no letter of the longer word is left behind
    // when the mode changes.
    EXPECT_EQ(row_text(24, 71, 7), "Insert ");
    VideoView v = video_view();
    EXPECT_TRUE(cursor_is_block(v));
    // Runs the editor again with no keys: if starting it reset the mode, the next check would
    // fail.
    edit({"a"}, {});
    EXPECT_TRUE(snap.insert) << "the mode lives for the program run";
    edit({"a"}, {key::INS});
    EXPECT_EQ(row_text(24, 71, 7), "Replace");
    EXPECT_FALSE(cursor_is_block(video_view()));
}

TEST_F(EditorTest, PaddedBlanksAndTypedCharacterAreSaved) {
    // F3 opens the FILE: dialogue and Enter accepts the name in it. The file is read back as
    // bytes, so the check covers both the padding, which has become real text, and the CR LF line
    // end.
    edit({"ab"}, {key::END, key::RIGHT, key::RIGHT, "x", key::F3, key::ENTER});
    EXPECT_EQ(read_bytes("TEST.S"), "ab  x\r\n");
}

}  // namespace
