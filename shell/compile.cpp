// The compile driver: runs KPX on a source file with its console output in COMPILE.STS, reads
// the file back to find the first problem and its line, and shows the "No Errors" or "ERRORS"
// window. KPX is started directly (beside kavim, then on PATH) with the file name as its one
// argument, so no command interpreter ever reads the name.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dialog.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "shell/session_log.h"
#include "shell/shell.h"

const char* const COMPILE_STATUS_FILE = "COMPILE.STS";

namespace {

constexpr const char* KPX_PROGRAM = "kpx";               // the compiler's program name
constexpr int COMPILE_NOT_STARTED = -1;                  // kpx could not be started
constexpr int COMPILE_CLEAN = 0;                         // nothing found in COMPILE.STS
constexpr int COMPILE_FAILED = 1;                        // a failure without a source line
constexpr int MAX_LINE_NUMBER = 32767;                   // the largest start line the editor takes
constexpr int READ_CHUNK = 4096;                         // bytes per read of COMPILE.STS
constexpr int BANNER_LINES = 2;                          // non-blank lines of kpx's banner
constexpr std::string_view COMPILING = "compiling ...";  // kpx's word between its two passes

// What KPX prints that the scans look for (its console lines are an interface, see the
// compiler's diagnostics): the unopenable-file message, the word of a diagnostic's line
// prefix, a program's header and the word that ends it, and the total of a finished run.
constexpr std::string_view CANNOT_OPEN = "Cannot open";
constexpr std::string_view LINE_WORD = "line";
constexpr std::string_view PROGRAM_WORD = "Program";
constexpr std::string_view BYTES_WORD = "bytes";
constexpr std::string_view TOTAL_WORD = "TOTAL =";

constexpr const char* NOT_FOUND_TEXT = "kpx was not found beside kavim or on PATH";
constexpr const char* NO_STATUS_TEXT = "COMPILE.STS cannot be created in this directory";
constexpr const char* UNREADABLE_TEXT = "COMPILE.STS cannot be read";
constexpr const char* UNFINISHED_TEXT = "kpx stopped before the end of the compile";

// COMPILE.STS as lines, without their line ends (LF or CR LF).
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool contains(std::string_view line, std::string_view word) {
    return line.find(word) != std::string_view::npos;
}

bool blank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Copies a line of COMPILE.STS into the last-error text, cut to fit. KPX echoes source lines
// byte for byte, so a NUL there is shown as the blank it counts as.
void set_last_error(char* last_error, std::string_view line) {
    size_t n = std::min(line.size(), size_t(LAST_ERROR_SIZE - 1));
    for (size_t i = 0; i < n; i++) last_error[i] = line[i] ? line[i] : ' ';
    last_error[n] = '\0';
}

// The line number of a diagnostic's "line 37:  source" prefix: the digits before the first
// ':'. Returns -1 when the line has no ':' or no digit before it.
int line_number(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return -1;
    long n = 0;
    bool any = false;
    for (char c : line.substr(0, colon)) {
        if (c < '0' || c > '9') continue;
        any = true;
        n = std::min<long>(n * 10 + (c - '0'), MAX_LINE_NUMBER);
    }
    if (!any) return -1;
    return n < 1 ? 1 : int(n);  // a line 0 would read as "no errors"
}

// Reads the whole of COMPILE.STS; false when it cannot be opened or read.
bool read_status_file(std::string* text) {
    int h = dos_open(COMPILE_STATUS_FILE, DOS_READ);
    if (h < 0) return false;
    char buf[READ_CHUNK];
    int got;
    while ((got = dos_read(h, buf, sizeof buf)) > 0) text->append(buf, size_t(got));
    dos_close(h);
    return got == 0;
}

// Runs kpx on file_name, output into COMPILE.STS: kpx beside this program first, then the
// first kpx on PATH. Returns what pc_run_command returns for the last one tried. When the
// program's own directory is unknown ("./"), a kpx of the current directory, where files come
// in from the line, is never the one run.
int run_kpx(const char* file_name) {
    std::string dir = pc_program_dir();
    int status = -1;
    if (dir != "./") status = pc_run_command({dir + KPX_PROGRAM, file_name}, COMPILE_STATUS_FILE);
    if (status == -1) status = pc_run_command({KPX_PROGRAM, file_name}, COMPILE_STATUS_FILE);
    return status;
}

// One line of a result window: its row, its text, and whether it is white (else the
// window's own foreground).
struct ResultLine {
    int row;           // window row
    const char* text;  // exact text
    bool white;        // white on the window's background
};

// The result window: 30 x 10 filled and double-framed in fg on bg, the lines centred, then
// "Press Any Key to Continue" on the bottom frame line; shown centred until a key.
void result_window(int fg, int bg, const ResultLine (&lines)[3]) {
    const ColourMap& c = cm();
    Dialog d;
    d.create(30, 10, fg, bg);
    d.framed('d', 'd', fg, bg);
    for (const ResultLine& l : lines)
        if (l.text) d.print(-1, l.row, l.white ? c.white : fg, bg, l.text);
    d.print(-1, 9, fg, bg, "Press Any Key to Continue");
    key_flush();
    d.show();
    key_read();
    d.close();
}

}  // namespace

