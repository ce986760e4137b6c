// Key codes and names, the help pages, the prompt field and the memory status, and the console
// primitives under them.
#include "editor_fixture.h"

#include <set>

#include "pc/clock.h"

namespace {

struct CodeCase {
    uint16_t bios;     // scan code high, character low
    uint8_t code;      // the editor's key code
    const char* name;  // its name on the help pages
};

// The cases fix the rule: with character 0 the code is the scan code (0x3B gives 59), otherwise it
// is 132 plus the character (Ctrl A is 1 and gives 133, "a" is 97 and gives 229). The highest scan
// code here, 0x84 = 132, thus ends just below the first character. Characters 0x7B and 0xE9 give
// 0, no key; 132 + 233 = 365 would not fit in the byte.
const CodeCase code_cases[] = {
    {0x3B00, 59, "F1"},
    {0x4400, 68, "F10"},
    {0x5C00, 92, "Shift F9"},
    {0x6200, 98, "Ctrl F5"},
    {0x2E00, 46, "Alt C"},
    {0x7400, 116, "Ctrl ->"},
    {0x7700, 119, "Ctrl Home"},
    {0x8400, 132, "Ctrl PgUp"},
    {0x0F00, 15, "Shift Tab    "},
    {0x0F09, 141, "Tab   "},
    {0x0E08, 140, "Backspace"},
    {0x1C0D, 145, "<CR>"},
    {0x1E01, 133, "Ctrl A"},
    {0x2C1A, 158, "Ctrl Z"},
    {0x011B, 159, "\x1b"},
    {0x1E61, 229, "a"},
    {0x1A7B, 0, ""},
    {0x0000 | 0xE9, 0, ""},
    {0x3C00, 60, "F2"},
    {0x7800, 120, "Alt 1"},
    {0x8300, 131, "Alt ="},
};

TEST(EditorKeys, CodesAndNamesFollowThePcKeyboard) {
    editor::keys_setup();
    for (const CodeCase& c : code_cases) {
        uint8_t code = editor::key_code_of(uint8_t(c.bios & 0xFF), uint8_t(c.bios >> 8));
        EXPECT_EQ(code, c.code) << std::hex << c.bios;
        if (code) {
            EXPECT_EQ(editor::key_name(code), c.name) << std::hex << c.bios;
        }
    }
}

TEST(EditorKeys, EveryCommandHasItsDefaultKeyAndNoTwoShareOne) {
    editor::keys_setup();
    // Indexed by command number, the same number the help pages print: entry 15 is "Shift F5", 36
    // is "F10". A command added without a name here would leave a null pointer at its index.
    const char* keys[editor::COMMANDS] = {
        "Backspace",   "<CR>",    "F6",       "Shift F6",    "Alt C",
        "Alt D",       "Del",     "Shift F9", "F5",          "F1",
        "F8",          "F7",      "F9",       "Ctrl F5",     "Alt J",
        "Shift F5",    "Alt M",   "PgDn",     "PgUp",        "Ctrl Home",
        "Ctrl End",    "Home",    "End",      "Cursor-Down", "Cursor-Right",
        "Cursor-Left", "Ctrl ->", "Ctrl <-",  "Cursor-Up",   "Ctrl F3",
        "Shift F3",    "F3",      "Alt S",    "Tab   ",      "Shift Tab    ",
        "Ins",         "F10"};
    std::set<uint8_t> seen;
    for (int c = 0; c < editor::COMMANDS; ++c) {
        EXPECT_EQ(editor::key_name(editor::binding(c)), keys[c]) << "command " << c;
        EXPECT_TRUE(seen.insert(editor::binding(c)).second) << "command " << c;
    }
}

// The widths add up to 3 + 2 + 45 + 2 + 25 = 77, the length compared from screen column 2.
std::string help_row(int id, const char* description, const char* key) {
    char line[100];
    std::snprintf(line, sizeof line, "%3d  %-45s  %-25s", id, description, key);
    return line;
}

// Rows 4 to 19 hold 16 commands a page, so page 1 lists 0 to 15 and page 3 starts at 32; with the
// last command at 36 it fills rows 4 to 8, and rows 9 to 19 must be blank. Each run repeats Down
// and Right, so that the cursor and the status numbers agree with the screen kept from the first
// run.
TEST_F(EditorTest, HelpPagesListEveryCommandAndEscapeRestoresTheScreen) {
    edit({"first", "second"}, {key::DOWN, key::RIGHT});
    std::vector<std::string> before = snap.screen;
    edit({"first", "second"}, {key::DOWN, key::RIGHT, key::F1});
    EXPECT_EQ(row_text(1, 30, 14), "HELP SCREEN #1");
    EXPECT_EQ(row_text(1, 0, 1), "\xC9");
    EXPECT_EQ(row_text(3, 2, 77),
              " ID  COMMAND DESCRIPTION                            KEY STROKE               ");
    EXPECT_EQ(row_text(4, 2, 77),
              help_row(0, "Backspace Or Delete Previous Character", "Backspace"));
    EXPECT_EQ(row_text(19, 2, 77), help_row(15, "Memory Status Display", "Shift F5"));
    EXPECT_EQ(row_text(20, 27, 20), "Escape, PGUP, PGDN: ");
    EXPECT_EQ(row_text(0), before[0]) << "the window's frame row is not the help's";
    EXPECT_EQ(snap.attrs[4][2], 0x07);

    edit({"first", "second"},
         {key::DOWN, key::RIGHT, key::F1, key::PGUP, key::PGDN, key::PGDN, key::PGDN});
    EXPECT_EQ(row_text(1, 30, 14), "HELP SCREEN #3")
        << "PgUp on page 1 and PgDn on page 3 change nothing";
    EXPECT_EQ(row_text(4, 2, 77), help_row(32, "Split Current Line At Current Position", "Alt S"));
    EXPECT_EQ(row_text(8, 2, 77), help_row(36, "Save File and Compile", "F10"));
    for (int row = 9; row <= 19; ++row)
        EXPECT_EQ(row_text(row, 1, 78), std::string(78, ' ')) << row;

    edit({"first", "second"}, {key::DOWN, key::RIGHT, key::F1, key::PGDN, "x", key::ESC});
    EXPECT_EQ(snap.screen, before);
    EXPECT_EQ(snap.lines, (std::vector<std::string>{"first", "second"}))
        << "keys in the help are not typed";
}

// Each line counts its 240 characters plus 16, so 280 lines take 71680 bytes = 70 K; the limit of
// 300 K less 70 leaves 230. The limit has to be set before edit() runs.
TEST_F(EditorTest, MemoryStatusShowsUsedAndAvailableKilobytes) {
    dos_set_memory_limit(300 * 1024);
    edit(std::vector<std::string>(280, std::string(240, 'm')),
         {key::SHIFT_F5});  // 280 x 256 = 70 K
    EXPECT_EQ(status(), "Memory used for text: 70 K bytes, memory available: 230 K bytes.");
    EXPECT_EQ(snap.attrs[24][0], editor::ATTR_PROMPT);
}

struct FieldCase {
    const char* note;
    std::string start;      // find string before the dialogue
    std::vector<Key> keys;  // in the field; Escape ends it
    std::string result;     // find string afterwards
    int beeps;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.note; }

// As long as the field can hold; defined above field_cases, whose rows copy it at start-up.
const std::string full(30, 'f');

std::vector<Key> with_x(std::vector<Key> keys) {
    keys.push_back(Key("x"));
    return keys;
}

// Two Rights in "abcd" put the cursor on "c", so Backspace takes "b". In the full field 30 Rights
// reach the position behind the last character, where nothing can be overwritten, so "x" beeps; in
// Insert mode it beeps already at the start, because the rest has no room to move. 0x0082 is
// character 130 with scan code 0.
const std::vector<FieldCase> field_cases = {
    {"typing overwrites from the start (Replace)", "abcd", {"XY"}, "XYcd", 0},
    {"typing past the end appends", "ab", {key::RIGHT, key::RIGHT, "cd"}, "abcd", 0},
    {"Insert moves the rest right", "abcd", {key::INS, "XY"}, "XYabcd", 0},
    {"Ins on an empty field does nothing", "", {key::INS, "ab"}, "ab", 0},
    {"Del removes under the cursor", "abcd", {key::RIGHT, key::DEL}, "acd", 0},
    {"Backspace removes before the cursor",
     "abcd",
     {key::RIGHT, key::RIGHT, key::BACKSPACE},
     "acd",
     0},
    {"Backspace at the start does nothing", "abcd", {key::BACKSPACE}, "abcd", 0},
    {"Left at 0 and Right at the end stop",
     "ab",
     {key::LEFT, key::RIGHT, key::RIGHT, key::RIGHT, "c"},
     "abc",
     0},
    {"typing at the end of a full field beeps and changes nothing", full,
     with_x(std::vector<Key>(30, key::RIGHT)), full, 1},
    {"keys without a character are ignored", "ab", {key::END, key::F9}, "ab", 0},
    {"Insert into a full field beeps even inside the text", full, {key::INS, "x"}, full, 1},
    {"keys with characters above 127 are ignored", "ab", {uint16_t(0x0082)}, "ab", 0},
};

class Field : public EditorTest, public ::testing::WithParamInterface<FieldCase> {};

// The field is reached through Find: its prompt starts from editor::run.find, and Escape leaves
// the edited text there, so that string is both input and result.
TEST_P(Field, EditsTheCallersText) {
    const FieldCase& c = GetParam();
    editor::run.find = c.start;
    std::vector<Key> keys = {key::F5};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back(key::ESC);
    edit({"doc"}, keys);
    EXPECT_EQ(editor::run.find, c.result) << c.note;
    int beeps = 0;
    for (const Tone& t : speaker_log()) beeps += t.divisor == 1193 ? 1 : 0;
    EXPECT_EQ(beeps, c.beeps) << c.note;
    EXPECT_EQ(status().substr(0, 7), "F1=Help") << c.note;
}

INSTANTIATE_TEST_SUITE_P(Table, Field, ::testing::ValuesIn(field_cases));

TEST_F(EditorTest, ConsolePrimitives) {
    editor::con_find_screen();
    editor::con_set_cursor(24, 0);
    editor::con_put_string("Find String: ", 0x70);
    int row, col;
    editor::con_cursor_pos(&row, &col);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(col, 12) << "the cursor stays on the last character written";

    uint8_t* cells = video_ram(0xB800);
    for (int i = 0; i < 80 * 25; ++i) {
        cells[i * 2] = 'z';
        cells[i * 2 + 1] = 0x1F;
    }
    // A line count of 0 blanks the whole area, as in the BIOS scroll call; here rows 1 to 20.
    editor::con_scroll(true, 0, 1, 0, 20, 79);
    for (int r = 0; r < 25; ++r) {
        bool blanked = r >= 1 && r <= 20;
        EXPECT_EQ(pc_row_text(r), std::string(80, blanked ? ' ' : 'z')) << r;
        EXPECT_EQ(pc_cell(40, r).attr, blanked ? 0x07 : 0x1F) << r;
    }

    speaker_clear_log();
    uint64_t start = clock_ms();
    editor::editor_beep();
    auto log = speaker_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].divisor, 1193) << "1193280 / 1000";
    // Five ticks at 18.2065 a second last about 275 ms; the tolerance of 60 is a little over one
    // tick of 55 ms.
    EXPECT_NEAR(double(log[0].end_ms - log[0].start_ms), 5 * 1000 / 18.2065, 60.0);
    // 5 * 1000 / 19u is 263 in integers, just under five ticks: the call must last as long as the
    // tone, not merely start it.
    EXPECT_GE(clock_ms() - start, 5 * 1000 / 19u);

    editor::cursor_shape_insert();
    EXPECT_EQ(video_view().cursor_start, 2);
    EXPECT_EQ(video_view().cursor_end, 7);
    editor::cursor_shape_normal();
    EXPECT_EQ(video_view().cursor_start, 6);
    EXPECT_EQ(video_view().cursor_end, 7);
}

