// Terminal test of the standard streams for command-line tools.
#include "host/host_term.h"

#include <unistd.h>

bool host_stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

bool host_stdio_is_terminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }
