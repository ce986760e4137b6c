// The editor's screen: the window and its frame from the shell's request, rendering with the
// horizontal view, the status numbers, block highlights and messages on the status row.
#include "editor_fixture.h"

namespace {

using editor::ATTR_BLOCK;
using editor::ATTR_STATUS;
using editor::ATTR_TEXT;

TEST_F(EditorTest, ShellRequestGivesTwentyRowsOfSeventyEightColumnsAndLeavesRows22And23) {
    // The two rows between the frame and the status row get a text and colour of their own before
    // the run, so that any write of the editor there shows.
    uint8_t* cells = video_ram(0xB800);
    for (int col = 0; col < 80; ++col)
        for (int row : {22, 23}) {
            cells[(row * 80 + col) * 2] = 'S';
            cells[(row * 80 + col) * 2 + 1] = 0x4E;
        }
    edit({std::string(100, 'x')}, {});
    ASSERT_TRUE(snap.taken);
    EXPECT_EQ(editor::ed.rows, 20);
    EXPECT_EQ(editor::ed.width, 78);
    EXPECT_EQ(row_text(0), "\xC9" + std::string(78, '\xCD') + "\xBB");
    EXPECT_EQ(row_text(21), "\xC8" + std::string(78, '\xCD') + "\xBC");
    for (int row = 1; row <= 20; ++row) {
        EXPECT_EQ(row_text(row, 0, 1), "\xBA");
        EXPECT_EQ(row_text(row, 79, 1), "\xBA");
        EXPECT_EQ(snap.attrs[size_t(row)][0], 0x07);
        EXPECT_EQ(snap.attrs[size_t(row)][1], ATTR_TEXT);
        EXPECT_EQ(snap.attrs[size_t(row)][78], ATTR_TEXT);
    }
    EXPECT_EQ(row_text(1, 1, 78), std::string(78, 'x')) << "the text is cut at the window's edge";
    EXPECT_EQ(row_text(22), std::string(80, 'S'));
    EXPECT_EQ(row_text(23), std::string(80, 'S'));
    EXPECT_EQ(snap.attrs[22][0], 0x4E);
    EXPECT_EQ(row_text(24),
              "F1=Help,F3=Save,F5=Search,F10=Compile      Row: 1  Col: 1  Line: 1     Replace  ");
    EXPECT_EQ(snap.attrs[24][0], ATTR_STATUS);
    EXPECT_EQ(snap.attrs[24][79], ATTR_STATUS);
    EXPECT_EQ(snap.cursor_row, 1);
    EXPECT_EQ(snap.cursor_col, 1);
}

TEST_F(EditorTest, ARequestThatDoesNotFitTheScreenIsRefusedUntouched) {
    write_lines("TEST.S", {"text"});
    // Each row changes one value of a request that fits, {0, 0, 80, 22, 3000, 24, 1, 1}, so the
    // refusal can come only from that value: row 4 plus 22 rows makes 26 where the screen has 25,
    // and height 2 less two frame rows leaves 0.
    const EditRequest bad[] = {
        {0, 0, 81, 22, 3000, 24, 1, 1, "TEST.S"},  // wider than the screen
        {4, 0, 80, 22, 3000, 24, 1, 1, "TEST.S"},  // taller than the screen from row 4
        {0, 0, 80, 2, 3000, 24, 1, 1, "TEST.S"},   // no text row inside the frame
        {0, 0, 80, 22, 0, 24, 1, 1, "TEST.S"},     // no line allowed
        {0, 0, 80, 22, 3000, 25, 1, 1, "TEST.S"},  // status row off the screen
    };
    std::string before;
    for (int row = 0; row < 25; ++row) before += pc_row_text(row);
    for (EditRequest r : bad) {
        request = r;
        EXPECT_EQ(run({}), -1);
        std::string after;
        for (int row = 0; row < 25; ++row) after += pc_row_text(row);
        EXPECT_EQ(after, before);
    }
}

TEST_F(EditorTest, AnUnframedWindowElsewhereUsesItsOwnRowsAndColumns) {
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) lines.push_back("row" + std::to_string(i) + std::string(60, '.'));
    request = EditRequest{2, 10, 40, 10, 3000, 20, 0, 1, "TEST.S"};
    edit(lines, {key::PGDN});
    EXPECT_EQ(snap.cur_line, 9) << "a page is the window's rows less one";
    EXPECT_EQ(row_text(2, 10, 40), lines[9].substr(0, 40));
    EXPECT_EQ(row_text(11, 10, 40), lines[18].substr(0, 40));
    EXPECT_EQ(row_text(2, 0, 10), std::string(10, ' ')) << "nothing drawn left of the window";
    EXPECT_EQ(row_text(2, 50, 30), std::string(30, ' '));
    EXPECT_EQ(row_text(12), std::string(80, ' '));
    EXPECT_EQ(row_text(20, 0, 7), "F1=Help");
    EXPECT_EQ(snap.cursor_row, 2);
    EXPECT_EQ(snap.cursor_col, 10);
}