int compile_scan(const std::string& output, char* last_error) {
    std::vector<std::string_view> lines = split_lines(output);

    // 1. The source, an include file, the hex or the listing could not be opened.
    for (std::string_view l : lines)
        if (contains(l, CANNOT_OPEN)) {
            set_last_error(last_error, l);
            return COMPILE_FAILED;
        }

    // 2. The first diagnostic with a line prefix: its number, and the "     >>" message line
    // under it. Warnings with a line prefix count too: the user lands on them. A line that
    // holds the word but no number before a ':' (the "Invalid forcing line" of a fatal FORCELN
    // error stands alone) is no such prefix; the scans below judge that run.
    for (size_t i = 0; i < lines.size(); i++) {
        if (!contains(lines[i], LINE_WORD)) continue;
        int n = line_number(lines[i]);
        if (n < 0) continue;
        set_last_error(last_error, i + 1 < lines.size() ? lines[i + 1] : std::string_view());
        return n;
    }

    // 3. A program whose header never got its byte count: the parse stopped inside it (the
    // header line then carries the message, as "YACC stack overflow" does).
    for (std::string_view l : lines)
        if (contains(l, PROGRAM_WORD) && !contains(l, BYTES_WORD)) {
            set_last_error(last_error, l);
            return COMPILE_FAILED;
        }

    // 4. Every run that gets to the end of the source prints its total. Without it kpx
    // stopped early (a fatal error without a line, a full disk, no memory, a crash): that is
    // a failure, never "No Errors". Its last words after the banner say why, if any.
    bool finished = false;
    int banner = BANNER_LINES;
    std::string_view said;
    for (std::string_view l : lines) {
        finished = finished || contains(l, TOTAL_WORD);
        if (blank(l)) continue;
        if (banner > 0)
            banner--;
        else if (l != COMPILING)
            said = l;
    }
    if (finished) return COMPILE_CLEAN;
    set_last_error(last_error, said.empty() ? UNFINISHED_TEXT : said);
    return COMPILE_FAILED;
}

namespace {

// The session log's line for a compile's result.
void log_compile(const char* file_name, int result, const char* last_error) {
    while (*last_error == ' ') ++last_error;  // the message line under a diagnostic is indented
    if (result == COMPILE_CLEAN)
        session_log_event("compile %s: no errors", file_name);
    else if (result == COMPILE_NOT_STARTED)
        session_log_event("compile %s: kpx did not run: %s", file_name, last_error);
    else if (result == COMPILE_FAILED)
        session_log_event("compile %s: failed: %s", file_name, last_error);
    else
        session_log_event("compile %s: error on line %d: %s", file_name, result, last_error);
}

// compile_source without its log line.
int compile(const char* file_name, char* last_error) {
    int status = run_kpx(file_name);
    if (status == -1) {
        // kpx never ran: nothing was compiled, and the last-error line says what to fix.
        bool created = dos_exists(COMPILE_STATUS_FILE);
        dos_delete(COMPILE_STATUS_FILE);
        error_box(ERROR_BOX_COMPILER);
        set_last_error(last_error, created ? NOT_FOUND_TEXT : NO_STATUS_TEXT);
        return COMPILE_NOT_STARTED;
    }
    std::string output;
    bool read = read_status_file(&output);
    dos_delete(COMPILE_STATUS_FILE);
    if (!read) {
        set_last_error(last_error, UNREADABLE_TEXT);
        return COMPILE_FAILED;
    }
    return compile_scan(output, last_error);
}

}  // namespace

int compile_source(const char* file_name, char* last_error) {
    int result = compile(file_name, last_error);
    log_compile(file_name, result, last_error);
    return result;
}

void compile_report(int result, const char* file_name) {
    const ColourMap& c = cm();
    cursor_visible(false);
    if (result == COMPILE_CLEAN)
        result_window(c.yellow, c.blue, {{5, "No Errors", true}, {6, "Detected", true}, {}});
    else
        result_window(c.yellow, c.red,
                      {{3, "ERRORS", false}, {4, "Detected in:", false}, {7, file_name, true}});
}
