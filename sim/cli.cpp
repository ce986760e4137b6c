// The simulator's command line: line options, the mode and its arguments, in any order, as
// "--name value" or "--name=value". Parsing is pure so the tests can table it.
#include "sim/sim.h"

#include <charconv>
#include <cmath>

namespace {

struct ModeName {
    const char* name;  // as typed
    Mode mode;         // what it selects
};
constexpr ModeName MODES[] = {
    {"send-hex", Mode::send_hex},     {"send-source", Mode::send_source},
    {"receive", Mode::receive},       {"text", Mode::text},
    {"interactive", Mode::interactive}, {"check", Mode::check},
    {"help", Mode::help},
};

bool parse_seconds(const std::string& s, double* out) {
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v) || v < 0 || v > 1e6)
        return false;
    *out = v;
    return true;
}

bool parse_count(const std::string& s, long max, long* out) {
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0 || v > max) return false;
    *out = v;
    return true;
}

}  // namespace

bool parse_command_line(const std::vector<std::string>& args, SimOptions* opts, std::string* error) {
    SimOptions o;
    bool have_mode = false;
    bool want_help = false;
    bool want_version = false;
    std::vector<std::string> positional;
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            if (!have_mode) {
                bool found = false;
                for (const ModeName& m : MODES)
                    if (arg == m.name) {
                        o.mode = m.mode;
                        found = true;
                    }
                if (!found) {
                    *error = "unknown mode '" + arg + "' (modes: send-hex, send-source, receive, "
                             "text, interactive, check)";
                    return false;
                }
                have_mode = true;
            } else {
                positional.push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool inline_value = false;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inline_value = true;
        }
        auto take_value = [&](std::string* v) {
            if (inline_value) {
                *v = value;
                return true;
            }
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            *v = args[++i];
            return true;
        };
        auto flag = [&]() {
            if (inline_value) *error = name + " takes no value";
            return !inline_value;
        };
        std::string v;
        long n = 0;
        if (name == "-h" || name == "--help") {
            if (!flag()) return false;
            want_help = true;
        } else if (name == "--version") {
            if (!flag()) return false;
            want_version = true;
        } else if (name == "-v" || name == "--verbose") {
            if (!flag()) return false;
            o.verbose = true;
        } else if (name == "-n" || name == "--no-newline") {
            if (!flag()) return false;
            o.newline = false;
        } else if (name == "--now") {
            if (!flag()) return false;
            o.now = true;
        } else if (name == "--raw") {
            if (!flag()) return false;
            o.raw = true;
        } else if (name == "--device") {
            if (!take_value(&o.device)) return false;
            if (o.device.empty()) {
                *error = "--device needs a path";
                return false;
            }
        } else if (name == "--link") {
            if (!take_value(&o.link)) return false;
            if (o.link.empty()) {
                *error = "--link needs a path";
                return false;
            }
        } else if (name == "--baud") {
            if (!take_value(&v)) return false;
            if (!parse_count(v, 4'000'000, &n) || n < 50) {
                *error = "--baud wants a bit rate from 50 to 4000000, not '" + v + "'";
                return false;
            }
            o.format.baud = static_cast<uint32_t>(n);
        } else if (name == "--format") {
            if (!take_value(&v)) return false;
            if (!line_parse_format(v, &o.format)) {
                *error = "--format wants data bits 5-8, parity N/O/E/M/S and stop bits 1-2, "
                         "as in 8N1 or 7E2, not '" + v + "'";
                return false;
            }
        } else if (name == "--delay" || name == "--pause" || name == "--timeout" ||
                   name == "--every") {
            if (!take_value(&v)) return false;
            double s = 0;
            if (!parse_seconds(v, &s)) {
                *error = name + " wants a number of seconds, not '" + v + "'";
                return false;
            }
            (name == "--delay" ? o.delay_s : name == "--pause" ? o.pause_s
             : name == "--timeout" ? o.timeout_s : o.every_s) = s;
        } else if (name == "--nul-pad" || name == "--count") {
            if (!take_value(&v)) return false;
            if (!parse_count(v, name == "--nul-pad" ? 1000 : 100'000'000, &n)) {
                *error = name + " wants a whole number, not '" + v + "'";
                return false;
            }
            (name == "--nul-pad" ? o.nul_pad : o.count) = static_cast<int>(n);
        } else if (name == "--out") {
            if (!take_value(&o.out)) return false;
        } else if (name == "--file") {
            if (!take_value(&o.file)) return false;
        } else {
            *error = "unknown option '" + arg + "' (see kt5sim --help)";
            return false;
        }
    }
    if (want_help || (!have_mode && !want_version)) {
        o.mode = Mode::help;
        *opts = o;
        return true;
    }
    if (want_version) {
        o.mode = Mode::version;
        *opts = o;
        return true;
    }
    if (!o.device.empty() && !o.link.empty()) {
        *error = "--link makes a name for a new pty; it cannot go with --device";
        return false;
    }
    switch (o.mode) {
    case Mode::send_hex:
    case Mode::send_source:
    case Mode::check:
        if (positional.size() != 1 || !o.file.empty()) {
            *error = "this mode wants exactly one file name";
            return false;
        }
        o.file = positional[0];
        break;
    case Mode::text: {
        std::string joined;
        for (size_t k = 0; k < positional.size(); ++k) joined += (k ? " " : "") + positional[k];
        if (!o.file.empty() && !positional.empty()) {
            *error = "text takes either TEXT or --file, not both";
            return false;
        }
        if (!o.file.empty() && o.every_s > 0) {
            *error = "--every repeats a TEXT; it does not go with --file";
            return false;
        }
        if (o.file.empty() && positional.empty()) joined = "KT-5A STATUS {n}: POD READY";  // as the interactive status
        if (!expand_escapes(joined, &o.text, error)) return false;
        break;
    }
    case Mode::receive:
    case Mode::interactive:
    case Mode::help:
    case Mode::version:
        if (!positional.empty()) {
            *error = "unexpected argument '" + positional[0] + "'";
            return false;
        }
        break;
    }
    if (o.mode != Mode::text && (o.every_s > 0 || o.count > 0)) {
        *error = "--every and --count belong to the text mode";
        return false;
    }
    *opts = o;
    return true;
}

