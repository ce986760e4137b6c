// The shell's message windows: the numbered error windows of error_box (ERROR_BOX_NO_MEMORY
// is the fatal memory exit), "No Files Found", and the window of the menu items this version
// lacks. Every failure the user meets in the shell is one of these windows.
#include <cstdio>
#include <string>
#include <vector>

#include "dialog.h"
#include "shell/shell.h"
#include "system.h"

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
    {ERROR_BOX_CONFIG_READ,
     {{3, "Error reading", false}, {4, "configuration file.", false}},
     {7, "Press Any Key to Rebuild.", false},
     false},
    {ERROR_BOX_CONFIG_WRITE,
     {{2, "Error Writing", false},
      {3, "Configuration File to Disk", false},
      {5, "COM Port settings", false},
      {6, "are effective for this", false},
      {7, "session ONLY.", false}},
     {9, "Press Any Key to Continue", false},
     false},
    {ERROR_BOX_PORT,
     {{3, "Error initializing", false},
      {4, "COM Port.", false},
      {6, "Reconfigure COM Port.", true}},
     {9, "Press Any Key to Continue", true},
     false},
    {ERROR_BOX_TRANSFER,
     {{3, "File Transfer Incomplete.", false}},
     {5, "Press Any Key to Continue.", false},
     true},
    {ERROR_BOX_COMPILER,
     {{3, "Error executing KPX.EXE.", false}},
     {5, "Press Any Key to Continue.", false},
     true},
    {ERROR_BOX_PRINTER,
     {{-1, "Printer Malfunction.", false}},
     {9, "Press Any Key to Continue", true},
     false},
};

constexpr int REASON_WIDTH = 78;    // text columns of the reason strip (80 less a margin each side)
constexpr int REASON_MAX_ROWS = 7;  // rows 18 to 24: below a centred 30 x 10 error window

// Splits text into lines of at most width characters at blanks (a longer word is cut).
std::vector<std::string> wrap_text(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    auto end_line = [&] {
        if (!line.empty()) lines.push_back(line);
        line.clear();
    };
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        std::string word = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? text.size() : end + 1;
        while (word.size() > width) {  // a path longer than the strip is cut
            end_line();
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (word.empty()) continue;
        if (!line.empty() && line.size() + 1 + word.size() > width) end_line();
        line += (line.empty() ? "" : " ") + word;
    }
    end_line();
    return lines;
}

const ErrorMessage* find_message(int code) {
    for (const ErrorMessage& m : error_messages)
        if (m.code == code) return &m;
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
    if (code == ERROR_BOX_NO_MEMORY) fatal_memory_exit();
    const ErrorMessage* m = find_message(code);
    if (!m) return;
    const ColourMap& c = cm();
    Dialog d;
    d.create(30, 10, c.white, c.red);
    d.framed('d', 'd', c.white, c.red);
    d.print(-1, 0, c.white, c.red, "ERROR");
    for (const ErrorLine& l : m->lines)
        if (l.text) d.print(-1, l.row, l.white ? c.white : c.lightgray, c.red, l.text);
    const ErrorLine& f = m->final_line;
    d.print(-1, f.row, f.white ? c.white : c.lightgray, c.red, f.text);
    Dialog reason;
    if (code == ERROR_BOX_PORT) show_port_reason(reason);
    if (!m->flush_after_show) key_flush();
    d.show();
    if (m->flush_after_show) key_flush();
    key_read();
    d.close();
}

void show_port_reason(Dialog& strip) {
    if (shell.port_error.empty()) return;
    std::vector<std::string> lines = wrap_text(shell.port_error, REASON_WIDTH);
    if (lines.size() > REASON_MAX_ROWS)
        lines.resize(REASON_MAX_ROWS);  // the whole text is printed again when KAVIM ends
    const ColourMap& c = cm();
    int rows = static_cast<int>(lines.size());
    strip.create(80, rows, c.white, c.red);
    for (int r = 0; r < rows; ++r) strip.print(1, r, c.white, c.red, lines[size_t(r)].c_str());
    strip.show(0, 25 - rows);
}

void show_port_not_open(Dialog& window, int row, Dialog& strip) {
    const ColourMap& c = cm();
    window.print(-1, row, c.white, c.red, "COM Port not open.");
    show_port_reason(strip);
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
