// Loading and saving: tabs, line ends, the line limit, over-long lines, the create question,
// read-only files, the one-time backup, the free-space roll-back, write and rename failures,
// and the quit and compile questions.
#include <cstdio>
#include "editor_fixture.h"

#include <sys/stat.h>
#include <cerrno>

#include "pc/clock.h"

namespace {

struct LoadCase {
    const char* note;
    std::string bytes;               // file contents
    std::vector<std::string> lines;  // document after loading
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.note; }

// Lengths count after tabs are expanded. In the last row the tab becomes 8 blanks and 235
// characters follow, 243 in all: the first line takes 8 + 232 = 240 and the other 3 go to the next
// line. 500 characters split into 240, 240 and 20. In the row with two tabs, x stands at column 16
// and yz at 24.
const std::vector<LoadCase> load_cases = {
    {"CR LF and LF line ends alike", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
    {"a last line without a line end is kept", "one\ntwo", {"one", "two"}},
    {"a tab at column 0 becomes 8 blanks", "\tx\n", {"        x"}},
    {"a, tab, b: a, 7 blanks, b", "a\tb\n", {"a       b"}},
    {"tabs go to the next multiple of 8", "abcdefgh\tx\tyz\n", {"abcdefgh        x       yz"}},
    {"an empty file is one empty line", "", {""}},
    {"empty lines are kept", "\n\nx\n", {"", "", "x"}},
    {"a line of exactly 240 characters is one line",
     std::string(240, 'q') + "\n",
     {std::string(240, 'q')}},
    {"a longer line goes on in the next line, nothing dropped",
     std::string(500, 'q') + "\r\nz\n",
     {std::string(240, 'q'), std::string(240, 'q'), std::string(20, 'q'), "z"}},
    {"a line long after tab expansion is split too",
     "\t" + std::string(235, 'q') + "\n",
     {std::string(8, ' ') + std::string(232, 'q'), std::string(3, 'q')}},
};

class Loading : public EditorTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(Loading, BuildsTheDocument) {
    const LoadCase& c = GetParam();
    write_bytes("TEST.S", c.bytes);
    run({});
    ASSERT_TRUE(snap.taken) << c.note;
    EXPECT_EQ(snap.lines, c.lines) << c.note;
    // Expanding tabs and splitting lines is part of loading and not an edit, so quitting right
    // away must not ask to save.
    EXPECT_FALSE(snap.modified) << c.note;
    uint32_t count = 0;
    // An empty line costs nothing. The first row gives 3 + 3 + 5 characters and 3 times 16, so 59.
    for (const auto& l : c.lines) count += l.empty() ? 0 : uint32_t(l.size()) + 16;
    EXPECT_EQ(snap.memory_count, count) << c.note << ": lengths + 16 per line block";
}

INSTANTIATE_TEST_SUITE_P(Table, Loading, ::testing::ValuesIn(load_cases));

TEST_F(EditorTest, SplittingALongLineIsReportedUntilTheFirstKey) {
    write_bytes("TEST.S", std::string(300, 'q'));
    run({});
    EXPECT_EQ(status(), "Line(s) longer than 240 characters split into several lines.");
}

TEST_F(EditorTest, ThreeThousandAndOneLinesLoadThreeThousandAndSaveThem) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 3001; ++i) lines.push_back(std::to_string(i));
    write_lines("TEST.S", lines);
    uint64_t start = clock_ms();
    run({});
    // A lower bound, since a slow machine may take longer; the 100 ms below 3 seconds leave room
    // for rounding in the clock.
    EXPECT_GE(clock_ms() - start, 2900u) << "the excess message pauses 3 seconds";
    EXPECT_EQ(snap.lines.size(), 3000u);
    EXPECT_EQ(snap.lines.back(), "3000");
    EXPECT_EQ(status(), "Max lines exceeded, EXCESS LINES TRUNCATED!.");
    run({key::SHIFT_F3, key::ENTER});
    std::string saved = read_bytes("TEST.S");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 3000);
    EXPECT_EQ(saved.substr(saved.size() - 6), "3000\r\n");
}

TEST_F(EditorTest, MissingFileAsksToCreateIt) {
    EXPECT_EQ(run({"n"}), -1) << "anything but Y leaves";
    EXPECT_FALSE(exists("TEST.S"));
    for (int row = 0; row < 25; ++row)
        EXPECT_EQ(pc_row_text(row).find("FATAL"), std::string::npos)
            << "no fatal line on row " << row;
    EXPECT_EQ(row_text(24, 0, 61), "File does not exist, Do you want to create a new file?(Y/N): ");
    EXPECT_EQ(run({"y"}), 0);
    EXPECT_EQ(snap.lines, std::vector<std::string>{""});
    EXPECT_FALSE(snap.modified);
    EXPECT_EQ(snap.cursor_row, 1);
    EXPECT_FALSE(exists("TEST.S")) << "nothing is written before a save";
}

