// Line and character blocks: marking in both directions, delete, copy and move, and the limits.
#include "editor_fixture.h"

namespace {

// The rows fill these fields by position, so a new field belongs at the end, or the rows must
// change with it.
struct BlockCase {
    const char* note;  // what the case catches
    std::vector<std::string> before;
    std::vector<Key> keys;
    std::vector<std::string> after;
    int line, col;  // cursor afterwards
};

// GoogleTest finds this overload by the argument's type, so it has to stay in the same namespace
// as BlockCase; otherwise a failing row would be reported as raw bytes instead of its note.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.note; }

std::vector<Key> repeat(uint16_t k, int n) { return std::vector<Key>(size_t(n), k); }
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// block_cases copies this while the program starts. Objects at this level are initialised from top
// to bottom within the file, so it has to stay above the table; otherwise the rows would copy a
// vector not yet built.
const std::vector<std::string> five = {"l0", "l1", "l2", "l3", "l4"};

const std::vector<BlockCase> block_cases = {
    {"delete a line block",
     five,
     repeat(key::DOWN, 1) + std::vector<Key>{key::F8, key::DOWN, key::F8, key::ALT_D},
     {"l0", "l3", "l4"},
     1,
     0},
    {"delete a line block marked upward",
     five,
     repeat(key::DOWN, 2) + std::vector<Key>{key::F8, key::UP, key::F8, key::ALT_D},
     {"l0", "l3", "l4"},
     1,
     0},
    {"delete every line leaves one empty line",
     {"a", "b"},
     {key::F8, key::DOWN, key::ALT_D},
     {""},
     0,
     0},
    {"delete on a one-line document only removes the block",
     {"abc"},
     {key::F8, key::ALT_D},
     {"abc"},
     0,
     0},
    {"copy a line block while inside it puts the copy right after it",
     five,
     {key::DOWN, key::F8, key::DOWN, key::F8, key::ALT_C},
     {"l0", "l1", "l2", "l1", "l2", "l3", "l4"},
     3,
     0},
    {"copy a line block below the cursor",
     five,
     {key::DOWN, key::DOWN, key::DOWN, key::F8, key::F8, key::UP, key::UP, key::UP, key::ALT_C},
     {"l0", "l3", "l1", "l2", "l3", "l4"},
     1,
     0},
    {"move a line block below itself",
     five,
     {key::DOWN, key::F8, key::F8, key::DOWN, key::DOWN, key::ALT_M},
     {"l0", "l2", "l3", "l1", "l4"},
     3,
     0},
    {"move a line block above itself",
     five,
     {key::DOWN, key::DOWN, key::DOWN, key::F8, key::F8, key::UP, key::UP, key::UP, key::ALT_M},
     {"l0", "l3", "l1", "l2", "l4"},
     1,
     0},
    {"delete a character block on one line",
     {"abcdef", "x"},
     {key::RIGHT, key::F7, key::RIGHT, key::RIGHT, key::F7, key::ALT_D},
     {"aef", "x"},
     0,
     1},
    {"a one-line document keeps its characters",
     {"abcdef"},
     {key::RIGHT, key::F7, key::RIGHT, key::RIGHT, key::F7, key::ALT_D},
     {"abcdef"},
     0,
     3},
    {"one-line delete stops at the line's last character",
     {"abcdef", "x"},
     repeat(key::RIGHT, 4) +
         std::vector<Key>{key::F7, key::END, key::RIGHT, key::RIGHT, key::F7, key::ALT_D},
     {"abcd", "x"},
     0,
     4},
    {"a character block covering a whole line removes the line",
     {"abc", "xyz", "end"},
     {key::DOWN, key::F7, key::END, key::F7, key::ALT_D},
     {"abc", "end"},
     1,
     0},
    {"a character block across lines joins what is left",
     {"abcdef", "middle", "uvwxyz"},
     {key::RIGHT, key::RIGHT, key::F7, key::DOWN, key::DOWN, key::F7, key::ALT_D},
     {"abxyz"},
     0,
     2},
    {"marked upward from past the end of a line deletes the same characters",
     {"abcdef", "middle", "uvwxyz"},
     {key::DOWN, key::DOWN, key::RIGHT, key::RIGHT, key::F7, key::UP, key::UP, key::F7, key::ALT_D},
     {"abxyz"},
     0,
     2},
    {"delete from past a short first line pads it with blanks",
     {"ab", "uvwxyz"},
     repeat(key::RIGHT, 4) + std::vector<Key>{key::F7, key::DOWN, key::LEFT, key::F7, key::ALT_D},
     {"ab  yz"},
     0,
     4},
    {"copy a character block past the end of a line",
     {"abc", "XYZ"},
     {key::DOWN, key::F7, key::RIGHT, key::F7, key::UP, key::END, key::RIGHT, key::RIGHT,
      key::ALT_C},
     {"abc  XY ", "XYZ"},
     0,
     5},
    {"copy a character block into a line",
     {"abcd", "XYZ"},
     {key::DOWN, key::F7, key::RIGHT, key::F7, key::UP, key::RIGHT, key::ALT_C},
     {"abXYcd", "XYZ"},
     0,
     2},
    {"copy a character block of several lines",
     {"abcd", "ef", "-->"},
     {key::RIGHT, key::RIGHT, key::F7, key::DOWN, key::F7, key::DOWN, key::END, key::ALT_C},
     {"abcd", "ef", "-->cd", "ef "},
     2,
     3},
    {"move a character block onto a later line",
     {"abcd", "123"},
     {key::RIGHT, key::F7, key::RIGHT, key::F7, key::DOWN, key::HOME, key::RIGHT, key::ALT_M},
     {"ad", "1bc23"},
     1,
     1},
    {"move a character block onto its own line to the right",
     {"abcdef"},
     {key::F7, key::RIGHT, key::F7, key::END, key::ALT_M},
     {"cdefab "},
     0,
     6},
    {"copy with the cursor inside the block removes the block only",
     {"abcdef"},
     {key::F7, key::RIGHT, key::RIGHT, key::F7, key::LEFT, key::ALT_C},
     {"abcdef"},
     0,
     1},
    {"F7 does nothing while a line block exists",
     {"abc"},
     {key::F8, key::F7, key::RIGHT, key::F8, key::ALT_D},
     {"abc"},
     0,
     1},
};

class Blocks : public EditorTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(Blocks, LeaveDocumentAndCursor) {
    const BlockCase& c = GetParam();
    edit(c.before, c.keys);
    // Ends the row here if no snapshot was taken, since the fields below would then say nothing
    // about this run.
    ASSERT_TRUE(snap.taken) << c.note;
    EXPECT_EQ(snap.lines, c.after) << c.note;
    EXPECT_EQ(snap.cur_line, c.line) << c.note;
    EXPECT_EQ(snap.cur_col, c.col) << c.note;
    // -1 means no line block. Delete, copy and move drop the block they worked on, and so does Alt
    // D on a one-line document, where the text stays.
    EXPECT_EQ(snap.lblock.first, -1) << c.note;
}

INSTANTIATE_TEST_SUITE_P(Table, Blocks, ::testing::ValuesIn(block_cases));

TEST_F(EditorTest, MovingALineBlockKeepsTheLineCountAndTheMemoryCount) {
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) lines.push_back(std::string(size_t(i), 'x'));
    edit(lines, {});
    uint32_t count = snap.memory_count;
    edit(lines, repeat(key::DOWN, 3) + std::vector<Key>{key::F8, key::DOWN, key::DOWN, key::F8} +
                    repeat(key::DOWN, 20) + std::vector<Key>{key::ALT_M});
    EXPECT_EQ(snap.lines.size(), 30u);
    EXPECT_EQ(snap.memory_count, count);
    uint32_t expected = 0;
    for (const auto& l : snap.lines) expected += l.empty() ? 0 : uint32_t(l.size() + 16);
    EXPECT_EQ(snap.memory_count, expected);
}

