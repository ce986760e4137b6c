// KAVIM's menu shell: start-up, the main menu, the serial settings and TOV.CFG, the message
// and error windows, the file chooser, the file operations (send, receive, print, delete) and
// the terminal mode.
//
// How this works: kavim_run prepares the screen, shows the welcome window, gets the settings
// (from TOV.CFG or from the five setup dialogs), opens the serial port with the shell's own
// buffers and then runs main_menu for the rest of the program's life. Every dialog is a Window
// of the window library that is created, filled, framed, written, shown at level 1 over what
// is there, read one key from, hidden and destroyed again; colours come from the colour map
// by name. The program ends only in shutdown (exit status 1) or through ERROR_BOX_NO_MEMORY
// (the fatal "Insuficient Memory." exit, also status 1).
//
// The shell owns one PortSettings, one ComPort and the two ring buffers (2048 bytes receive,
// 1024 transmit) for the whole run; the comm library only keeps pointers to them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "comm/comm.h"
#include "windows/menu.h"
#include "windows/windows.h"

// The serial settings; also the exact layout of TOV.CFG (12 bytes, little-endian, in this
// order, nothing before or after). The instrument's users keep these files between runs.
struct PortSettings {
    uint16_t base;      // UART I/O base: 0x3F8 COM1, 0x2F8 COM2 (not validated when read)
    int32_t baud;       // bits per second: 1200, 2400, 4800 or 9600
    int16_t data_bits;  // 7 or 8
    int16_t parity;     // 0 none, 1 odd, 3 even (the UART's LCR parity field shifted down by 3)
    int16_t stop_bits;  // 1 or 2
    bool operator==(const PortSettings&) const = default;
};

constexpr uint16_t COM1_PORT_BASE = 0x3F8;  // I/O base of COM1
constexpr uint16_t COM2_PORT_BASE = 0x2F8;  // I/O base of COM2
constexpr int16_t PARITY_NONE = 0;          // parity codes as the UART's line control holds them
constexpr int16_t PARITY_ODD = 1;
constexpr int16_t PARITY_EVEN = 3;
constexpr uint16_t KEY_SPACEBAR = 0x3920;  // the shell's abort key for transfers
constexpr char KEY_ESC_CHAR = 0x1B;        // character code of Esc
constexpr int RX_BUFFER_SIZE = 2048;       // bytes of the receive ring
constexpr int TX_BUFFER_SIZE = 1024;       // bytes of the transmit ring (port_open's default)
constexpr int CONFIG_FILE_SIZE = 12;       // bytes of TOV.CFG
extern const char* const CONFIG_FILE;      // "TOV.CFG", in the current directory

// The shell's state for the whole run.
struct Shell {
    PortSettings settings;   // the only copy of the serial settings
    ComPort port;            // the serial port; is_open tells whether it holds a slot
    bool port_opened;        // true from a successful port_open until it is closed
    std::string port_error;  // why the last port_open failed (device, what to do), or ""
    Window* menu;            // the main-menu window, alive from main_menu on
    char port_char;          // status-line port character of the last pass ('1', '2')
    char parity_char;        // status-line parity character of the last pass ('N', 'O', 'E')
};
extern Shell shell;

// Prepares the screen (video set-up, bright backgrounds, cursor hidden, the screen captured as
// the background), shows the welcome window, reads TOV.CFG or asks for the settings, opens the
// port, then runs the main menu; never returns.
[[noreturn]] void kavim_run();

// What the command line asks of one run.
struct KavimOptions {
    bool help = false;          // --help
    bool version = false;       // --version
    bool list_devices = false;  // --list-devices
    std::string com1;           // --com1 DEVICE: COM1's device for this run ("" = KAVIM_COM1)
    std::string com2;           // --com2 DEVICE: the same for COM2
};

// Reads the options of the command line into *chosen (when given). --help, --version or
// --list-devices (in that order of precedence) print their text to out and return the exit
// status (0, or 1 when out cannot be written); an option without its value prints why on
// standard error and returns 2. Otherwise returns -1 and KAVIM starts (arguments that are no
// option are ignored). Touches neither terminal nor files.
int kavim_options(int argc, const char* const* argv, std::FILE* out,
                  KavimOptions* chosen = nullptr);
