// KAVIM's command line, read before the PC stand-in takes the terminal, so --help, --version
// and --list-devices work from scripts, pipes and package checks. One table holds every option:
// its name, the name of its value (if it takes one), its line of --help and what it sets.
// --log FILE is opened by the session log (session_log_start), which reads the same argument.
// Arguments that are not options of the table are ignored, as they always were.
#include <cstring>
#include <string>

#include "host/process.h"
#include "host/serial_devices.h"
#include "shell/shell.h"

namespace {

struct OptionDef {
    const char* name;   // "--com1"
    const char* value;  // the value's name in --help ("DEVICE"), or nullptr: a flag
    const char* help;   // its line in --help
    void (*set)(KavimOptions& o, const char* value);
};

const OptionDef option_table[] = {
    {"--com1", "DEVICE", "COM1's device for this run (as KAVIM_COM1)",
     [](KavimOptions& o, const char* v) { o.com1 = v; }},
    {"--com2", "DEVICE", "COM2's device for this run (as KAVIM_COM2)",
     [](KavimOptions& o, const char* v) { o.com2 = v; }},
    {"--log", "FILE", "append a time-stamped log of the session to FILE",
     [](KavimOptions&, const char*) {}},  // opened by session_log_start
    {"--list-devices", nullptr, "list the serial devices of this machine and exit",
     [](KavimOptions& o, const char*) { o.list_devices = true; }},
    {"--help", nullptr, "show this text and exit",
     [](KavimOptions& o, const char*) { o.help = true; }},
    {"--version", nullptr, "show the version and exit",
     [](KavimOptions& o, const char*) { o.version = true; }},
};

constexpr int OPTION_COLUMN = 24;  // where the help of an option starts
constexpr int USAGE_ERROR = 2;     // exit status of a bad command line

constexpr const char* HELP_HEAD =
    "Usage: kavim [--com1 DEVICE] [--com2 DEVICE] [--log FILE]\n"
    "       kavim --list-devices | --help | --version\n"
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
    "Options:\n";

constexpr const char* HELP_TAIL =
    "\n"
    "Environment:\n"
    "  KAVIM_COM1   device of COM1 (default /dev/ttyS0)\n"
    "  KAVIM_COM2   device of COM2 (default /dev/ttyS1)\n"
    "  KAVIM_LPT1   the printer: a device or file, or |command (default |lp)\n"
    "  KAVIM_LOG    the session log when --log is not given; follow it with tail -f\n"
    "  COMSPEC      command processor of the DOS shell item (default /bin/sh)\n"
    "\n"
    "See kavim(1) for the menu, the keys and the files.\n";

std::string help_text() {
    std::string text = HELP_HEAD;
    for (const OptionDef& d : option_table) {
        std::string left = std::string("  ") + d.name + (d.value ? std::string(" ") + d.value : "");
        left.append(left.size() < OPTION_COLUMN ? OPTION_COLUMN - left.size() : 1, ' ');
        text += left + d.help + "\n";
    }
    return text + HELP_TAIL;
}

const OptionDef* find_option(const std::string& name) {
    for (const OptionDef& d : option_table)
        if (name == d.name) return &d;
    return nullptr;
}

}  // namespace

int kavim_options(int argc, const char* const* argv, std::FILE* out, KavimOptions* chosen) {
    KavimOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        const OptionDef* d = find_option(arg.substr(0, eq));
        if (!d) continue;  // not ours: ignored
        if (!d->value) {
            if (eq == std::string::npos) d->set(o, nullptr);
            continue;
        }
        const char* value = nullptr;
        if (eq != std::string::npos)
            value = argv[i] + eq + 1;
        else if (i + 1 < argc)
            value = argv[++i];
        if (!value || !*value) {
            std::fprintf(stderr, "kavim: %s needs a value: %s %s (try kavim --help)\n", d->name,
                         d->name, d->value);
            return USAGE_ERROR;
        }
        d->set(o, value);
    }
    if (chosen) *chosen = o;
    if (o.help)
        std::fputs(help_text().c_str(), out);
    else if (o.version)
        std::fprintf(out, "kavim %s\n", KAVIM_VERSION);
    else if (o.list_devices)
        std::fputs(serial_devices_report(serial_devices_find()).c_str(), out);
    else
        return -1;
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

void kavim_use_options(const KavimOptions& o) {
    // The same variables the machine reads for its ports, so an option and the variable act
    // alike everywhere (the reason shown for a port that cannot be opened names the variable).
    if (!o.com1.empty()) process_setenv("KAVIM_COM1", o.com1);
    if (!o.com2.empty()) process_setenv("KAVIM_COM2", o.com2);
}