TEST_F(EditorTest, ReadOnlyFileLoadsItsTextAndASaveLeavesItUntouched) {
    write_lines("TEST.S", {"keep me"});
    chmod("TEST.S", 0444);
    // Overtypes the k and tries to save under the offered name. The file must not have been moved
    // aside either, which the check for TEST.te below shows.
    run({"x", key::SHIFT_F3, key::ENTER});
    EXPECT_EQ(snap.lines, std::vector<std::string>{"xeep me"});
    EXPECT_EQ(status(), "File TEST.S is read-only: not saved, editing continues.");
    EXPECT_TRUE(snap.modified);
    EXPECT_EQ(read_bytes("TEST.S"), "keep me\r\n");
    EXPECT_FALSE(exists("TEST.te"));
}

TEST_F(EditorTest, FirstSaveMakesTheBackupOnceAndLinesEndInCrLf) {
    // Plain LF line ends set the loaded file apart from what the editor writes, so the backup is
    // seen to hold the old bytes.
    write_lines("TEST.S", {"original"}, "\n");
    write_bytes("TEST.te", "older backup");
    // Both saves happen in one run and share one backup. A second backup at the second save would
    // put 1riginal into TEST.te in place of the original text.
    run({"1", key::SHIFT_F3, key::ENTER, "2", key::SHIFT_F3, key::ENTER});
    EXPECT_EQ(read_bytes("TEST.te"), "original\n") << "the older backup was replaced once";
    EXPECT_EQ(read_bytes("TEST.S"), "12iginal\r\n") << "the second save writes the file again";
    EXPECT_FALSE(snap.modified);
    EXPECT_FALSE(exists("TEST.$$$"));
}

// The FILE: dialogue shows the name in upper case; saving over a lower-case file keeps the
// name on disk, so the shell compiles and re-edits the same file.
TEST_F(EditorTest, SaveOverAnExistingFileKeepsTheCaseOfItsName) {
    write_lines("prog.s", {"original"});
    std::snprintf(request.file_name, sizeof request.file_name, "%s", "prog.s");
    run({"1", key::SHIFT_F3, key::ENTER});
    EXPECT_EQ(read_bytes("prog.s"), "1riginal\r\n");
    EXPECT_EQ(read_bytes("prog.te"), "original\r\n");
    EXPECT_FALSE(exists("PROG.S"));
    EXPECT_FALSE(exists("PROG.te"));
    EXPECT_STREQ(request.file_name, "prog.s");
}

int64_t free_bytes = 0;
// Takes the place of statvfs. With a block size of 1, the number of available blocks is the number
// of free bytes, and the other fields are zeroed so that none is left undefined. 0 reports
// success.
int small_disk(const char*, struct statvfs* st) {
    std::memset(st, 0, sizeof *st);
    st->f_bavail = fsblkcnt_t(free_bytes);
    st->f_frsize = 1;
    st->f_bsize = 1;
    return 0;
}

TEST_F(EditorTest, DiskTooFullForTheEstimateRollsBackAndEditingGoesOn) {
    write_lines("TEST.S", {"original"});
    // The line of 34 characters needs 512 + 36 = 548, more than the 532 here, while the text as
    // loaded would have fitted with 522.
    free_bytes = 512 + 20;  // the estimate is 512 + (length + 2) per line
    sys_table().statvfs = small_disk;
    run({key::END, "-longer-than-the-room-left", key::SHIFT_F3, key::ENTER});
    EXPECT_EQ(status(), "Save UNSUCCESSFUL, Disk Space Not Enough, editing continues.");
    EXPECT_EQ(read_bytes("TEST.S"), "original\r\n") << "the backup is renamed back";
    EXPECT_FALSE(exists("TEST.te"));
    EXPECT_FALSE(exists("TEST.$$$"));
    EXPECT_TRUE(snap.modified);
    EXPECT_EQ(snap.lines[0], "original-longer-than-the-room-left");
}

