// KAVIM: the programming workstation for the KT-5A troubleshooter. Reads its options, makes
// sure it has a terminal, starts the PC stand-in on it and runs the shell, which ends the
// process itself (exit status 1).
#include <cstdio>
#include <cstdlib>

#include "host/host_term.h"
#include "pc/machine.h"
#include "shell/session_log.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    KavimOptions options;
    if (int status = kavim_options(argc, argv, stdout, &options); status >= 0)
        return status;                // --help, --version, --list-devices, a bad option
    if (!host_stdio_is_terminal()) {  // before anything is written that a file would keep
        std::fputs("kavim: needs a terminal (standard input and output), like any full-screen "
                   "program\n",
                   stderr);
        return 2;
    }
    if (!session_log_start(argc, argv, std::getenv(SESSION_LOG_ENV), stderr))
        return 2;  // --log FILE (or KAVIM_LOG) that cannot be opened
    kavim_use_options(options);
    MachineConfig machine;  // the product parts: this terminal, its keys, real time
    if (pc_start(machine) != 0) return 2;
    kavim_run();
}
