// The shell's message windows on the headless screen: every error_box code's texts at their
// cells and colours, the codes without a window, the discarded early keys, the fatal memory
// exit, "No Files Found" and the window of the items this version lacks.
#include "shell_fixture.h"

namespace {

constexpr int LIGHTGRAY = 7, RED = 4, WHITE = 15, YELLOW = 14, BLUE = 1;
constexpr int BOX_LEFT = 25, BOX_TOP = 7;  // a 30 x 10 window centred on 80 x 25

struct Line {
    int row;  // window row
    const char* text;
    int fg;  // on red
};
struct ErrorCase {
    int code;
    std::vector<Line> lines;  // every line, the final one included
};

// clang-format off
const ErrorCase error_cases[] = {
    {1, {{3, "Error reading", LIGHTGRAY}, {4, "configuration file.", LIGHTGRAY},
         {7, "Press Any Key to Rebuild.", LIGHTGRAY}}},
    {3, {{2, "Error Writing", LIGHTGRAY}, {3, "Configuration File to Disk", LIGHTGRAY},
         {5, "COM Port settings", LIGHTGRAY}, {6, "are effective for this", LIGHTGRAY},
         {7, "session ONLY.", LIGHTGRAY}, {9, "Press Any Key to Continue", LIGHTGRAY}}},
    {4, {{3, "Error initializing", LIGHTGRAY}, {4, "COM Port.", LIGHTGRAY},
         {6, "Reconfigure COM Port.", WHITE}, {9, "Press Any Key to Continue", WHITE}}},
    {5, {{3, "File Transfer Incomplete.", LIGHTGRAY},
         {5, "Press Any Key to Continue.", LIGHTGRAY}}},
    {6, {{3, "Error executing KPX.EXE.", LIGHTGRAY},
         {5, "Press Any Key to Continue.", LIGHTGRAY}}},
    {10, {{4, "Printer Malfunction.", LIGHTGRAY},   // row -1: centred, row 4
          {9, "Press Any Key to Continue", WHITE}}},
};
// clang-format on

class DialogTest : public ShellTest {};

TEST_F(DialogTest, EveryErrorCodeShowsItsLinesCentredInTheRedWindow) {
    for (const ErrorCase& c : error_cases) {
        SCOPED_TRACE("error_box code " + std::to_string(c.code));
        std::string before = screen_text();
        at_wait(
            [&] {
                EXPECT_EQ(text_at(centred("ERROR", 30, BOX_LEFT), BOX_TOP, 5), "ERROR");
                EXPECT_EQ(attr_at(centred("ERROR", 30, BOX_LEFT), BOX_TOP), attr(WHITE, RED));
                EXPECT_EQ(char_at(BOX_LEFT, BOX_TOP), 201);  // double frame corners
                EXPECT_EQ(char_at(BOX_LEFT + 29, BOX_TOP + 9), 188);
                EXPECT_EQ(attr_at(BOX_LEFT + 1, BOX_TOP + 1), attr(WHITE, RED));  // the fill
                for (const Line& l : c.lines) {
                    int col = centred(l.text, 30, BOX_LEFT);
                    EXPECT_EQ(text_at(col, BOX_TOP + l.row, static_cast<int>(strlen(l.text))),
                              l.text);
                    EXPECT_EQ(attr_at(col, BOX_TOP + l.row), attr(l.fg, RED)) << l.text;
                }
            },
            'q');
        error_box(c.code);
        EXPECT_EQ(screen_text(), before) << "the window is removed again";
    }
    EXPECT_EQ(waits, static_cast<int>(std::size(error_cases)));
}

TEST_F(DialogTest, CodesWithoutAWindowShowNothingAndReadNoKey) {
    for (int code : {0, 7, 8, 9, 11, -1}) {
        SCOPED_TRACE("error_box code " + std::to_string(code));
        std::string before = screen_text();
        pc_push_key(0x1E61);  // 'a' stays queued: nothing read it
        error_box(code);
        EXPECT_EQ(screen_text(), before);
        EXPECT_EQ(key_poll(), 0x1E61);
    }
    EXPECT_EQ(waits, 0);
}

TEST_F(DialogTest, AKeyPressedBeforeTheWindowDoesNotDismissIt) {
    // Codes 1, 3, 4, 10 discard keys before showing, 5 and 6 just after: either way the key
    // typed earlier is gone and the window waits for a new one.
    for (int code : {1, 3, 4, 5, 6, 10}) {
        SCOPED_TRACE("error_box code " + std::to_string(code));
        int before = waits;
        pc_push_keys({0x1C0D, 0x3920});
        answer("z");
        error_box(code);
        EXPECT_EQ(waits, before + 1);
    }
}

class MonochromeDialogTest : public ShellTest {
protected:
    void SetUp() override {
        monochrome = true;
        ShellTest::SetUp();
    }
};

TEST_F(MonochromeDialogTest, RedBecomesBlackAndTheTextBrightOrNormal) {
    at_wait(
        [] {
            EXPECT_EQ(attr_at(BOX_LEFT + 1, BOX_TOP + 1), attr(15, 0))
                << "white on red: bright on black";
            int col = centred("Error initializing", 30, BOX_LEFT);
            EXPECT_EQ(attr_at(col, BOX_TOP + 3), attr(7, 0))
                << "light grey on red: normal on black";
            col = centred("Reconfigure COM Port.", 30, BOX_LEFT);
            EXPECT_EQ(attr_at(col, BOX_TOP + 6), attr(15, 0));
        },
        ' ');
    error_box(4);
    EXPECT_EQ(waits, 1);
}

TEST_F(DialogTest, CodeTwoEndsTheProgramWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(error_box(2), ::testing::ExitedWithCode(1), "");
}

TEST_F(DialogTest, NoFilesBoxShowsItsTwoLinesAndWaits) {
    pc_push_key(0x1C0D);  // discarded before the window shows
    at_wait(
        [] {
            // 30 x 3 centred: column 25, row 11; the prompt sits on the bottom frame line.
            EXPECT_EQ(text_at(centred("No Files Found", 30, 25), 12, 14), "No Files Found");
            EXPECT_EQ(attr_at(centred("No Files Found", 30, 25), 12), attr(WHITE, RED));
            int col = centred("Press Any Key to Continue", 30, 25);
            EXPECT_EQ(text_at(col, 13, 25), "Press Any Key to Continue");
            EXPECT_EQ(attr_at(col, 13), attr(YELLOW, RED));
            EXPECT_EQ(char_at(25, 11), 201);
            EXPECT_EQ(attr_at(25, 11), attr(YELLOW, RED));
        },
        'x');
    no_files_box();
    EXPECT_EQ(waits, 1);
}

TEST_F(DialogTest, UnavailableItemSaysSoAndReturnsAfterAKey) {
    at_wait(
        [] {
            std::string t = "Not available in this version.";
            EXPECT_EQ(centred_text_at(t, 12), t);
            EXPECT_EQ(centred_text_at("Send Hex File", 10), "Send Hex File");
            EXPECT_EQ(attr_at(centred(t), 12), attr(WHITE, BLUE));
        },
        'x');
    unavailable_box("Send Hex File");
    EXPECT_EQ(waits, 1);
}

}  // namespace