// The offsets expected here fit (column / 39 - 1) * 39 in whole numbers, not below 0, with 39 as
// half of 78: column 77 gives 0, 78 gives 39, 38 gives 0 and 239 gives 5 * 39 = 195. Each run()
// starts again at the first column, so the later scripts repeat the earlier keys.
TEST_F(EditorTest, HorizontalViewJumpsByHalfAWindow) {
    std::string line;
    // The digits repeat every 10 columns and the view moves by 39, so a shifted row cannot look
    // like an unshifted one.
    for (int i = 0; i < 240; ++i) line += char('0' + i % 10);
    write_lines("TEST.S", {line});
    std::vector<Key> to77;
    for (int i = 0; i < 77; ++i) to77.push_back(key::RIGHT);
    run(to77);
    EXPECT_EQ(snap.h_offset, 0) << "column 77 is still the last shown";
    EXPECT_EQ(snap.cursor_col, 78);
    std::vector<Key> keys = to77;
    keys.push_back(key::RIGHT);
    run(keys);
    EXPECT_EQ(snap.cur_col, 78);
    EXPECT_EQ(snap.h_offset, 39);
    EXPECT_EQ(snap.cursor_col, 1 + 39) << "the cursor is shown at the 40th text column";
    EXPECT_EQ(row_text(1, 1, 78), line.substr(39, 78));
    keys.insert(keys.end(), 40, key::LEFT);
    run(keys);
    EXPECT_EQ(snap.cur_col, 38);
    EXPECT_EQ(snap.h_offset, 0);
    EXPECT_EQ(row_text(1, 1, 78), line.substr(0, 78));
    run({key::END});
    EXPECT_EQ(snap.h_offset, 195) << "column 239: page 6 of 39 columns";
    EXPECT_EQ(row_text(24, 43, 27), "Row: 1  Col: 240Line: 1    ");
}

TEST_F(EditorTest, StatusNumbersFollowTheCursorAndRowStopsAtTwenty) {
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back("l");
    std::vector<Key> keys(30, key::DOWN);
    keys.push_back(key::RIGHT);
    edit(lines, keys);
    EXPECT_EQ(row_text(24, 43, 27), "Row: 20 Col: 2  Line: 31   ");
    EXPECT_EQ(snap.attrs[24][48], ATTR_STATUS);
}