// Puts the options' devices in place for this run, as KAVIM_COM1 and KAVIM_COM2 would.
void kavim_use_options(const KavimOptions& options);

// The DOS critical-error answer: always "ignore" (0), shows nothing, so the failing call
// comes back to its caller with an error instead of a prompt over the windows.
int critical_error_handler(int doserr, const char* name);

// Opens the serial port from shell.settings with the shell's buffers and the SPACEBAR as abort
// key (at start-up and after the settings are changed): ERROR_BOX_PORT when it cannot be
// opened.
void open_shell_port();
// Closes and releases the port if it is open, frees its UartRegs and clears the ComPort.
void close_shell_port();

// Creates the 80 x 25 main-menu window and writes its items (main_menu's first act).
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

// The codes of error_box, each the window it shows.
constexpr int ERROR_BOX_CONFIG_READ = 1;   // "Error reading configuration file." (TOV.CFG short)
constexpr int ERROR_BOX_NO_MEMORY = 2;     // "Insuficient Memory.": no window, the program ends
constexpr int ERROR_BOX_CONFIG_WRITE = 3;  // "Error Writing Configuration File to Disk"
constexpr int ERROR_BOX_PORT = 4;          // "Error initializing COM Port.", the reason below
constexpr int ERROR_BOX_TRANSFER = 5;      // "File Transfer Incomplete."
constexpr int ERROR_BOX_COMPILER = 6;      // "Error executing KPX.EXE."
constexpr int ERROR_BOX_PRINTER = 10;      // "Printer Malfunction."

// The numbered error windows; ERROR_BOX_NO_MEMORY is the fatal memory exit and never returns;
// codes without a window (0, 7, 8, 9 and any other) return at once and show nothing.
void error_box(int code);
// Shows why the serial port could not be opened (shell.port_error: the device, the reason, the
// serial devices there are) on the bottom rows of the screen, in strip, which the caller keeps
// while the reason is to be seen; nothing when the port has no error.
struct Dialog;
void show_port_reason(Dialog& strip);
// A receive's window when there is no port to receive from: "COM Port not open." on row of
// window and the reason below (show_port_reason, in strip), before the receive waits.
void show_port_not_open(Dialog& window, int row, Dialog& strip);
// "No Files Found"; returns after a key.
void no_files_box();
// "Not available in this version." for the menu items whose operations this version lacks;
// title is the operation's name, shown on the top frame line; returns after a key.
void unavailable_box(const char* title);

// Reads TOV.CFG: 1 when all five fields were read, 0 otherwise (silently when the file cannot
// be opened; after ERROR_BOX_CONFIG_READ when it is short).
int load_settings();
// The five cascading setup dialogs, then TOV.CFG written (ERROR_BOX_CONFIG_WRITE when it cannot
// be); reconfigure != 0 closes the port first and re-opens it afterwards.
void setup_menus(int reconfigure);
// Writes the settings to TOV.CFG whole or not at all: 0 on success, -1 when the file cannot
// be created or written (an existing TOV.CFG is then left as it was).
int save_settings(const PortSettings& s);

// Main-menu item 8: shows what arrives on the port until Esc; never sends a byte.
void terminal_mode();

// Main-menu items 1, 2, 3, 5 and 6: send a hex file, receive a hex or a source file, print a
// source file on LPT1, delete a file. Each returns when it is done or was not started.
void send_hex_file();
void receive_hex_file();
void receive_source_file();
void print_source_file();
void delete_file();

// --- Picking a file: the name table, the pick list and the file-name entry -------------------
// The operations that start by picking a file count the matching ordinary files of the current
// directory, load their names into a NameTable, sort them and let the user choose one in a
// framed pick list (windows/menu.h) 35 cells wide (at most 18 names visible, the rest reached by
// scrolling). The usual pattern is pick_file; its pieces are public for callers that need them
// apart.