TEST_F(EditorTest, EstimateCountsTwoBytesPerLineEnd) {
    write_lines("TEST.S", {"abc"});
    // One line needs 512 + 5 = 517 and 518 are free. F9 adds an empty line, whose line end brings
    // the estimate to 519, so the first save is refused. The second run loads the file afresh,
    // without that line, and fits.
    free_bytes = 512 + 5 + 1;  // one byte more than the estimate of one line of 3
    sys_table().statvfs = small_disk;
    run({key::F9, key::SHIFT_F3, key::ENTER});
    EXPECT_EQ(status(), "Save UNSUCCESSFUL, Disk Space Not Enough, editing continues.")
        << "a second, empty line adds 2";
    run({key::SHIFT_F3, key::ENTER});
    EXPECT_EQ(read_bytes("TEST.S"), "abc\r\n");
    EXPECT_FALSE(snap.modified);
}

struct FailCase {
    const char* note;
    SysCall call;
    int nth;  // which call of that kind fails, counted from the FILE: dialogue's Enter
    int err;
    const char* message;  // on the status row afterwards
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.note; }

// The counts follow the order of calls in a save: the first rename makes the backup and the second
// puts the new file in place; the second open and the second close belong to the new file. An
// extra call of one of these kinds in the save would shift them, and a row could then fail another
// step than its note says.
const std::vector<FailCase> fail_cases = {
    {"a write error", SYS_WRITE, 1, EIO, "Error in writing file TEST.S,file restored."},
    {"a full disk at write", SYS_WRITE, 1, ENOSPC, "Error in writing file TEST.S,file restored."},
    {"closing the new file", SYS_CLOSE, 2, EIO, "Error in writing file TEST.S,file restored."},
    {"the rename into place", SYS_RENAME, 2, EIO, "Error in writing file TEST.S,file restored."},
    {"creating the new file", SYS_OPEN, 2, EACCES, "Error in opening file TEST.S, file restored."},
    {"the rename to the backup", SYS_RENAME, 1, EIO,
     "Cannot make the backup TEST.te: not saved, editing continues."},
};

// Shared by two tests, because the message is gone after the next key: one types on after the
// failure, the other stops there to read the status row.
class SaveFailure : public EditorTest, public ::testing::WithParamInterface<FailCase> {};

// The first save of the call: the file is backed up, written anew, and on failure put back.
TEST_P(SaveFailure, KeepsTheDocumentAndTheFileAsBefore) {
    const FailCase& c = GetParam();
    write_lines("TEST.S", {"line one", "line two"});
    // Start lines count from 1, so the x goes over the first letter of "line two".
    request.start_line = 2;
    // run() types its own keys first, then each then() step calls its function and types its keys.
    // The failure is therefore armed right before Enter, with the dialogue already open, so the
    // calls made while loading are not counted.
    then([&] { sys_fail_nth(c.call, c.nth, c.err); }, {key::ENTER});
    then([] {}, {key::END, "y"});
    run({"x", key::SHIFT_F3});
    ASSERT_TRUE(snap.taken) << c.note;
    // The extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(snap.lines, (std::vector<std::string>{"line one", "xine twoy"}))
        << c.note << ": editing goes on";
    EXPECT_TRUE(snap.modified) << c.note;
    EXPECT_EQ(read_bytes("TEST.S"), "line one\r\nline two\r\n") << c.note;
    EXPECT_FALSE(exists("TEST.te")) << c.note;
    EXPECT_FALSE(exists("TEST.$$$")) << c.note;
}

TEST_P(SaveFailure, ShowsWhatWentWrong) {
    const FailCase& c = GetParam();
    write_lines("TEST.S", {"line one"});
    then([&] { sys_fail_nth(c.call, c.nth, c.err); }, {key::ENTER});
    run({"x", key::SHIFT_F3});
    EXPECT_EQ(status(), c.message) << c.note;
}

INSTANTIATE_TEST_SUITE_P(Table, SaveFailure, ::testing::ValuesIn(fail_cases));

TEST_F(EditorTest, WriteErrorOnALaterSaveKeepsTheFirstSaveAndTheBackup) {
    write_lines("TEST.S", {"original"});
    // Armed after the keys of run(), so the first save has finished and count 1 means the first
    // write of the second save.
    then([] { sys_fail_nth(SYS_WRITE, 1, EIO); }, {key::ENTER});
    run({"1", key::SHIFT_F3, key::ENTER, "2", key::SHIFT_F3});
    // The failed save puts back what the first save wrote, not the backup, which still holds the
    // text from before the run.
    EXPECT_EQ(read_bytes("TEST.S"), "1riginal\r\n");
    EXPECT_EQ(read_bytes("TEST.te"), "original\r\n");
    EXPECT_EQ(snap.lines[0], "12iginal");
    EXPECT_TRUE(snap.modified);
}