TEST_F(EditorTest, LineBlockMarkedUpwardHighlightsTheSameRowsAsDownward) {
    std::vector<std::string> lines = {"a", "b", "c", "d", "e", "f", "g", "h"};
    edit(lines, {key::DOWN, key::DOWN, key::F8, key::DOWN, key::DOWN, key::DOWN, key::F8});
    // A copy, because the next edit() replaces snap.
    auto down = snap.attrs;
    edit(lines, {key::DOWN, key::DOWN, key::DOWN, key::DOWN, key::DOWN, key::F8, key::UP, key::UP,
                 key::UP, key::F8});
    auto up = snap.attrs;
    for (int row = 1; row <= 20; ++row) {
        bool in = row >= 3 && row <= 6;  // lines 3-6 on rows 3-6
        EXPECT_EQ(down[size_t(row)][1], in ? ATTR_BLOCK : ATTR_TEXT) << "row " << row;
        EXPECT_EQ(down[size_t(row)][78], in ? ATTR_BLOCK : ATTR_TEXT) << "the whole row";
        EXPECT_EQ(up[size_t(row)], down[size_t(row)]) << "row " << row;
    }
    edit(lines, {key::DOWN, key::DOWN, key::F8, key::DOWN, key::DOWN, key::DOWN, key::F8, key::F8});
    for (int row = 1; row <= 20; ++row) EXPECT_EQ(snap.attrs[size_t(row)][1], ATTR_TEXT);
    EXPECT_EQ(snap.lblock.first, -1) << "a third F8 removes the block";
}

TEST_F(EditorTest, CharacterBlockHighlightsOnlyExistingCharacters) {
    // From column 2 of "abcdef" to column 10 of "xyz" (past its end).
    std::vector<Key> keys = {key::RIGHT, key::RIGHT, key::F7, key::DOWN};
    keys.insert(keys.end(), 8, key::RIGHT);
    keys.push_back(key::F7);
    edit({"abcdef", "xyz", "tail"}, keys);
    const auto& a = snap.attrs;
    // Down keeps column 2 and eight Rights go on to 10, past the three characters of "xyz". The
    // block covers columns 2 to 5 of the first line and 0 to 2 of the second, where it stops with
    // the text. Screen columns are one higher because of the frame.
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(a[1][size_t(1 + x)], x >= 2 && x < 6 ? ATTR_BLOCK : ATTR_TEXT)
            << "line 1 col " << x;
        EXPECT_EQ(a[2][size_t(1 + x)], x < 3 ? ATTR_BLOCK : ATTR_TEXT) << "line 2 col " << x;
        EXPECT_EQ(a[3][size_t(1 + x)], ATTR_TEXT);
    }
}

TEST_F(EditorTest, ScrollingUpAtTheTopOfTheWindowThroughBackspaceKeepsRowsInStep) {
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back("line" + std::to_string(i));
    // Down to line 25 (top line 6), up to the top row, then Backspace at column 0 joins line 6
    // onto line 5, which is above the window.
    std::vector<Key> keys(25, key::DOWN);
    keys.insert(keys.end(), 19, key::UP);
    keys.push_back(key::BACKSPACE);
    edit(lines, keys);
    EXPECT_EQ(snap.cur_line, 5);
    EXPECT_EQ(snap.win_row, 0);
    EXPECT_EQ(snap.lines[5], "line5line6");
    for (int row = 1; row <= 20; ++row)
        EXPECT_EQ(row_text(row, 1, 12),
                  (snap.lines[size_t(4 + row)] + std::string(12, ' ')).substr(0, 12))
            << "row " << row;
}

}  // namespace

namespace {

// The same fixture with monochrome() turned on; the checks read the screen through the same
// row_text() calls.
class MonochromeEditor : public EditorTest {
protected:
    bool monochrome() const override { return true; }
};

TEST_F(MonochromeEditor, DrawsIntoTheMonochromePageWithItsCursorShapes) {
    edit({"mono text"}, {});
    EXPECT_EQ(row_text(1, 1, 9), "mono text");
    EXPECT_EQ(row_text(24, 0, 7), "F1=Help");
    EXPECT_EQ(video_view().cursor_start, 12);
    EXPECT_EQ(video_view().cursor_end, 13);
    edit({"mono text"}, {key::INS});
    EXPECT_EQ(video_view().cursor_start, 2);
    EXPECT_EQ(video_view().cursor_end, 13);
}

}  // namespace
