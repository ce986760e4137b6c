// Printing a source file into a printer sink and deleting a file: the bytes printed exactly,
// the printer faults that stop after the first character, a file that may only be read, the
// y/n question of the delete and a deletion that fails.
#include <fcntl.h>

#include "pc/lpt.h"
#include "shell_fixture.h"

namespace {

constexpr int RED = 4, WHITE = 15, BLUE = 1, YELLOW = 14;

// Each test queues its key steps first and then makes one blocking call, which uses up a step at
// each key wait. The screen checks therefore run inside the call, while the window is still up.
class PrintDeleteTest : public ShellTest {
protected:
    std::string printed;
    void TearDown() override {
        // The sink was given the address of printed, a member of this fixture, so it is detached
        // before that string is destroyed.
        lpt_use_device(nullptr);
        ShellTest::TearDown();
    }
    // Ten lead bytes and then every value from 0 to 255, 266 in all. Line ends, tab, form feed,
    // NUL and 0x1A are among them, so a print that translated, expanded or stopped at one of these
    // would not match.
    static std::vector<uint8_t> all_bytes() {
        std::vector<uint8_t> b = {'L', '1', '\r', '\n', '\t', 'L', '2', '\r', '\n', 0x0C};
        for (int i = 0; i < 256; i++) b.push_back(static_cast<uint8_t>(i));
        return b;
    }
};

TEST_F(PrintDeleteTest, APrintSendsTheFileByteForByte) {
    std::vector<uint8_t> bytes = all_bytes();
    bytes.resize(bytes.size() + 1500, 'x');  // more than one read of the file
    write_file("PROG.S", bytes);
    write_file("OTHER.H", {'h'});
    lpt_use_sink(&printed);
    at_wait(
        [] {
            std::string t = "File to Print?";
            EXPECT_EQ(text_at(centred(t, 35, 22), 11, static_cast<int>(t.size())), t);
            EXPECT_EQ(text_at(23, 12, 6), "PROG.S") << "only .S files are listed";
        },
        static_cast<uint16_t>(KC_ENTER));
    print_source_file();
    // Built from iterators, not from a C string, so the NUL in the data does not cut the expected
    // text short.
    EXPECT_EQ(printed, std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(speaker_log().empty());
}

TEST_F(PrintDeleteTest, APrinterFaultGivesPrinterMalfunctionAfterTheFirstCharacter) {
    write_file("PROG.S", all_bytes());
    struct Case {
        uint8_t status;
        bool fault;
        const char* note;
    } cases[] = {
        {LPT_READY, false, "ready"},
        {LPT_READY | LPT_ACK, false, "acknowledge is no fault"},
        {LPT_NOT_BUSY | LPT_OUT_OF_PAPER, true, "out of paper"},
        {LPT_NOT_BUSY | LPT_IO_ERROR, true, "I/O error"},
        {LPT_SELECTED, true, "busy: a printer switched off times out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // The same string serves every case, so bytes from the case before must go or the size
        // check would count them.
        printed.clear();
        lpt_use_sink(&printed, c.status);
        at_wait([] {}, static_cast<uint16_t>(KC_ENTER));
        if (c.fault)
            at_wait(
                [] {
                    EXPECT_EQ(centred_text_at("Printer Malfunction.", 11), "Printer Malfunction.");
                },
                ' ');
        int before = waits;
        print_source_file();
        // waits keeps counting across the cases, hence the difference: one wait for the file list,
        // and a second for the error window on a fault.
        EXPECT_EQ(waits - before, c.fault ? 2 : 1);
        EXPECT_EQ(printed.size(), c.fault ? 0u : all_bytes().size());
    }
}

TEST_F(PrintDeleteTest, AFileThatMayOnlyBeReadStillPrints) {
    write_file("RO.S", {'o', 'k', '\r', '\n'});
    // Every open for writing fails, as for a read-only file (root may write any file).
    sys_table().open = [](const char* path, int flags, mode_t mode) {
        // The access mode is a field under O_ACCMODE, not a single bit, so it is masked out before
        // the comparison. Opens for reading go on to the real call.
        if ((flags & O_ACCMODE) != O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    lpt_use_sink(&printed);
    at_wait([] {}, static_cast<uint16_t>(KC_ENTER));
    print_source_file();
    sys_reset();
    EXPECT_EQ(printed, "ok\r\n");
}

TEST_F(PrintDeleteTest, NoSourceFilesSaysSoAndPrintsNothing) {
    write_file("A.H", {'h'});
    lpt_use_sink(&printed);
    answer("q");
    print_source_file();
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(printed.empty());
}

TEST_F(PrintDeleteTest, DeleteAsksAndOnlyYesDeletes) {
    struct Case {
        std::string keys;
        bool deleted;
    } cases[] = {{"n", false}, {"N", false}, {"qx\r n", false}, {"y", true}, {"aY", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Written again for each case, because a case answered with yes has removed it.
        write_file("TOV.CFG", CFG_COM1_9600_8N1);
        write_file("A.H", {'h'});
        at_wait([] {}, static_cast<uint16_t>(KC_DOWN));
        at_wait([] {}, static_cast<uint16_t>(KC_ENTER));
        at_wait(
            [] {
                // 25 x 6 centred: columns 27..51, rows 9..14.
                EXPECT_EQ(text_at(centred("Delete:", 25, 27), 10, 7), "Delete:");
                EXPECT_EQ(text_at(centred("TOV.CFG", 25, 27), 11, 7), "TOV.CFG");
                EXPECT_EQ(attr_at(centred("TOV.CFG", 25, 27), 11), attr(WHITE, BLUE));
                EXPECT_EQ(text_at(centred("Are you sure? (y/n)", 25, 27), 13, 19),
                          "Are you sure? (y/n)");
                EXPECT_EQ(attr_at(27, 9), attr(YELLOW, RED));
            },
            c.keys[0]);
        // The first key answers the wait that checks the window and the rest follow here. With
        // "aY", 'a' must leave the question open and 'Y' then deletes; with "n" the remainder is
        // empty.
        answer(c.keys.substr(1));
        delete_file();
        EXPECT_EQ(std::filesystem::exists("TOV.CFG"), !c.deleted);
        EXPECT_TRUE(std::filesystem::exists("A.H"));
        EXPECT_TRUE(steps.empty()) << "every key was read";
        // A failed EXPECT lets the loop go on, so leftover steps are cleared to keep them out of
        // the next case.
        steps.clear();
    }
    EXPECT_TRUE(speaker_log().empty());
}

TEST_F(PrintDeleteTest, AFailedDeletionBeeps) {
    write_file("KEEP.S", {'k'});
    sys_fail_from(SYS_UNLINK, 1, EACCES);
    at_wait([] {}, static_cast<uint16_t>(KC_ENTER));
    answer("y");
    delete_file();
    sys_reset();
    EXPECT_TRUE(std::filesystem::exists("KEEP.S"));
    std::vector<Tone> tones = speaker_log();
    // ASSERT stops the test here if there is no tone, so tones[0] below is never read from an
    // empty vector.
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].hz, 2500.0, 5.0);
}

TEST_F(PrintDeleteTest, EscInTheListDeletesNothing) {
    write_file("KEEP.S", {'k'});
    at_wait([] {}, static_cast<uint16_t>(KC_ESC));
    delete_file();
    EXPECT_TRUE(std::filesystem::exists("KEEP.S"));
}

}  // namespace