TEST_F(EditorTest, SavingUnderANewNameIsWhatTheShellCompilesNext) {
    write_lines("TEST.S", {"text"});
    // Six Del presses empty the field of the six characters of TEST.S before the new name is
    // typed. F10 then asks nothing, since the save cleared the modified state.
    int result = run({"T", key::SHIFT_F3, key::DEL, key::DEL, key::DEL, key::DEL, key::DEL,
                      key::DEL, "NEW.S", key::ENTER, key::F10});
    EXPECT_EQ(result, EDIT_COMPILE);
    EXPECT_STREQ(request.file_name, "NEW.S");
    EXPECT_EQ(read_bytes("NEW.S"), "Text\r\n");
    EXPECT_EQ(read_bytes("TEST.S"), "text\r\n");
}

TEST_F(EditorTest, QuitWithoutChangesAsksNothing) {
    write_lines("TEST.S", {"text"});
    EXPECT_EQ(run({key::CTRL_F3}), -1);
    EXPECT_EQ(run({key::F10}), EDIT_COMPILE);
}

TEST_F(EditorTest, SaveAndQuitOnAnUnchangedFileStillShowsTheFileDialogue) {
    write_lines("TEST.S", {"text"});
    run({key::F3});
    EXPECT_EQ(row_text(24, 0, 11), "FILE:TEST.S");
    EXPECT_EQ(snap.attrs[24][0], editor::ATTR_PROMPT);
    EXPECT_EQ(run({key::F3, key::ENTER}), -1);
    EXPECT_TRUE(exists("TEST.te"));
}

struct QuestionCase {
    const char* note;
    uint16_t command;  // Ctrl F3 or F10
    std::vector<Key> answer;
    int result;        // edit_file's result; 0 = still editing
    const char* file;  // TEST.S afterwards
};

void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.note; }

// The field starts with Y, so Enter alone means yes and a second Enter accepts the name in the
// FILE: dialogue; N needs one Enter. Escape in the question works like Enter, but in the dialogue
// it gives up both the save and the leaving, hence result 0. After Q the question comes up anew
// and takes the n.
const std::vector<QuestionCase> question_cases = {
    {"quit, N: leaves without saving", key::CTRL_F3, {"N", key::ENTER}, -1, "text\r\n"},
    {"quit, Y: saves through the FILE: dialogue, then leaves",
     key::CTRL_F3,
     {key::ENTER, key::ENTER},
     -1,
     "Xext\r\n"},
    {"quit, Y then Escape in the FILE: dialogue: editing goes on",
     key::CTRL_F3,
     {key::ENTER, key::ESC},
     0,
     "text\r\n"},
    {"quit: Escape takes the field as the answer (Y)",
     key::CTRL_F3,
     {key::ESC, key::ENTER},
     -1,
     "Xext\r\n"},
    {"quit: other letters ask again",
     key::CTRL_F3,
     {"Q", key::ENTER, "n", key::ENTER},
     -1,
     "text\r\n"},
    {"compile, N: leaves for the compile without saving",
     key::F10,
     {"N", key::ENTER},
     EDIT_COMPILE,
     "text\r\n"},
    {"compile, Y: saves, then leaves",
     key::F10,
     {key::ENTER, key::ENTER},
     EDIT_COMPILE,
     "Xext\r\n"},
};

class Questions : public EditorTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(Questions, DecideWhatIsSaved) {
    const QuestionCase& c = GetParam();
    write_lines("TEST.S", {"text"});
    std::vector<Key> keys = {"X", c.command};
    keys.insert(keys.end(), c.answer.begin(), c.answer.end());
    EXPECT_EQ(run(keys), c.result) << c.note;
    EXPECT_EQ(read_bytes("TEST.S"), c.file) << c.note;
}

INSTANTIATE_TEST_SUITE_P(Table, Questions, ::testing::ValuesIn(question_cases));

TEST_F(EditorTest, CompileQuestionHasABlankBeforeTheParenthesis) {
    write_lines("TEST.S", {"text"});
    run({"X", key::F10});
    EXPECT_EQ(row_text(24, 0, 46), "Do You Wish to Save the Modifications? (Y/N):Y");
}

struct StartCase {
    int start_line;
    int line, win_row;
};

TEST_F(EditorTest, StartLineIsClampedAndCentred) {
    std::vector<std::string> lines;
    for (int i = 0; i < 50; ++i) lines.push_back(std::to_string(i));
    const StartCase cases[] = {{0, 0, 0}, {1, 0, 0}, {37, 36, 9}, {500, 49, 9}, {-3, 0, 0}};
    for (const StartCase& c : cases) {
        request.start_line = int16_t(c.start_line);
        edit(lines, {});
        EXPECT_EQ(snap.cur_line, c.line) << "start line " << c.start_line;
        EXPECT_EQ(snap.win_row, c.win_row) << "start line " << c.start_line;
        EXPECT_EQ(row_text(24, 59, 10),
                  "Line: " + std::to_string(c.line + 1) +
                      std::string(4 - std::to_string(c.line + 1).size(), ' '));
    }
}