constexpr int NAME_SIZE = 13;           // bytes of a name table string: an 8.3 name and its NUL
constexpr int PICK_LIST_WIDTH = 35;     // cells
constexpr int PICK_LIST_MAX_ROWS = 18;  // names visible at once; more scroll

// The shell's pick list (colours, frame, keys); choose_file sets its title and entries.
extern MenuDef file_menu;

// Number of ordinary files of the current directory matching the DOS pattern ("*.H").
int count_files(const char* pattern);
// entries pointers to zeroed strings of string_size bytes each; null when any allocation fails
// (what was allocated is freed).
char** name_table_alloc(int string_size, int entries);
// Frees a table of name_table_alloc (null is ignored).
void name_table_free(char** table, int entries);
// Stores the names matching pattern (at most entries - 1, the last entry stays empty), sorted;
// returns how many. With no match: no_files_box, entry 0 empty, 0.
int list_files(const char* pattern, char** table, int entries);
// Exchange sort of table[first .. first + count - 1], ascending by byte value with a-z taken
// as A-Z ("A.H" < "A1.H" < "B.H"); the strings' contents are exchanged.
void sort_names(int first, int count, char** table);
// The pick list of count names under title, centred on top: the chosen index, or -1 for no
// choice (a cancel key or any other key). Window or pane memory failing is ERROR_BOX_NO_MEMORY.
int choose_file(const char* title, char** table, int count);
// The whole pattern: count, table, list, choose, free. 1 and the chosen name in name (at least
// NAME_SIZE bytes), or 0: no matching files ("No Files Found" shown) or no choice.
int pick_file(const char* pattern, const char* title, char* name);

// The file-name dialog ("File Name :" and 8 characters, shown in upper case, case kept):
// copies what was typed, spaces removed, into buffer (at least 9 bytes; it may end up empty).
// Returns -1 when the edit ended with Esc, 1 when it ended with Enter.
int file_name_dialog(char* buffer, const char* title);
// The same as 1 when a name was entered, 0 when cancelled or left empty.
int enter_file_name(char* buffer, const char* title);
// True when name is a plain 8.3 name of the current directory: no directory part, no "..",
// no wildcard or other character DOS refuses in a name.
bool plain_file_name(const char* name);
// ---- The compile driver and the Edit/Compile operation ----
// F10 in the editor saves the file and comes back here: kpx runs on it (kpx beside kavim,
// else on PATH, the file name its one argument, no shell involved) with its console output in
// COMPILE.STS, which is scanned and deleted; a result window follows and the editor opens
// again at the first error's line, with "Last error : ..." on screen row 22 under it.

constexpr int LAST_ERROR_SIZE = 128;           // bytes of the last-error text, NUL included
extern const char* const COMPILE_STATUS_FILE;  // "COMPILE.STS", in the current directory

// Compiles file_name. Returns -1 when kpx could not be started (after ERROR_BOX_COMPILER; the
// last-error text then says why), 0 when kpx finished and reported nothing, 1 for a failure
// without a source line (a file it cannot open, a program left unfinished, a run that stopped
// early), or the source line of the first diagnostic. last_error (LAST_ERROR_SIZE bytes) is
// set for every result but 0. COMPILE.STS is gone afterwards in every case.
int compile_source(const char* file_name, char* last_error);
// The scans of compile_source on kpx's console output (the text of COMPILE.STS).
int compile_scan(const std::string& output, char* last_error);
// "No Errors Detected" (result 0) or "ERRORS Detected in:" file_name (any other result), with
// the cursor hidden; returns after a key.
void compile_report(int result, const char* file_name);
// Main-menu item 4: a "*.S" file chosen, or a typed name (".S" added), edited; each Save File
// and Compile compiles it and edits it again at the first error. The menu window is hidden
// while the editor runs and shown again when the user quits it; returns 0.
int edit_compile(Window* menu);
// The editor edit_compile calls: edit_file unless a test puts its own in (null: edit_file).
struct EditRequest;
using EditorDoor = int16_t (*)(EditRequest* request);
void edit_compile_set_editor(EditorDoor door);
