// Whether a standard stream of the program is a terminal: command-line tools (kxfer) show live
// progress only where a person watches, never into a pipe or a log file; a full-screen program
// (kavim) starts only on a terminal.
#pragma once

bool host_stderr_is_terminal();  // standard error is a tty
bool host_stdio_is_terminal();   // standard input and standard output are both ttys
