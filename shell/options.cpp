// KAVIM's command line: --help and --version, answered before the PC stand-in takes the
// terminal, so they work from scripts, pipes and package checks. --log FILE is read by the
// session log (session_log_start); KAVIM ignores any other argument, as it always has.
#include <cstring>

#include "shell/shell.h"

namespace {

constexpr const char* HELP_TEXT =
    "Usage: kavim [--help | --version]\n"
    "       kavim [--log FILE]\n"
    "\n"
    "KAVIM is the programming workstation for the Vendal KT-5A troubleshooter: a\n"
    "full-screen menu shell that sends compiled test programs (.H) to the\n"
    "instrument, receives programs and source text from it, edits and compiles\n"
    "sources (.S) with kpx, prints and deletes files, sets the serial line and\n"
    "shows what the instrument sends.\n"
    "\n"
    "It works on the files of the current directory and keeps its serial settings\n"
    "there in TOV.CFG. It needs a terminal of at least 80 x 25. Other arguments are\n"
    "ignored.\n"
    "\n"
    "Options:\n"
    "  --log FILE   append a time-stamped log of the session to FILE: what terminal\n"
    "               mode shows, byte for byte, and each send, receive and compile\n"
    "               (follow it with tail -f FILE)\n"
    "  --help       show this text and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Environment:\n"
    "  KAVIM_COM1   device of COM1 (default /dev/ttyS0)\n"
    "  KAVIM_COM2   device of COM2 (default /dev/ttyS1)\n"
    "  KAVIM_LPT1   the printer: a device or file, or |command (default |lp)\n"
    "  KAVIM_LOG    the session log, when --log is not given\n"
    "  COMSPEC      command processor of the DOS shell item (default /bin/sh)\n"
    "\n"
    "See kavim(1) for the menu, the keys and the files.\n";

}  // namespace

int kavim_options(int argc, const char* const* argv, std::FILE* out) {
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        help = help || std::strcmp(argv[i], "--help") == 0;
        version = version || std::strcmp(argv[i], "--version") == 0;
    }
    if (help)
        std::fputs(HELP_TEXT, out);
    else if (version)
        std::fprintf(out, "kavim %s\n", KAVIM_VERSION);
    else
        return -1;
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}