TEST_F(EditorTest, LowMemoryWarnsAndRunningOutEndsWithoutTouchingTheFile) {
    write_lines("TEST.S", {"abc"});
    dos_set_memory_limit(5 * 1024 + 512);  // 5 K at start-up: under 5 K left once 1 K is used
    std::vector<Key> fill;
    // Each round fills a line of 200 characters, which costs 216, so five come to 1080 bytes:
    // enough to pass the warning level, but far from the limit of 5632.
    for (int i = 0; i < 5; ++i) {
        fill.push_back(key::ENTER);
        fill.push_back(Key(std::string(200, 'x')));
    }
    edit({"abc"}, fill);
    EXPECT_EQ(status(), "MEMORY TOO LOW!!!");
    fill.clear();
    // 30 rounds would need 6480 bytes, more than the limit, so the editor has to give up part of
    // the way through.
    for (int i = 0; i < 30; ++i) {
        fill.push_back(key::ENTER);
        fill.push_back(Key(std::string(200, 'x')));
    }
    EXPECT_EQ(edit({"abc"}, fill), -1);
    EXPECT_EQ(read_bytes("TEST.S"), "abc\r\n");
    bool fatal_shown = false;
    for (int row = 0; row < 25; ++row)
        if (pc_row_text(row).find("FATAL ERROR DETECTED, FILES NOT UPDATED!") != std::string::npos)
            fatal_shown = true;
    EXPECT_TRUE(fatal_shown);
}

}  // namespace

namespace {

// A limit of 0 must not be taken as no memory at all, or the first typed text would end the
// editor.
TEST_F(EditorTest, UnknownFreeMemoryMeansNoBudgetAndNoWarning) {
    dos_set_memory_limit(0);  // what a machine reports when it cannot tell
    edit({"abc"}, {key::END, "defgh", key::ENTER, "more"});
    EXPECT_EQ(snap.lines, (std::vector<std::string>{"abcdefgh", "more"}));
    EXPECT_EQ(status().substr(0, 7), "F1=Help");
}

}  // namespace

namespace {

TEST_F(EditorTest, AnEmptyNameSavesNothingAndKeepsTheNameTheShellCompiles) {
    write_lines("TEST.S", {"text"});
    std::vector<Key> keys = {"X", key::SHIFT_F3};
    for (int i = 0; i < 6; ++i) keys.push_back(key::DEL);
    keys.push_back(key::ENTER);
    // Opens the dialogue a second time and leaves it open, so that the name it offers can be read
    // from row 24.
    keys.push_back(key::SHIFT_F3);
    run(keys);
    EXPECT_EQ(row_text(24, 0, 11), "FILE:TEST.S") << "the next dialogue offers the old name";
    EXPECT_STREQ(request.file_name, "TEST.S");
    EXPECT_EQ(read_bytes("TEST.S"), "text\r\n");
    EXPECT_FALSE(exists("TEST.te"));
}

}  // namespace

namespace {

TEST_F(EditorTest, AReadErrorEndsTheEditorWithTheFatalLineAndTheFileUntouched) {
    write_lines("TEST.S", {"text"});
    dos_set_memory_limit(int64_t(1) << 30);  // no /proc/meminfo read: the first read is the file's
    sys_fail_nth(SYS_READ, 1, EIO);
    EXPECT_EQ(run({}), -1);
    std::string screen;
    for (int row = 0; row < 25; ++row) screen += pc_row_text(row);
    EXPECT_NE(screen.find("Error in reading file TEST.S"), std::string::npos);
    EXPECT_NE(screen.find("FATAL ERROR DETECTED, FILES NOT UPDATED!"), std::string::npos);
    EXPECT_EQ(read_bytes("TEST.S"), "text\r\n");
}

// Typing this placeholder counts as giving no name: no file of that name appears, and the dialogue
// comes back with TEST.S.
TEST_F(EditorTest, UnnamedIsNoNameToSaveUnder) {
    write_lines("TEST.S", {"text"});
    std::vector<Key> keys = {"X", key::SHIFT_F3};
    for (int i = 0; i < 6; ++i) keys.push_back(key::DEL);
    keys.push_back("[UNNAMED]");
    keys.push_back(key::ENTER);
    run(keys);
    EXPECT_EQ(row_text(24, 0, 11), "FILE:TEST.S") << "the dialogue is shown again";
    EXPECT_FALSE(exists("[UNNAMED]"));
}

}  // namespace