TEST_F(EditorTest, CopyOverTheLineLimitIsRefusedAndTheBlockStays) {
    // Four lines plus the three marked ones make 7, one over this limit. It has to be set before
    // edit(), which starts the editor with the request.
    request.line_limit = 6;
    edit({"a", "b", "c", "d"}, {key::F8, key::DOWN, key::DOWN, key::F8, key::ALT_C});
    EXPECT_EQ(status(), "Max lines exceeded..Copy NOT excecuted.");
    EXPECT_EQ(snap.lines.size(), 4u);
    EXPECT_EQ(snap.lblock.first, 0);
    EXPECT_EQ(snap.lblock.last, 2);
    EXPECT_FALSE(snap.lblock.marking);
}

// The 16 marked characters would bring the first line to at least 246, and a line holds 240 at
// most. No part of the block may be left inserted, so both lines are compared with before.
TEST_F(EditorTest, CopyThatWouldMakeALineTooLongIsRefusedWholly) {
    std::vector<std::string> before = {std::string(230, 'a'), "0123456789ABCDEF"};
    edit(before, {key::DOWN, key::F7, key::END, key::F7, key::UP, key::ALT_C});
    EXPECT_EQ(snap.lines, before);
    EXPECT_EQ(status(), "Line Too Long! Copy NOT excecuted.");
}

