// The machine: start-up and shut-down of the PC stand-in, choosing its parts (ARCHITECTURE.md):
// the product parts (the terminal through ncursesw, keys decoded from the terminal, the host
// clock, LPT1 from KAVIM_LPT1) or the test parts (a headless screen whose cells a test reads, a
// scripted key queue, a manual clock, a printer byte sink).
//
// How this works: pc_start sets up video memory and the BIOS data area, attaches the port
// devices (video, speaker) and, for the terminal, puts it in raw() and nonl() mode in a UTF-8
// locale (C.UTF-8 when the user's is not UTF-8). The screen is presented when the program waits
// for a key (INT 16h/00h, or an idle poll) and at most every ~16 ms while output flows, never
// once per cell. The terminal is restored on every way out: pc_stop, exit(), SIGTERM, SIGHUP and
// the crash signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE); SIGINT is ignored, and Ctrl-C arrives as
// a key (2E03h) standing in for Ctrl-Break. A resize repaints; a terminal smaller than 80 x 25
// shows a message until it is big enough. The 80 x 25 screen stands at its top left.
//
// Test helpers (headless machine):
//   pc_start(pc_test_config())     - headless screen, empty key script, manual clock at 0 that
//                                    advances 1 ms per idle sleep, printer sink discarding.
//   pc_push_key(0x1C0D)            - queues one BIOS key code; pc_push_keys({...}) several;
//   pc_push_text("abc")            - the keys for ASCII text; pc_push_bytes("\x1b[A") decodes
//                                    terminal bytes as the product would.
//   pc_cell(col, row)              - ScreenCell {ch, attr} of the visible page.
//   pc_row_text(row)               - the 80 characters of a row as text (CP437 bytes).
//   pc_advance_ms(ms)              - moves the manual clock.
//   A program that waits for a key when the script is used up calls config.on_keys_exhausted;
//   without one, the wait throws KeysExhausted (so a test never hangs).
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

struct MachineConfig {
    bool headless = false;      // true: test parts; false: the terminal
    bool monochrome = false;    // headless only: a mode 7 machine (terminal: from colours)
    bool manual_clock = false;  // clock moves only by pc_advance_ms and idle sleeps
    std::function<bool()> on_keys_exhausted;  // headless: called when a read waits for a key and
        // none is queued; return true to keep waiting (another
        // thread pushes), false to throw KeysExhausted
    std::string terminal_type;  // terminal only: TERM to use ("" = from the environment)
    int terminal_in = 0;        // terminal only: input descriptor
    int terminal_out = 1;       // terminal only: output descriptor
};

struct KeysExhausted : std::runtime_error {
    KeysExhausted()
        : std::runtime_error("the key script is used up while the program waits for a key") {}
};

struct ScreenCell {
    uint8_t ch;    // code page 437 character
    uint8_t attr;  // attribute: foreground bits 0-3, background 4-6, bit 7 blink/bright
};

// Starts the machine; returns 0, or -1 when the terminal cannot be set up (message on stderr).
int pc_start(const MachineConfig& config);
// Stops it: terminal restored to how it was, printer closed. Safe to call twice.
void pc_stop();
bool pc_running();
MachineConfig pc_test_config();

// Present the screen now if anything changed (the BIOS services call this; a program that
// writes the screen and then computes for long may call it too).
void pc_present();
// Service point of the polled BIOS calls: reads terminal input, handles a resize, presents if
// due (waiting = the program waits for input, present at once).
void pc_service(bool waiting);

// Runs argv[0] (found on PATH or as a path) with argv as its arguments and no shell, standard
// output and standard error into stdout_path (created or truncated), standard input from
// /dev/null; waits. Returns its exit status, or -1 when it could not be started or the file not
// created. The screen is presented first and otherwise untouched.
int pc_run_command(const std::vector<std::string>& argv, const std::string& stdout_path);
// Hands the terminal to the command processor: COMSPEC, or /bin/sh when unset, run
// interactively in the terminal's normal mode after the console text written so far; takes the
// terminal back and repaints. Returns its exit status, or -1 when it could not be started.
int pc_run_shell();
// Console output (DOS standard output): written as teletype into the screen and kept for the
// terminal's normal mode so the DOS-shell message shows above the command processor.
void con_write(const char* text);
// The screen was cleared: console text written before is no longer on it, so the command
// processor's screen does not show it either.
void con_forget();
// Directory of the running program (to find a program installed beside it), ending in '/'.
std::string pc_program_dir();

// Test helpers (see the header comment).
void pc_push_key(uint16_t code);
void pc_push_keys(std::initializer_list<uint16_t> codes);
void pc_push_text(const std::string& text);
void pc_push_bytes(const std::string& bytes);
ScreenCell pc_cell(int col, int row);
std::string pc_row_text(int row);
void pc_advance_ms(uint64_t ms);
