// KPX diagnostics: the one routine every message of the compiler goes through, its table of 46
// texts, and the error flag that makes the run delete its hex file.
// The console layout is read back by KAVIM from COMPILE.STS: it keys on "line", ':' and the
// "     >>" line that follows, so every blank and newline here is part of that interface.
// With --diagnostics=gnu each message is written once more, on standard error, in the one-line
// form that vim's quickfix, Emacs compile-mode and CI problem matchers read; the console text
// stays exactly as it is.
#include "compiler/kpx.h"

bool g_error_flag = false;
int g_exit_status = EXIT_CLEAN;

namespace {

// Texts by code; the empty ones are not used by any caller.
const char* const k_messages[MESSAGE_COUNT] = {
    "\" expected in INCLUDE stmt",                              // 0
    "Duplicate program",                                        // 1
    "Illegal program name",                                     // 2
    "Illegal program order",                                    // 3
    "Includes nested too deeply",                               // 4
    "Undefined symbolic name ",                                 // 5
    "Error in hex line",                                        // 6
    "Address range error",                                      // 7
    "Attempt to redefine symbolic name ",                       // 8
    "Binary number expected",                                   // 9
    "Cannot define REG0-7 as global registers",                 // 10
    "Checksum error, should be ",                               // 11
    "Duplicate label",                                          // 12
    "Invalid forcing line",                                     // 13
    "Illegal bitnumber",                                        // 14
    "",                                                         // 15
    "Illegal signature",                                        // 16
    "Illegal address",                                          // 17
    "Illegal bitmask",                                          // 18
    "Illegal label number",                                     // 19
    "",                                                         // 20
    "Illegal program number",                                   // 21
    "Illegal register number",                                  // 22
    "",                                                         // 23
    "",                                                         // 24
    "Illegal value",                                            // 25
    "",                                                         // 26
    "Input line too long",                                      // 27
    "",                                                         // 28
    "Too many labels",                                          // 29
    "Missing checksum, should be ",                             // 30
    "Syntax error",                                             // 31
    "Mixed symbolic label names with hex label numbers",        // 32
    "",                                                         // 33
    "Warning:  illegal character",                              // 34
    "Warning:  invalid separator character",                    // 35
    "Warning:  string too long, discarding: ",                  // 36
    "Warning:  program not found",                              // 37
    "Warning:  incorrect byte count",                           // 38
    "Invalid forcing line",                                     // 39
    "Missing label ",                                           // 40
    "Cannot open file ",                                        // 41
    "Illegal option ",                                          // 42
    "USAGE:  kpx [-isda] [-h hexfile] [-l [lisfile]] srcfile",  // 43
    "Too many symbolic names",                                  // 44
    "YACC stack overflow",                                      // 45
};

constexpr int FIRST_WARNING = 34;  // codes 34..38 are warnings
constexpr int LAST_WARNING = 38;
constexpr int FIRST_LINELESS = 38;                         // codes from 38 on print no line prefix
constexpr std::string_view WARNING_PREFIX = "Warning:  ";  // how the warning texts begin
constexpr const char* PROGRAM_NAME = "kpx";  // names the run when no source line is current

bool is_warning(int code) { return code >= FIRST_WARNING && code <= LAST_WARNING; }

// The errors that end a run before anything is compiled: the command line is wrong, or a file
// cannot be opened (source, include, hex or listing file).
bool is_usage_or_file(int code) {
    return code == ERR_CANNOT_OPEN || code == ERR_ILLEGAL_OPTION || code == ERR_USAGE;
}

}  // namespace

void raise_exit_status(int status) {
    if (status > g_exit_status) g_exit_status = status;
}

void gnu_diagnostic(bool error, std::string_view message, bool at_line) {
    if (!g_options.gnu_diagnostics) return;
    // What the console said comes first where both go to one terminal.
    std::fflush(g_console);
    std::string text;
    if (!at_line || g_lex.line_file.empty()) {
        text = PROGRAM_NAME;
    } else {
        // The name the file has on this system (a DOS name like LIB\REGS.INC is lib/regs.inc),
        // so that an editor can open it.
        text = find_dos_file(g_lex.line_file);
        if (text.empty()) text = g_lex.line_file;
        text += ':';
        text += std::to_string(g_lex.line_in_file);
    }
    text += error ? ": error: " : ": warning: ";
    // One line whatever the message holds: a control character (a NUL or a lone CR of the
    // source) is shown as a blank.
    for (char c : message) text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), g_diagnostics);
    std::fflush(g_diagnostics);
}

const char* error_message(int code) {
    if (code < 0 || code >= MESSAGE_COUNT) return "";
    return k_messages[code];
}

void report_error(int code, std::string_view argument) {
    if (!is_warning(code)) {
        g_error_flag = true;
        raise_exit_status(is_usage_or_file(code) ? EXIT_USAGE : EXIT_ERRORS);
    }
    const char* message = error_message(code);
    if (code < FIRST_LINELESS) {
        // The line buffer always ends with its newline; an empty one (before the first line) gets one.
        // (written with fwrite: a line may hold NUL bytes, which count as blanks).
        const std::string& line = g_lex.line.empty() ? std::string("\n") : g_lex.line;
        con_printf("\nline %ld:  ", g_lex.line_counter);
        std::fwrite(line.data(), 1, line.size(), g_console);
        con_printf("     >>");
    }
    con_printf("%s%.*s\n", message, static_cast<int>(argument.size()), argument.data());
    if (g_options.gnu_diagnostics) {
        std::string_view text = message;
        if (is_warning(code) && text.substr(0, WARNING_PREFIX.size()) == WARNING_PREFIX)
            text.remove_prefix(WARNING_PREFIX.size());
        gnu_diagnostic(!is_warning(code), std::string(text).append(argument));
    }
    if (code != WARN_BYTE_COUNT && g_listing_file.is_open()) {
        listing_end_open_line();
        std::string text = "     >>";
        text += message;
        text += argument;
        text += '\n';
        g_listing_file.write(text);
    }
}
