// KAVIM's menu shell: start-up, the main menu, the serial settings and TOV.CFG, the message
// and error windows, and the terminal mode.
//
// How this works: kavim_run prepares the screen, shows the welcome window, gets the settings
// (from TOV.CFG or from the five setup dialogs), opens the serial port with the shell's own
// buffers and then runs main_menu for the rest of the program's life. Every dialog is a Window
// of the window library that is created, filled, framed, written, shown at level 1 over what
// is there, read one key from, hidden and destroyed again; colours come from the colour map
// by name. The program ends only in shutdown (exit status 1) or through error_box code 2
// (the fatal "Insuficient Memory." exit, also status 1).
//
// The shell owns one PortSettings, one ComPort and the two ring buffers (2048 bytes receive,
// 1024 transmit) for the whole run; the comm library only keeps pointers to them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "comm/comm.h"
#include "windows/windows.h"

// The serial settings; also the exact layout of TOV.CFG (12 bytes, little-endian, in this
// order, nothing before or after). The instrument's users keep these files between runs.
struct PortSettings {
    uint16_t base;       // UART I/O base: 0x3F8 COM1, 0x2F8 COM2 (not validated when read)
    int32_t baud;        // bits per second: 1200, 2400, 4800 or 9600
    int16_t data_bits;   // 7 or 8
    int16_t parity;      // 0 none, 1 odd, 3 even (the UART's LCR parity field shifted down by 3)
    int16_t stop_bits;   // 1 or 2
    bool operator==(const PortSettings&) const = default;
};

constexpr uint16_t COM1_PORT_BASE = 0x3F8;   // I/O base of COM1
constexpr uint16_t COM2_PORT_BASE = 0x2F8;   // I/O base of COM2
constexpr int16_t PARITY_NONE = 0;           // parity codes as the UART's line control holds them
constexpr int16_t PARITY_ODD = 1;
constexpr int16_t PARITY_EVEN = 3;
constexpr uint16_t KEY_SPACEBAR = 0x3920;    // the shell's abort key for transfers
constexpr char KEY_ESC_CHAR = 0x1B;          // character code of Esc
constexpr int RX_BUFFER_SIZE = 2048;         // bytes of the receive ring
constexpr int TX_BUFFER_SIZE = 1024;         // bytes of the transmit ring (port_open's default)
constexpr int CONFIG_FILE_SIZE = 12;         // bytes of TOV.CFG
extern const char* const CONFIG_FILE;        // "TOV.CFG", in the current directory

// The shell's state for the whole run.
struct Shell {
    PortSettings settings;        // the only copy of the serial settings
    ComPort port;                 // the serial port; is_open tells whether it holds a slot
    bool port_opened;             // true from a successful port_open until it is closed
    std::string port_error;       // why the last port_open failed (device, what to do), or ""
    Window* menu;                 // the main-menu window, alive from main_menu on
    char port_char;               // status-line port character of the last pass ('1', '2')
    char parity_char;             // status-line parity character of the last pass ('N', 'O', 'E')
};
extern Shell shell;

// Start-up steps 1 to 13, then the main menu; never returns.
[[noreturn]] void kavim_run();

// --help or --version among the arguments: prints the text to out and returns the exit status
// (0, or 1 when out cannot be written); --help wins over --version. Otherwise returns -1 and
// KAVIM starts as usual (other arguments are ignored). Touches neither terminal nor files.
int kavim_options(int argc, const char* const* argv, std::FILE* out);

// The DOS critical-error answer: always "ignore" (0), shows nothing, so the failing call
// comes back to its caller with an error instead of a prompt over the windows.
int critical_error_handler(int doserr, const char* name);

// Opens the serial port from shell.settings with the shell's buffers and the SPACEBAR as abort
// key (start-up steps 10 to 12 and the reconfigure form): error_box 4 when it cannot be opened.
void open_shell_port();
// Closes and releases the port if it is open, frees its UartRegs and clears the ComPort.
void close_shell_port();

// Creates the 80 x 25 main-menu window and writes its items (steps 1 and 2 of main_menu).
void main_menu_open();
// One pass of the menu loop: status line, titles and double frame, one key, single frame,
// dispatch. Returns the character that was dispatched.
int main_menu_pass();
// The menu loop; never returns.
[[noreturn]] void main_menu();
// Formats the status line for the current settings into buf (at least 48 bytes), updating the
// remembered port and parity characters as the menu pass does.
void format_status_line(char* buf, int size);

// "Are You Sure? (y/n)": returns on n/N, ends the program on y/Y.
void confirm_exit();
// Gives the terminal to the command processor (COMSPEC) and takes it back; the next menu
// pass repaints everything.
void dos_shell();
// The invalid-key beep: 2500 Hz for 200 ms.
void error_beep();
// port_close, cursor on, clear screen, video_restore, exit status 1. When the port could not
// be opened, why (the device and what to do) is left on the terminal.
[[noreturn]] void shutdown();

// The numbered error windows; code 2 is the fatal memory exit and never returns; codes
// without a window (0, 7, 8, 9 and any other) return at once and show nothing.
void error_box(int code);
// "No Files Found"; returns after a key.
void no_files_box();
// "Not available in this version." for the menu items whose operations this version lacks;
// title is the operation's name, shown on the top frame line; returns after a key.
void unavailable_box(const char* title);

// Reads TOV.CFG: 1 when all five fields were read, 0 otherwise (silently when the file cannot
// be opened; after error_box 1 when it is short).
int load_settings();
// The five cascading setup dialogs, then TOV.CFG written (error_box 3 when it cannot be);
// reconfigure != 0 closes the port first and re-opens it afterwards.
void setup_menus(int reconfigure);
// Writes the settings to TOV.CFG whole or not at all: 0 on success, -1 when the file cannot
// be created or written (an existing TOV.CFG is then left as it was).
int save_settings(const PortSettings& s);

// Main-menu item 8: shows what arrives on the port until Esc; never sends a byte.
void terminal_mode();
