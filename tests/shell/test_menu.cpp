// The main menu on the headless screen: its items, title, prompt and status line at their
// cells and colours, the double frame while it waits and the single one while an operation
// runs, the beep of an unknown key, and the exit confirmation.
#include "shell_fixture.h"

namespace {

// Drives the main menu one pass at a time: main_menu_pass waits for a key, acts on it and returns
// it. Keys and the checks to make during a wait are queued beforehand, in the order they will be
// asked for, and the windows of an operation take theirs from the same queue as the menu. Checks
// placed after a pass see the menu in its single frame, since the double one belongs to the wait.
constexpr int LIGHTGRAY = 7, RED = 4, WHITE = 15, YELLOW = 14, BLUE = 1;

class MenuTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Fixed values make the text beside item 7 predictable. It shows them in another order,
        // with the speed last: COM1, 8, N, 1, 9600.
        shell.settings = {COM1_PORT_BASE, 9600, 8, PARITY_NONE, 1};
        main_menu_open();
    }
};

TEST_F(MenuTest, WaitingMenuShowsItsItemsTitlePromptAndStatusInADoubleFrame) {
    struct Item {
        int row;
        const char* text;
    };
    // clang-format off
    const Item items[] = {
        {3, "1) Send Hex File to KT-5A."},        {5, "2) Receive Hex File from KT-5A."},
        {7, "3) Receive Source File from KT-5A."}, {9, "4) Edit/Compile a Source File."},
        {11, "5) Print a Source File."},          {13, "6) Delete a file."},
        {15, "7) Change COM Port Configuration."}, {17, "8) Terminal Communication with KT-5A."},
        {19, "9) Spawn a DOS shell."},            {21, "X) EXIT Program."},
    };
    // clang-format on
    at_wait(
        [&] {
            // Item n stands on row 2n + 1, so 9 is on row 19, and X follows on row 21.
            for (const Item& i : items) {
                EXPECT_EQ(text_at(5, i.row, static_cast<int>(strlen(i.text))), i.text);
                EXPECT_EQ(attr_at(5, i.row), attr(LIGHTGRAY, BLUE));
            }
            // Centred on 80 columns: (80 - 9) / 2 = 35 for the title and (80 - 12) / 2 = 34 for
            // the prompt.
            EXPECT_EQ(text_at(35, 1, 9), "Main Menu");
            EXPECT_EQ(attr_at(35, 1), attr(WHITE, BLUE));
            EXPECT_EQ(text_at(34, 22, 12), "Select 1 - 9");
            EXPECT_EQ(attr_at(34, 22), attr(YELLOW, RED));
            // Item 7 has 33 characters from column 5 and ends at 37, which leaves two blanks
            // before the settings.
            EXPECT_EQ(text_at(40, 15, 32), "(Current: COM1 ,8 , N , 1, 9600)");
            EXPECT_EQ(attr_at(40, 15), attr(LIGHTGRAY, BLUE));
            EXPECT_EQ(char_at(0, 0), 201);
            EXPECT_EQ(char_at(1, 0), 205);
            EXPECT_EQ(char_at(79, 24), 188);
            EXPECT_EQ(attr_at(0, 0), attr(YELLOW, BLUE));
            // Row 10 lies between items 4 and 5, so no item text covers this cell.
            EXPECT_EQ(attr_at(40, 10), attr(WHITE, BLUE));  // the fill
        },
        'z');
    // 'z' names no item, so the pass ends without starting an operation.
    EXPECT_EQ(main_menu_pass(), 'z');
}

TEST_F(MenuTest, UnknownKeysBeepAndChangeNothing) {
    std::string waiting;
    // The first wait comes before any of the beeps and gives the picture that the next two waits
    // are compared with.
    at_wait([&] { waiting = screen_text(); }, 'z');
    at_wait([&] { EXPECT_EQ(screen_text(), waiting) << "redrawn as it was"; }, '0');
    // A key without a character: the low byte is 0 and the scan code is in the high one. It has to
    // beep like the others.
    at_wait([&] { EXPECT_EQ(screen_text(), waiting); }, uint16_t{0x3B00});  // F1
    answer("!");
    // One pass for each of the four queued keys, and so four tones.
    for (int i = 0; i < 4; i++) main_menu_pass();
    std::vector<Tone> tones = speaker_log();
    ASSERT_EQ(tones.size(), 4u);
    for (const Tone& t : tones) {
        EXPECT_NEAR(t.hz, 2500.0, 5.0);
        EXPECT_NEAR(static_cast<double>(t.end_ms - t.start_ms), 200.0, 60.0);
    }
}

