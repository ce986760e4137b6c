// The shell's message windows: the numbered error windows of error_box (code 2 is the fatal
// memory exit), "No Files Found", and the window of the menu items this version lacks.
// Every failure the user meets in the shell is one of these windows.
#include <cstdio>

#include "shell/dialog.h"
#include "shell/shell.h"
#include "shell/system.h"

namespace {

// One line of an error window: its row, its text, and whether it is white (else light grey).
struct ErrorLine {
    int row;           // window row; -1 centres vertically
    const char* text;  // exact message text
    bool white;        // white on red instead of light grey on red
};

// One error code: the lines of its window, the final line, and whether keys are discarded
// only after the window is shown (the transfer and compiler codes, whose callers may leave
// keys behind that belong to the operation just ended).
struct ErrorMessage {
    int code;
    ErrorLine lines[5];
    ErrorLine final_line;
    bool flush_after_show;
};

const ErrorMessage error_messages[] = {
    {1, {{3, "Error reading", false}, {4, "configuration file.", false}},
        {7, "Press Any Key to Rebuild.", false}, false},
    {3, {{2, "Error Writing", false}, {3, "Configuration File to Disk", false},
         {5, "COM Port settings", false}, {6, "are effective for this", false},
         {7, "session ONLY.", false}},
        {9, "Press Any Key to Continue", false}, false},
    {4, {{3, "Error initializing", false}, {4, "COM Port.", false},
         {6, "Reconfigure COM Port.", true}},
        {9, "Press Any Key to Continue", true}, false},
    {5, {{3, "File Transfer Incomplete.", false}},
        {5, "Press Any Key to Continue.", false}, true},
    {6, {{3, "Error executing KPX.EXE.", false}},
        {5, "Press Any Key to Continue.", false}, true},
    {10, {{-1, "Printer Malfunction.", false}},
        {9, "Press Any Key to Continue", true}, false},
};

constexpr int ERROR_CODE_FATAL = 2;   // out of memory: no window, the program ends

const ErrorMessage* find_message(int code) {
    for (const ErrorMessage& m : error_messages)
        if (m.code == code)
            return &m;
    return nullptr;
}

[[noreturn]] void fatal_memory_exit() {
    clear_screen();
    cursor_visible(1);
    video_restore();
    if (shell.port_opened) {
        port_close(&shell.port);
        port_release(&shell.port);
        shell.port_opened = false;
    }
    // Three lines to the console, each followed by a newline.
    program_exit_with_message(1, "\n\n\n\n\n\nInsuficient Memory.\n\n\nTerminating Program.\n\n");
}

}  // namespace

void error_box(int code) {
    if (code == ERROR_CODE_FATAL)
        fatal_memory_exit();
    const ErrorMessage* m = find_message(code);
    if (!m)
        return;
    const ColourMap& c = cm();
    Dialog d;
    d.create(30, 10, c.white, c.red);
    d.framed('d', 'd', c.white, c.red);
    d.print(-1, 0, c.white, c.red, "ERROR");
    for (const ErrorLine& l : m->lines)
        if (l.text)
            d.print(-1, l.row, l.white ? c.white : c.lightgray, c.red, l.text);
    const ErrorLine& f = m->final_line;
    d.print(-1, f.row, f.white ? c.white : c.lightgray, c.red, f.text);
    if (!m->flush_after_show)
        key_flush();
    d.show();
    if (m->flush_after_show)
        key_flush();
    key_read();
    d.close();
}

void no_files_box() {
    const ColourMap& c = cm();
    key_flush();
    Dialog d;
    d.create(30, 3, c.white, c.red);
    d.framed('d', 'd', c.yellow, c.red);
    d.print(-1, 1, c.white, c.red, "No Files Found");
    d.print(-1, 2, c.yellow, c.red, "Press Any Key to Continue");
    d.show();
    key_read();
    d.close();
}

void unavailable_box(const char* title) {
    const ColourMap& c = cm();
    Dialog d;
    d.create(36, 5, c.white, c.blue);
    d.framed('d', 'd', c.yellow, c.blue);
    d.print(-1, 0, c.yellow, c.blue, title);
    d.print(-1, 2, c.white, c.blue, "Not available in this version.");
    d.print(-1, 4, c.yellow, c.blue, "Press Any Key to Continue");
    key_flush();
    d.show();
    key_read();
    d.close();
}
