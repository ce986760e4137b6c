// The few DOS and PC services the shell uses beyond the window library and the port, named as
// the shell uses them: clearing the screen, console text, the end of the process.
#pragma once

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
