// KAVIM: the programming workstation for the KT-5A troubleshooter. Starts the PC stand-in on
// the terminal and runs the shell, which ends the process itself (exit status 1).
#include "pc/machine.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    if (int status = kavim_options(argc, argv, stdout); status >= 0)
        return status;               // --help, --version: before the terminal is touched
    MachineConfig machine;           // the product parts: this terminal, its keys, real time
    if (pc_start(machine) != 0)
        return 2;
    kavim_run();
}
