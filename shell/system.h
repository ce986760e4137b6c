// The few DOS and PC services the shell uses beyond the window library and the port, named as
// the shell uses them: clearing the screen, console text, the end of the process.
#pragma once
#include <cstdint>

// Clears display page 0 to spaces in light grey on black and puts the cursor at (0, 0), as
// the C library's clrscr did.
void clear_screen();
// Writes text to the console (DOS standard output).
void console_write(const char* text);
// Puts the hardware cursor, where console text goes next, at (column, row) of page 0.
void console_goto(int column, int row);
// Ends the process with status; the machine puts the terminal back as it found it.
[[noreturn]] void program_exit(int status);
// The same, leaving text (console output) on the terminal after it is put back.
[[noreturn]] void program_exit_with_message(int status, const char* text);
// DOS console-input status: true when a key waits; the key is left waiting.
bool console_key_waiting();
// The BIOS printer service on LPT1: prints one byte, returns the printer status byte.
int printer_putc(int byte);
// The BIOS tick count (INT 1Ah function 00h, about 18.2 a second); a polling loop over it naps.
uint32_t tick_count();
