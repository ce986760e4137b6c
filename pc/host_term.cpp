// Terminal test of the standard streams for command-line tools.
#include "pc/host_term.h"

#include <unistd.h>

bool host_stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }
