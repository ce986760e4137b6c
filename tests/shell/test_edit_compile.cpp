// Main-menu item 4 with a scripted editor in place of the real one: which file is edited (the
// pick list, the name entry, a name the save dialogue changed), the request the editor gets,
// the compile with the kpx of this build between passes, the start line and the last-error
// line on row 22 after each result, and the menu back when the editor is quit.
#include <cstdlib>

#include "editor/editor.h"
#include "shell_fixture.h"

namespace {

constexpr uint16_t KEY_ENTER = 0x1C0D, KEY_ESC = 0x011B;

// What the scripted editor saw on one call.
struct EditorCall {
    EditRequest request;
    std::string row22;  // the shell's last-error row when the editor was entered
    std::string row23;  // and the row under it, where a long message goes on
};

// One pass of the scripted editor: optionally writes the file (the user's edit and save),
// may rename it (the save dialogue), then returns its result.
struct EditorStep {
    std::string save;    // new contents of the file, or "" to leave it
    std::string rename;  // a name accepted in the save dialogue, or ""
    int16_t result;      // -1 quit, 10 save and compile
};

std::vector<EditorCall> calls;
std::deque<EditorStep> script;

int16_t scripted_editor(EditRequest* r) {
    calls.push_back({*r, pc_row_text(22), pc_row_text(23)});
    if (script.empty()) return -1;
    EditorStep s = script.front();
    script.pop_front();
    if (!s.rename.empty()) std::snprintf(r->file_name, sizeof r->file_name, "%s", s.rename.c_str());
    if (!s.save.empty()) {
        std::ofstream f(r->file_name, std::ios::binary);
        f << s.save;
    }
    return s.result;
}

class EditCompileTest : public ShellTest {
protected:
    std::string old_path;
    void SetUp() override {
        ShellTest::SetUp();
        main_menu_open();
        calls.clear();
        script.clear();
        edit_compile_set_editor(scripted_editor);
        if (const char* p = std::getenv("PATH")) old_path = p;
        ::setenv("PATH", KAVIM_BINARY_DIR "/compiler", 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        edit_compile_set_editor(nullptr);
        ShellTest::TearDown();
    }
    static bool on_screen(const std::string& text) {
        return screen_text().find(text) != std::string::npos;
    }
    static void write_text(const char* name, const std::string& text) {
        write_file(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Row 22 as the user sees it, trailing blanks cut.
    static std::string trimmed(std::string row) {
        row.erase(row.find_last_not_of(' ') + 1);
        return row;
    }
};

const std::string BAD_SOURCE = "PROGRAM 1\nREAD 1000\nGOTO\nSTOP\n";  // syntax error on line 3
const std::string GOOD_SOURCE = "PROGRAM 1\nREAD 1000\nSTOP\n";

TEST_F(EditCompileTest, AChosenFileIsEditedWithTheShellsWindowAndTheMenuComesBack) {
    write_text("B.S", GOOD_SOURCE);
    write_text("a.s", GOOD_SOURCE);
    write_text("C.H", "");
    at_wait([] { EXPECT_TRUE(on_screen("File to Edit/Compile")); }, KEY_ENTER);
    script = {{"", "", -1}};
    EXPECT_EQ(edit_compile(shell.menu), 0);
    ASSERT_EQ(calls.size(), 1u);
    const EditRequest& r = calls[0].request;
    EXPECT_STREQ(r.file_name, "a.s") << "sorted, the first name chosen";
    EXPECT_EQ(r.top_row, 0);
    EXPECT_EQ(r.left_column, 0);
    EXPECT_EQ(r.width, 80);
    EXPECT_EQ(r.height, 22);
    EXPECT_EQ(r.line_limit, 3000);
    EXPECT_EQ(r.status_row, 24);
    EXPECT_EQ(r.frame_flag, 1);
    EXPECT_EQ(r.start_line, 1);
    EXPECT_EQ(trimmed(calls[0].row22), "    Last error : NONE");
    EXPECT_EQ(char_at(5, 9), '4') << "the menu window is shown again";
    EXPECT_EQ(text_at(5, 9, 30), "4) Edit/Compile a Source File.");
}

TEST_F(EditCompileTest, ACompileWithAnErrorReopensAtItsLineAndACleanOneAtLineOne) {
    write_text("PROG.S", BAD_SOURCE);
    at_wait([] {}, KEY_ENTER);  // the pick list
    at_wait(
        [] {
            EXPECT_TRUE(on_screen("ERRORS"));
            EXPECT_TRUE(on_screen("Detected in:"));
            EXPECT_TRUE(on_screen("PROG.S"));
        },
        ' ');
    at_wait(
        [] {
            EXPECT_TRUE(on_screen("No Errors"));
            EXPECT_FALSE(on_screen("ERRORS"));
        },
        ' ');
    script = {{"", "", EDIT_COMPILE}, {GOOD_SOURCE, "", EDIT_COMPILE}, {"", "", -1}};
    EXPECT_EQ(edit_compile(shell.menu), 0);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].request.start_line, 3);
    EXPECT_EQ(trimmed(calls[1].row22), "    Last error :      >>Syntax error");
    EXPECT_EQ(calls[2].request.start_line, 1);
    EXPECT_EQ(trimmed(calls[2].row22), "    Last error : NONE")
        << "nothing of the longer text stays";
    EXPECT_EQ(waits, 3);
    EXPECT_FALSE(std::filesystem::exists("COMPILE.STS"));
    EXPECT_TRUE(std::filesystem::exists("PROG.h")) << "the clean compile kept its hex file";
}

TEST_F(EditCompileTest, ALongMessageUsesRow23AndIsClearedAfterwards) {
    std::string missing(100, 'N');
    write_text("PROG.S", "INCLUDE \"" + missing + "\"\nPROGRAM 1\nSTOP\n");
    answer("\r  ");  // pick list, ERRORS window, No Errors window
    script = {{"", "", EDIT_COMPILE}, {GOOD_SOURCE, "", EDIT_COMPILE}, {"", "", -1}};
    edit_compile(shell.menu);
    ASSERT_EQ(calls.size(), 3u);
    std::string text = "Last error : Cannot open file " + missing;
    EXPECT_EQ(calls[1].row22.substr(4), text.substr(0, 76));
    EXPECT_EQ(trimmed(calls[1].row23), text.substr(76));
    EXPECT_EQ(calls[1].request.start_line, 1);
    EXPECT_EQ(trimmed(calls[2].row22), "    Last error : NONE");
    EXPECT_EQ(trimmed(calls[2].row23), "");
}

TEST_F(EditCompileTest, TheFileNamedInTheSaveDialogueIsCompiledAndEditedNext) {
    write_text("PROG.S", GOOD_SOURCE);
    at_wait([] {}, KEY_ENTER);
    at_wait([] { EXPECT_TRUE(on_screen("OTHER.S")); }, ' ');
    script = {{BAD_SOURCE, "OTHER.S", EDIT_COMPILE}, {"", "", -1}};
    edit_compile(shell.menu);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[1].request.file_name, "OTHER.S");
    EXPECT_EQ(calls[1].request.start_line, 3);
}

struct NameCase {
    const char* note;
    bool have_source;            // a .S file exists, so the pick list comes first
    std::vector<uint16_t> keys;  // one per wait, in order
    const char* edited;          // the name the editor gets, or null: the menu comes back
};

const NameCase name_cases[] = {
    {"Esc in the pick list leads to the name entry; the typed name gets .S",
     true,
     {KEY_ESC, 'n', 'e', 'w', KEY_ENTER},
     "new.S"},
    {"a letter key in the pick list is no choice either", true, {'z', 'x', KEY_ENTER}, "x.S"},
    {"no source files: No Files Found, then the name entry",
     false,
     {' ', 'p', 'r', 'o', 'g', KEY_ENTER},
     "prog.S"},
    {"Esc in the name entry returns to the menu", false, {' ', 'a', KEY_ESC}, nullptr},
    {"an empty name returns to the menu", false, {' ', KEY_ENTER}, nullptr},
    {"a name that leaves the directory is refused and asked again",
     false,
     {' ', '.', '.', '/', 'x', KEY_ENTER, ' ', 'y', KEY_ENTER},
     "y.S"},
};

TEST_F(EditCompileTest, PickListAndNameEntryChooseTheFile) {
    for (const NameCase& c : name_cases) {
        SCOPED_TRACE(c.note);
        std::filesystem::remove("HAVE.S");
        if (c.have_source) write_text("HAVE.S", GOOD_SOURCE);
        calls.clear();
        steps.clear();
        for (uint16_t key : c.keys) at_wait([] {}, key);
        EXPECT_EQ(edit_compile(shell.menu), 0);
        EXPECT_TRUE(steps.empty()) << "every key was asked for";
        if (c.edited) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_STREQ(calls[0].request.file_name, c.edited);
        } else {
            EXPECT_TRUE(calls.empty());
        }
        EXPECT_EQ(text_at(5, 9, 30), "4) Edit/Compile a Source File.");
    }
}

TEST_F(EditCompileTest, KpxMissingShowsErrorSixThenErrorsAndSaysWhyOnRow22) {
    write_text("PROG.S", GOOD_SOURCE);
    std::filesystem::create_directory("empty-path");
    ::setenv("PATH", (dir / "empty-path").c_str(), 1);
    at_wait([] {}, KEY_ENTER);
    at_wait([] { EXPECT_TRUE(on_screen("Error executing KPX.EXE.")); }, ' ');
    at_wait(
        [] {
            EXPECT_TRUE(on_screen("ERRORS"));
            EXPECT_FALSE(on_screen("No Errors"));
        },
        ' ');
    script = {{"", "", EDIT_COMPILE}, {"", "", -1}};
    edit_compile(shell.menu);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].request.start_line, 1);
    EXPECT_EQ(trimmed(calls[1].row22),
              "    Last error : kpx was not found beside kavim or on PATH");
}

}  // namespace
