// Whether a standard stream of the program is a terminal: command-line tools (kxfer) show live
// progress only where a person watches, never into a pipe or a log file.
#pragma once

bool host_stderr_is_terminal();  // standard error is a tty
