// KAVIM: the programming workstation for the KT-5A troubleshooter. Starts the PC stand-in on
// the terminal and runs the shell, which ends the process itself (exit status 1).
#include <cstdlib>

#include "pc/machine.h"
#include "shell/session_log.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    if (int status = kavim_options(argc, argv, stdout); status >= 0)
        return status;               // --help, --version: before the terminal is touched
    if (!session_log_start(argc, argv, std::getenv(SESSION_LOG_ENV), stderr))
        return 2;                    // --log FILE (or KAVIM_LOG) that cannot be opened
    MachineConfig machine;           // the product parts: this terminal, its keys, real time
    if (pc_start(machine) != 0)
        return 2;
    kavim_run();
}