std::string usage_text() {
    return R"(kt5sim - a KT-5A troubleshooter on the far end of KAVIM's serial line

Usage: kt5sim [OPTIONS] MODE [ARGS]

Without --device, kt5sim opens a new pty and prints the path of its far end
(for example /dev/pts/7) as the first line of standard output: point KAVIM_COM1
at it. Progress goes to standard error; results of a receive or check to
standard output.

Modes:
  send-hex FILE      send a hex file as the KT-5A's AUX I/F WRITE output
                     (KAVIM: Receive Hex File)
  send-source FILE   send a source file as its AUX I/F PROGM output
                     (KAVIM: Receive Source File)
  receive            listen as AUX I/F READ does, check the hex file KAVIM sends
                     (KAVIM: Send Hex File): every record, its checksum, the
                     ':00' end line; prints the programs found and every fault
  text [TEXT...]     send text for KAVIM's terminal mode; without TEXT a status
                     line "KT-5A STATUS {n}: POD READY"; '{n}' counts 1, 2, 3...
                     TEXT may hold \r \n \t \0 \\ and \xHH escapes
  interactive        read commands from standard input, one a line: hex FILE,
                     source FILE, text TEXT, status SEC [TEXT], status off,
                     save FILE, save off, help, quit. The line stays open and
                     every hex file KAVIM sends is checked as in receive
  check FILE         check a hex file on disk; no line is opened

Line options:
  --device PATH      open this serial device (or an existing pty) instead of a
                     new pty; it is locked as serial programs lock a line
  --link PATH        with a new pty: make PATH a symlink to it, removed at exit
                     (an existing file other than a symlink is never replaced)
  --baud N           bit rate, 50 to 4000000 (default 9600); a device takes
                     the standard rates only
  --format DPS       data bits 5-8, parity N/O/E/M/S, stop bits 1-2
                     (default 8N1). Output is paced at the line rate: 10 bits
                     a character for 8N1, 11 for 7E2 or 8E1. With fewer than 8
                     data bits the high bits of every byte are lost, as on a
                     real line.

Output options (send-hex, send-source, text, interactive):
  --now              start at once; otherwise the output starts when Enter is
                     pressed (a line, or the end, of standard input), as the
                     instrument starts when its keys are pressed
  --delay SEC        wait SEC more seconds before the output starts
  --pause SEC        keep the line open SEC seconds after the output (default 2)
  --nul-pad N        send N NUL bytes after every line end (KAVIM drops them)
  --raw              send a file's bytes unchanged; otherwise every line ends
                     in CR LF as the instrument sends it

Receive options (receive, interactive):
  --out FILE         store the received file (NULs dropped) in FILE; a file
                     that never reached its end line goes to FILE.partial
  --timeout SEC      receive: give up after SEC seconds without a byte (default:
                     never); interactive: a file that stops for SEC seconds is
                     reported incomplete and the next one checked afresh
                     (default 5)

Text options:
  --file F           send the lines of file F ('-' reads standard input and
                     sends each line as it comes; implies --now)
  --every SEC        send TEXT again every SEC seconds (stop with Ctrl-C)
  --count N          send TEXT N times in all
  -n, --no-newline   do not end TEXT with CR LF

Other options:
  -v, --verbose      show every line sent or received
  -h, --help         show this text
      --version      show the version

Exit status: 0 done (a received or checked file is clean), 1 the file had
errors or never reached its end line, 2 a usage fault or a file or line that
could not be opened.
)";
}