TEST_F(EditorTest, CtrlCIsTypedAndABreakRequestIsIgnored) {
    // Character 3 with the scan code of C is what Ctrl C delivers; it must land in the line as
    // text.
    edit({""}, {uint16_t(0x2E03)});
    dos_raise_break();
    EXPECT_EQ(snap.lines[0], "\x03");
}

}  // namespace

namespace {

TEST_F(EditorTest, APromptGivesTheCursorShapeOfTheEditorsModeBack) {
    // Ins on an empty field does nothing, so "ab" is typed first and Left goes back onto "b". One
    // Ins in the field must not reach the editor, whose Replace shape returns; two cancel out in
    // the field, and the editor's own Insert returns.
    struct {
        std::vector<Key> keys;
        bool block;  // the cursor afterwards is the tall Insert one
    } cases[] = {
        {{key::F5, key::ESC}, false},
        {{key::INS, key::F5, key::ESC}, true},
        {{key::F5, "ab", key::LEFT, key::INS, key::ENTER, key::ESC},
         false},  // the field's own Insert ends with it
        {{key::INS, key::F5, "ab", key::LEFT, key::INS, key::INS, key::ENTER, key::ESC}, true},
    };
    for (auto& c : cases) {
        // The find string would otherwise stay in editor::run and start the next case's field.
        editor::run = editor::RunState{};
        edit({"abc"}, c.keys);
        EXPECT_EQ(cursor_is_block(video_view()), c.block);
        EXPECT_EQ(row_text(24, 71, 7), c.block ? "Insert " : "Replace");
    }
}

}  // namespace