TEST_F(EditorTest, DeleteBlockWithNoBlockMarksTheDocumentModifiedSoQuitAsks) {
    edit({"abc"}, {key::ALT_D, key::CTRL_F3});
    EXPECT_EQ(row_text(24, 0, 45), "Do You Wish to Save the Modifications?(Y/N):Y");
    EXPECT_EQ(snap.lines, std::vector<std::string>{"abc"});
}

TEST_F(EditorTest, DeletingALineMovesBlockEndsBelowIt) {
    edit({"a", "b", "c", "d", "e"}, {key::DOWN, key::DOWN, key::F8, key::DOWN, key::F8, key::UP,
                                     key::UP, key::UP, key::SHIFT_F9});
    EXPECT_EQ(snap.lblock.first, 1);
    EXPECT_EQ(snap.lblock.last, 2);
    edit({"a", "b", "c"}, {key::F8, key::F8, key::SHIFT_F9});
    EXPECT_EQ(snap.lblock.first, -1) << "a block starting on line 0 disappears with it";
}

}  // namespace

// A character block's highlight covers exactly the characters Copy Block inserts: both ends
// included, nothing past a line's end. The highlight is read off the screen after marking; the
// copy goes to an empty last line, where it is followed by the one blank of a copy past the end.
struct HighlightCase {
    const char* note;
    std::vector<std::string> before;
    std::vector<Key> mark;    // ends with the second F7
    // A block row with no lit cell still counts as a row, so "\n00" means nothing lit on the first
    // line and "00" on the second.
    const char* highlighted;  // the highlighted characters, rows joined with '\n'
};

const HighlightCase highlight_cases[] = {
    {"forward onto a blank: the blank is part of both",
     {"0010 XYZ"},
     std::vector<Key>{key::F7} + repeat(key::RIGHT, 4) + std::vector<Key>{key::F7},
     "0010 "},
    {"backward from past the end",
     {"0010 XYZ"},
     std::vector<Key>{key::END, key::RIGHT, key::F7} + repeat(key::LEFT, 5) +
         std::vector<Key>{key::F7},
     " XYZ"},
    {"over two lines",
     {"0010 XYZ", "ABCD"},
     repeat(key::RIGHT, 5) + std::vector<Key>{key::F7, key::DOWN} + repeat(key::LEFT, 3) +
         std::vector<Key>{key::F7},
     "XYZ\nABC"},
    {"upward, ending past a short line",
     {"ab", "0010"},
     std::vector<Key>{key::DOWN, key::RIGHT, key::F7, key::UP} + repeat(key::RIGHT, 4) +
         std::vector<Key>{key::F7},
     "\n00"},
};

class BlockHighlight : public EditorTest, public ::testing::WithParamInterface<HighlightCase> {};
void PrintTo(const HighlightCase& c, std::ostream* os) { *os << c.note; }

TEST_P(BlockHighlight, CoversWhatCopyInserts) {
    const HighlightCase& c = GetParam();
    edit(c.before, c.mark);
    ASSERT_TRUE(snap.taken);
    std::string lit;
    // The text window is 20 rows by 78 columns and starts at screen row 1, column 1. These short
    // documents do not scroll, which is what makes row - 1 the line number below.
    for (int row = 1; row <= 20; ++row) {
        std::string cells;
        for (int col = 1; col <= 78; ++col)
            if (snap.attrs[size_t(row)][size_t(col)] == editor::ATTR_BLOCK)
                cells += snap.screen[size_t(row)][size_t(col)];
        // Marking upward can leave the first line greater than the last, so the ends are put in
        // order before the row is compared.
        bool in_block = row - 1 >= std::min(snap.cblock.first_line, snap.cblock.last_line) &&
                        row - 1 <= std::max(snap.cblock.first_line, snap.cblock.last_line);
        if (in_block)
            lit +=
                (lit.empty() && row - 1 == std::min(snap.cblock.first_line, snap.cblock.last_line)
                     ? ""
                     : "\n") +
                cells;
    }
    EXPECT_EQ(lit, c.highlighted) << "highlight";

    std::vector<std::string> with_room = c.before;
    with_room.push_back("");
    edit(with_room, c.mark + std::vector<Key>{key::CTRL_END, key::ALT_C});
    ASSERT_TRUE(snap.taken);
    std::string copied;
    for (size_t i = c.before.size(); i < snap.lines.size(); ++i)
        copied += (i == c.before.size() ? "" : "\n") + snap.lines[i];
    EXPECT_EQ(copied, std::string(c.highlighted) + " ") << "copy";
}

INSTANTIATE_TEST_SUITE_P(Table, BlockHighlight, ::testing::ValuesIn(highlight_cases));