TEST_F(MenuTest, WhileAnOperationRunsTheMenuHasASingleFrameAndNoTitles) {
    answer("z");
    main_menu_pass();
    EXPECT_EQ(char_at(0, 0), 218);
    EXPECT_EQ(char_at(79, 24), 217);
    // Columns 33 to 46 take in the title at 35 to 43 and, on row 22, the prompt at 34 to 45.
    EXPECT_EQ(text_at(33, 1, 14), std::string(14, ' '));
    EXPECT_EQ(text_at(33, 22, 14), std::string(14, ' '));
    EXPECT_EQ(attr_at(34, 22), attr(WHITE, BLUE));
    EXPECT_EQ(text_at(40, 15, 32), "(Current: COM1 ,8 , N , 1, 9600)");
}

TEST_F(MenuTest, FileItemsRunTheirOperationsUnderASingleFrameAndComeBack) {
    // In an empty directory each item stops at its first window; Esc or a key leaves it.
    struct Case {
        char item;
        const char* shows;  // the first window's text, centred in it
        int row, width;     // its screen row; the window's width (centred on the screen)
        uint16_t key;
    } cases[] = {
        {'1', "No Files Found", 12, 30, ' '},         {'2', "Receive Hex File", 10, 35, KC_ESC},
        {'3', "Receive Source File", 10, 35, KC_ESC}, {'5', "No Files Found", 12, 30, ' '},
        {'6', "No Files Found", 12, 30, ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("item ") + c.item);
        std::string t = c.shows;
        // A 30-column window starts at (80 - 30) / 2 = 25, a 35-column one at 22 with the half
        // column dropped.
        int col = centred(t, c.width, (80 - c.width) / 2);
        // This key answers the menu's own wait; the next step belongs to the operation's first
        // window.
        at_wait([] {}, c.item);
        at_wait(
            [&] {
                EXPECT_EQ(text_at(col, c.row, static_cast<int>(t.size())), t);
                EXPECT_EQ(char_at(0, 0), 218) << "single frame while it runs";
            },
            c.key);
        EXPECT_EQ(main_menu_pass(), c.item);
        EXPECT_NE(text_at(col, c.row, static_cast<int>(t.size())), t) << "its window is gone";
    }
    EXPECT_TRUE(speaker_log().empty());
}

TEST_F(MenuTest, ExitAnsweredNoReturnsToTheMenuOtherKeysAreIgnored) {
    at_wait([] {}, 'X');
    at_wait(
        [] {
            // 21 x 3 centred: column 29, row 11.
            EXPECT_EQ(char_at(29, 11), 201);
            EXPECT_EQ(attr_at(29, 11), attr(YELLOW, RED));
            EXPECT_EQ(text_at(37, 11, 4), "EXIT");
            EXPECT_EQ(attr_at(37, 11), attr(YELLOW, RED));
            // The 19 characters fill the window's inside exactly: 21 columns less the two of the
            // frame.
            EXPECT_EQ(text_at(30, 12, 19), "Are You Sure? (y/n)");
            EXPECT_EQ(attr_at(30, 12), attr(WHITE, RED));
        },
        'q');
    answer("\r n");
    EXPECT_EQ(main_menu_pass(), 'X');
    EXPECT_NE(text_at(30, 12, 19), "Are You Sure? (y/n)");
    EXPECT_TRUE(speaker_log().empty()) << "ignored without a beep";
    answer("xN");  // lower-case x and upper-case N do the same
    EXPECT_EQ(main_menu_pass(), 'x');
    // Five waits in the first pass (X, q, Enter, blank, n) and two in the second (x, N).
    EXPECT_EQ(waits, 7);
}

TEST_F(MenuTest, ExitAnsweredYesEndsWithStatusOne) {
    // In this style the child process runs the test binary anew, so the menu is set up again there
    // and the exit ends only the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    answer("xy");
    EXPECT_EXIT(main_menu_pass(), ::testing::ExitedWithCode(1), "");
    answer("XY");
    EXPECT_EXIT(main_menu_pass(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
