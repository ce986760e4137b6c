// The file chooser and the file-name entry on the headless screen: the sort order, the pick
// list of a few and of many names (its size, scrolling and paging), the keys that mean no
// choice, and the name field (upper case on the screen, case kept, spaces removed).
#include "pc/dos.h"
#include "shell_fixture.h"

namespace {

// Drives the shell's file list and file-name field on a headless machine and checks what they draw
// and return. A test creates its files, queues steps of a screen check plus a key, and only then
// makes the blocking call, which uses up one step per wait for a key. A check therefore sees the
// screen as the keys before it left it, with the dialog still open. Checks after the call see the
// screen once the dialog has gone. The sorting and plain-name tests call their functions directly
// and need no keys.
constexpr int LIGHTGRAY = 7, BLACK = 0, RED = 4, WHITE = 15, YELLOW = 14;
// An attribute is foreground plus 16 times background, so black on light grey is 0 + 7 * 16 =
// 0x70.
constexpr uint8_t BAR = 0x70;     // selected: black on light grey
constexpr uint8_t NORMAL = 0x07;  // light grey on black

// Key codes as the scripted keyboard takes them.
constexpr uint16_t ESC = KC_ESC, ENTER = KC_ENTER, UP = KC_UP, DOWN = KC_DOWN, HOME = KC_HOME,
                   END = KC_END, PGUP = KC_PGUP, PGDN = KC_PGDN, LEFT = KC_LEFT, RIGHT = KC_RIGHT;

class ChooserTest : public ShellTest {
protected:
    // Empty files with these names in the scratch directory.
    static void make_files(const std::vector<std::string>& names) {
        // The names are relative, so the files land in the scratch directory that SetUp made
        // current.
        for (const std::string& n : names) write_file(n.c_str(), {});
    }
    // "F00.H" .. for n files.
    static std::vector<std::string> numbered(int n, const char* ext = ".H") {
        // Numbers are padded to three digits (F000.H, F017.H), so byte order equals numeric order
        // up to 999 and an expected name gives its index directly.
        std::vector<std::string> v;
        for (int i = 0; i < n; i++) {
            char b[16];
            std::snprintf(b, sizeof b, "F%03d%s", i, ext);
            v.push_back(b);
        }
        return v;
    }
    // Runs pick_file over *.H with the keys given; returns the chosen name or "" for none.
    std::string pick(const std::vector<uint16_t>& keys) {
        // The keys must end the list and none may be left over: a wait without a step fails the
        // test, and an unused step would be taken by the next call.
        for (uint16_t k : keys) at_wait([] {}, k);
        char name[NAME_SIZE] = "";
        return pick_file("*.H", "Choose the File to Send", name) ? name : "";
    }
};

TEST_F(ChooserTest, NamesSortByByteValueWithLettersFoldedToUpperCase) {
    // Folding to upper case decides where '_' (5Fh) goes: above 'Z' (5Ah), whereas it would fall
    // below 'a' (61h). '.' (2Eh) is below '1' (31h), so A.H precedes A1.H.
    struct Case {
        std::vector<std::string> in, out;
        const char* note;
    } cases[] = {
        {{"B.H", "A1.H", "A.H"}, {"A.H", "A1.H", "B.H"}, "'.' sorts before digits"},
        {{"b.h", "A.H", "a1.h", "C.h"}, {"A.H", "a1.h", "b.h", "C.h"}, "case does not matter"},
        {{"_X.H", "ZZ.H", "9.H", "~A.H"},
         {"9.H", "ZZ.H", "_X.H", "~A.H"},
         "'_' and '~' above the letters, digits below"},
        {{"ONE.H"}, {"ONE.H"}, "a single name"},
        {{"E.H", "D.H", "C.H", "B.H", "A.H"}, {"A.H", "B.H", "C.H", "D.H", "E.H"}, "reversed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        int n = static_cast<int>(c.in.size());
        // One entry more than there are names: three names take four entries, and index 3 must
        // still be empty after the sort.
        char** t = name_table_alloc(NAME_SIZE, n + 1);
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < n; i++) std::strcpy(t[i], c.in[i].c_str());
        sort_names(0, n, t);
        for (int i = 0; i < n; i++) EXPECT_EQ(std::string(t[i]), c.out[i]) << "entry " << i;
        EXPECT_EQ(t[n][0], 0) << "the end entry stays empty";
        name_table_free(t, n + 1);
    }
}

TEST_F(ChooserTest, FiveFilesShowInASevenRowListThatHighlightsTheBar) {
    // NOT.S does not match *.H, so five names plus two frame rows give the height of 7.
    make_files({"E.H", "b.h", "A1.H", "A.H", "C.H", "NOT.S"});
    // 35 x 7 centred: columns 22..56, rows 9..15; names from client cell (23, 10).
    at_wait(
        [] {
            // 201 and 188 are the top left and bottom right double-line corners of code page 437;
            // finding both fixes the window's position and size.
            EXPECT_EQ(char_at(22, 9), 201);
            EXPECT_EQ(char_at(56, 15), 188) << "7 rows high, 35 wide";
            EXPECT_EQ(attr_at(22, 9), attr(YELLOW, RED));
            std::string title = "Choose the File to Send";
            EXPECT_EQ(text_at(centred(title, 35, 22), 9, static_cast<int>(title.size())), title);
            EXPECT_EQ(attr_at(centred(title, 35, 22), 9), attr(RED, LIGHTGRAY));
            // Four characters are compared, so the blank after "A.H" also proves that no longer
            // name stands there.
            const char* want[] = {"A.H ", "A1.H", "b.h ", "C.H ", "E.H "};
            for (int i = 0; i < 5; i++) EXPECT_EQ(text_at(23, 10 + i, 4), want[i]);
            // Columns 22 and 56 belong to the frame, which leaves 23 to 55 for the bar. A failed
            // ASSERT here leaves only the lambda, so the key is still pushed and the list goes on.
            for (int col = 23; col < 56; col++)
                ASSERT_EQ(attr_at(col, 10), BAR) << "the bar spans the client width";
            EXPECT_EQ(attr_at(23, 11), NORMAL);
        },
        DOWN);
    at_wait(
        [] {
            EXPECT_EQ(attr_at(23, 10), NORMAL) << "the old row gets its colours back";
            EXPECT_EQ(attr_at(40, 11), BAR);
        },
        DOWN);
    // The bar is on the third name by now; Up takes it to the second, and End then has to jump to
    // the fifth, on screen row 14.
    at_wait([] {}, UP);
    at_wait([] {}, END);
    at_wait([] { EXPECT_EQ(attr_at(23, 14), BAR) << "End: the last row"; }, DOWN);
    at_wait([] { EXPECT_EQ(attr_at(23, 14), BAR) << "Down on the last entry moves nothing"; },
            HOME);
    at_wait([] { EXPECT_EQ(attr_at(23, 10), BAR); }, UP);
    at_wait([] { EXPECT_EQ(attr_at(23, 10), BAR) << "Up on the first entry moves nothing"; }, ESC);
    // Taken before the call, while no step has run yet, so it holds the bare background.
    std::string empty = screen_text();
    char name[NAME_SIZE] = "";
    EXPECT_EQ(pick_file("*.H", "Choose the File to Send", name), 0);
    EXPECT_EQ(screen_text(), empty) << "the list is removed again";
}

TEST_F(ChooserTest, EnterChoosesTheHighlightedNameOfTheSortedList) {
    make_files({"E.H", "b.h", "A1.H", "A.H", "C.H"});
    EXPECT_EQ(pick({ENTER}), "A.H");
    EXPECT_EQ(pick({DOWN, DOWN, ENTER}), "b.h");
    EXPECT_EQ(pick({END, ENTER}), "E.H");
    EXPECT_EQ(pick({END, HOME, DOWN, ENTER}), "A1.H");
    EXPECT_EQ(pick({PGDN, ENTER}), "A.H") << "a list that fits does not page";
}

TEST_F(ChooserTest, ThirtyFilesShowEighteenAndScrollPastTheLastRow) {
    // The bar starts at index 0, so 17 Downs put it on F017.H, the last of the 18 visible names,
    // without scrolling.
    make_files(numbered(30));
    // 35 x 20 centred: rows 2..21, names on rows 3..20.
    for (int i = 0; i < 17; i++) at_wait([] {}, DOWN);
    at_wait(
        [] {
            EXPECT_EQ(char_at(56, 21), 188) << "20 rows high";
            EXPECT_EQ(text_at(23, 3, 4), "F000");
            EXPECT_EQ(text_at(23, 20, 4), "F017");
            EXPECT_EQ(attr_at(23, 20), BAR) << "the 18th name is highlighted";
        },
        DOWN);
    at_wait(
        [] {
            EXPECT_EQ(text_at(23, 3, 4), "F001") << "Down on the 18th name scrolls";
            EXPECT_EQ(text_at(23, 20, 4), "F018");
            EXPECT_EQ(attr_at(23, 20), BAR);
            EXPECT_EQ(attr_at(23, 19), NORMAL);
        },
        ENTER);
    char name[NAME_SIZE] = "";
    ASSERT_EQ(pick_file("*.H", "t", name), 1);
    EXPECT_STREQ(name, "F018.H");
}

TEST_F(ChooserTest, PagingAndScrollingStopAtBothEndsOfALongList) {
    make_files(numbered(30));
    struct Case {
        // With 30 names and 18 rows the view's top entry can be at most 12, so PgDn from 0 stops
        // there and the bar on row 0 gives F012.H. End and Home move within the view: End, three
        // Downs and PgUp leave the top at 0 and the bar on row 17, hence F017.H.
        std::vector<uint16_t> keys;
        const char* chosen;
        const char* note;
    } cases[] = {
        {{PGDN, ENTER}, "F012.H", "PgDn stops with F029 on the last row, the bar on row 0"},
        {{DOWN, PGDN, PGDN, ENTER}, "F013.H", "the bar stays on its screen row"},
        {{PGDN, PGDN, END, ENTER}, "F029.H", "End after paging: the last name"},
        {{PGDN, PGDN, END, DOWN, ENTER}, "F029.H", "Down on the last entry"},
        {{PGDN, PGUP, ENTER}, "F000.H", "PgUp back"},
        {{END, DOWN, DOWN, DOWN, PGUP, ENTER}, "F017.H", "PgUp stops at the first entry"},
        {{PGUP, UP, ENTER}, "F000.H", "PgUp and Up at the top move nothing"},
        {{END, DOWN, DOWN, HOME, ENTER}, "F002.H", "Home: top row of the view"},
        {{END, DOWN, HOME, UP, ENTER}, "F000.H", "Up on row 0 scrolls back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(pick(c.keys), c.chosen);
    }
}

TEST_F(ChooserTest, CancelKeysAndAnyOtherKeyMeanNoChoice) {
    make_files(numbered(5));
    std::string empty = screen_text();
    for (uint16_t key :
         std::vector<uint16_t>{ESC, LEFT, RIGHT, uint16_t(0x1E61) /* a */,
                               uint16_t(0x3B00) /* F1 */, uint16_t(0x0231) /* 1 */}) {
        SCOPED_TRACE(key);
        // Down comes first so that a key wrongly taken as a choice would return F001.H rather than
        // nothing.
        EXPECT_EQ(pick({DOWN, key}), "");
        EXPECT_EQ(screen_text(), empty) << "the list is gone";
    }
}

TEST_F(ChooserTest, AKeyWhoseCodeLooksLikeAnIndexIsNoChoiceInALargeDirectory) {
    // '1' is key code 0231h = 561: an index in a list of 600 names.
    make_files(numbered(600));
    // The list must have more than 561 names, otherwise the code could not be mistaken for a valid
    // index.
    EXPECT_EQ(pick({uint16_t(0x0231)}), "");
    // A page is one less than the 18 visible rows, so the name that was last becomes the first.
    EXPECT_EQ(pick({PGDN, ENTER}), "F017.H") << "PgDn moves the view 17 names";
}

TEST_F(ChooserTest, NoMatchingFilesShowsNoFilesFoundAndNoList) {
    make_files({"PROG.S", "TOV.CFG"});
    // This key only dismisses the message; pick({}) adds no step of its own.
    at_wait([] { EXPECT_EQ(centred_text_at("No Files Found", 12), "No Files Found"); }, 'q');
    EXPECT_EQ(pick({}), "");
    EXPECT_EQ(waits, 1) << "one key for the message, none for a list";
}

TEST_F(ChooserTest, OnlyOrdinaryEightThreeFilesAreListed) {
    // One name starts with a dot and one has ten characters before its extension; DIR.H below
    // matches the pattern but is a directory.
    make_files({"GOOD.H", ".HIDDEN.H", "longername.h"});
    std::filesystem::create_directory("DIR.H");
    EXPECT_EQ(count_files("*.H"), 1);
    EXPECT_EQ(count_files("*.*"), 1);
    EXPECT_EQ(pick({ENTER}), "GOOD.H");
}

class NameEntryTest : public ShellTest {};

TEST_F(NameEntryTest, LettersShowUpperCaseAndTheNameKeepsItsCaseWithoutSpaces) {
    // 35 x 5 centred: columns 22..56, rows 10..14; the field starts at client column 14 of
    // the pane's row 1: screen (37, 12).
    answer("xy ");
    at_wait(
        [] {
            // The three characters from answer() are already typed when this fourth wait comes.
            EXPECT_EQ(text_at(25, 12, 11), "File Name :");
            EXPECT_EQ(attr_at(25, 12), attr(WHITE, RED));
            EXPECT_EQ(text_at(37, 12, 3), "XY ");
            std::string t = "Receive Hex File";
            EXPECT_EQ(text_at(centred(t, 35, 22), 10, static_cast<int>(t.size())), t);
            EXPECT_EQ(attr_at(22, 10), attr(YELLOW, RED)) << "frame";
        },
        'z');
    at_wait([] { EXPECT_EQ(text_at(37, 12, 4), "XY Z"); }, ENTER);
    // The old contents must neither appear in the field nor survive in the result.
    char buf[16] = "garbage";
    EXPECT_EQ(enter_file_name(buf, "Receive Hex File"), 1);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(char_at(22, 10), ' ') << "the dialog is gone";
}

TEST_F(NameEntryTest, EscOrABlankFieldGiveNoName) {
    // The dialog tells Esc (-1) from Enter (1) even when the field is blank, while enter_file_name
    // returns 0 for both Esc and a blank name.
    struct Case {
        std::string typed;
        uint16_t last;
        int dialog;   // file_name_dialog's result
        int entered;  // enter_file_name's result
    } cases[] = {
        {"abc", ESC, -1, 0},  {"", ESC, -1, 0},          {"", ENTER, 1, 0},
        {"   ", ENTER, 1, 0}, {"abcdefgh", ENTER, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        char buf[16] = "";
        answer(c.typed);
        at_wait([] {}, c.last);
        EXPECT_EQ(file_name_dialog(buf, "t"), c.dialog);
        if (c.dialog == 1) {
            EXPECT_STREQ(buf, c.entered ? "abcdefgh" : "");
        }
        // The first call used up its steps, so the same typing is queued again for the second
        // function.
        answer(c.typed);
        at_wait([] {}, c.last);
        EXPECT_EQ(enter_file_name(buf, "t"), c.entered);
    }
}

TEST_F(NameEntryTest, PlainFileNamesStayInTheCurrentDirectory) {
    // Refused are path separators, drive colons, wildcards, an empty name or base, a second dot,
    // and a base over eight characters, such as the nine of "abcdefghi.h".
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"prog.h", true}, {"PROG12.S", true},     {"a-b_c.h", true}, {"../x.h", false},
        {"..h", false},   {"...h", false},        {"a/b.h", false},  {"a\\b.h", false},
        {"c:x.h", false}, {"*.h", false},         {"a?.h", false},   {".h", false},
        {"a.b.h", false}, {"abcdefghi.h", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(plain_file_name(c.name), c.plain) << c.name;
}

}  // namespace
