// Main-menu item 4, the work loop: pick a source file (or name a new one), edit it, and on
// the editor's Save File and Compile run kpx, show the result and edit again at the first
// error's line, until the user quits the editor and the main menu comes back.
#include <cstdio>
#include <cstring>

#include "dialog.h"
#include "editor/editor.h"
#include "shell/shell.h"
#include "system.h"

namespace {

constexpr const char* SOURCE_PATTERN = "*.S";
constexpr const char* SOURCE_EXTENSION = ".S";
constexpr const char* NO_ERROR_TEXT = "NONE";
constexpr int TYPED_NAME_SIZE = 9;  // the name entry's 8 characters and the NUL

// The editor's window as the shell asks for it: the whole screen but rows 22 and 23, which
// keep the shell's last-error line, with the status line on row 24.
constexpr int16_t EDIT_TOP = 0, EDIT_LEFT = 0, EDIT_WIDTH = 80, EDIT_HEIGHT = 22;
constexpr int16_t EDIT_LINE_LIMIT = 3000;
constexpr int16_t EDIT_STATUS_ROW = 24;
constexpr int16_t EDIT_FRAME = 1;
constexpr int EDIT_QUIT = -1;  // edit_file: the user left the editor

constexpr int LAST_ERROR_ROW = 22;  // the shell's two rows under the editor window
constexpr int LAST_ERROR_COLUMN = 4;
constexpr int SHELL_ROWS = 2;
constexpr int SCREEN_WIDTH = 80;

EditorDoor editor_door = edit_file;

// A typed name that would leave the current directory or is no DOS name: said, then asked again.
void bad_name_box(const char* name) {
    const ColourMap& c = cm();
    Dialog d;
    d.create(36, 5, c.white, c.red);
    d.framed('d', 'd', c.yellow, c.red);
    d.print(-1, 0, c.white, c.red, "Edit File to Create");
    d.print(-1, 1, c.white, c.red, name);
    d.print(-1, 2, c.white, c.red, "is not a file name here.");
    d.print(-1, 4, c.yellow, c.red, "Press Any Key to Continue");
    key_flush();
    d.show();
    key_read();
    d.close();
}

// The name to edit: a chosen "*.S" file, or a typed name with ".S" added. False when the user
// gave none (the menu comes back).
bool source_name(char* name, size_t size) {
    if (pick_file(SOURCE_PATTERN, "File to Edit/Compile", name)) return true;
    for (;;) {
        char typed[TYPED_NAME_SIZE];
        if (!enter_file_name(typed, "Edit File to Create")) return false;
        std::snprintf(name, size, "%s%s", typed, SOURCE_EXTENSION);
        if (plain_file_name(name)) return true;
        bad_name_box(name);
    }
}

// "Last error : text" on row 22, through the console as the editor leaves those rows alone;
// both shell rows are blanked first, so no end of a longer earlier message stays behind.
void show_last_error(const char* text) {
    char blanks[SHELL_ROWS * SCREEN_WIDTH];
    std::memset(blanks, ' ', sizeof blanks - 1);
    blanks[sizeof blanks - 1] = '\0';  // the last cell stays: the cursor never wraps to row 24
    console_goto(0, LAST_ERROR_ROW);
    console_write(blanks);
    console_goto(LAST_ERROR_COLUMN, LAST_ERROR_ROW);
    char line[LAST_ERROR_SIZE + 16];
    std::snprintf(line, sizeof line, "Last error : %s", text);
    console_write(line);
}

}  // namespace

void edit_compile_set_editor(EditorDoor door) { editor_door = door ? door : edit_file; }

int edit_compile(Window* menu) {
    EditRequest request{};
    if (!source_name(request.file_name, sizeof request.file_name)) return 0;
    char last_error[LAST_ERROR_SIZE];
    std::strcpy(last_error, NO_ERROR_TEXT);
    int16_t start_line = 1;
    win_hide(menu);  // the editor draws on the bare screen
    for (;;) {
        request.top_row = EDIT_TOP;
        request.left_column = EDIT_LEFT;
        request.width = EDIT_WIDTH;
        request.height = EDIT_HEIGHT;
        request.line_limit = EDIT_LINE_LIMIT;
        request.status_row = EDIT_STATUS_ROW;
        request.frame_flag = EDIT_FRAME;
        request.start_line = start_line;
        cursor_visible(true);
        show_last_error(last_error);
        int r = editor_door(&request);
        if (r == EDIT_QUIT) {
            cursor_visible(false);
            win_show(menu, 0, 0, 1);
            return 0;
        }
        if (r != EDIT_COMPILE) continue;
        cursor_visible(false);
        // The editor may have saved under a new name: that is the file compiled and edited.
        int result = compile_source(request.file_name, last_error);
        compile_report(result, request.file_name);
        if (result == 0) {
            start_line = 1;
            std::strcpy(last_error, NO_ERROR_TEXT);
        } else {
            start_line = int16_t(result < 1 ? 1 : result);  // -1: kpx never ran, no line
        }
    }
}
