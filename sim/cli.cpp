// The simulator's command line: line options, the mode and its arguments, in any order, as
// "--name value" or "--name=value". Parsing is pure so the tests can table it. One table holds
// every option: its names, the name of its value, what it sets and its text in --help, which is
// laid out from the table.
#include "sim/sim.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// Turns the argument list into a SimOptions or one line of error text, and builds the --help text.
// parse_command_line walks the arguments once: a word goes to take_word, an option is looked up in
// OPTIONS and its set function checks the value and stores it in a local Parse. When the walk is
// over, a request for help or the version settles the mode; otherwise take_mode_arguments hands
// the collected words to the mode and refuses clashing options. The order matters, because options
// may come before or after the mode they belong to. usage_text reads the same OPTIONS rows, so an
// option's parsing and its help stay together.
struct ModeName {
    const char* name;  // as typed
    Mode mode;         // what it selects
};
// Mode::version has no row, so it can be reached through --version but not as a typed word. The
// error text in take_word lists the modes by hand and has to be kept in step with this table.
constexpr ModeName MODES[] = {
    {"send-hex", Mode::send_hex}, {"send-source", Mode::send_source}, {"receive", Mode::receive},
    {"text", Mode::text},         {"interactive", Mode::interactive}, {"check", Mode::check},
    {"help", Mode::help},
};

// Succeeds only when the whole string is a number from 0 to 1e6; *out is left alone otherwise.
// "2.5" and "1e3" pass, while "", "2s" and "-1" fail.
bool parse_seconds(const std::string& s, double* out) {
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use, so the comparison with the end is
    // what refuses "2s". It also accepts "inf" and "nan"; isfinite is needed because a NaN would
    // slip through both range comparisons.
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v) || v < 0 || v > 1e6)
        return false;
    *out = v;
    return true;
}

// Decimal digits only, from 0 to max inclusive, with nothing before or after them: "+5", " 5" and
// "5k" fail. A number too large for long comes back as an error in ec, so it is refused rather
// than wrapped.
bool parse_count(const std::string& s, long max, long* out) {
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0 || v > max) return false;
    *out = v;
    return true;
}

// What the options have set so far: the run's options and the two requests answered by a text.
struct Parse {
    // Starts with the defaults of SimOptions; a setter overwrites a field only when its option is
    // given.
    SimOptions o;
    bool want_help = false;     // -h, --help
    bool want_version = false;  // --version
};

// A value option's check and store, given the option's name for its fault: false with *error
// set when the value is refused.
using SetOption = bool (*)(Parse& p, const char* name, const std::string& value,
                           std::string* error);

bool seconds(const char* name, const std::string& v, double* out, std::string* error) {
    if (parse_seconds(v, out)) return true;
    *error = std::string(name) + " wants a number of seconds, not '" + v + "'";
    return false;
}

// max must fit in an int, since the checked long is narrowed to one below. The fault text does not
// mention the limit, so 1001 for --nul-pad gets the same message as "abc".
bool whole(const char* name, const std::string& v, long max, int* out, std::string* error) {
    long n = 0;
    if (!parse_count(v, max, &n)) {
        *error = std::string(name) + " wants a whole number, not '" + v + "'";
        return false;
    }
    *out = static_cast<int>(n);
    return true;
}

// Refuses the empty value that "--link=" or an empty quoted argument gives; existence of the path
// is not looked at here.
bool path(const char* name, const std::string& v, std::string* out, std::string* error) {
    if (v.empty()) {
        *error = std::string(name) + " needs a path";
        return false;
    }
    *out = v;
    return true;
}

// The field a setter stores into: one of the run's options, or one of the two requests.
template <class T>
T& field(Parse& p, T SimOptions::*member) {
    return p.o.*member;
}
// The class in the member pointer's type picks the overload: &SimOptions::raw lands in p.o,
// &Parse::want_help in p itself. This lets one setter template serve both kinds of field.
template <class T>
T& field(Parse& p, T Parse::*member) {
    return p.*member;
}

// The setters of the plain kinds of option, one function per field they store into, so that a
// row of the table names its kind and its field.
template <auto Member, bool Value = true>
bool set_flag(Parse& p, const char*, const std::string&, std::string*) {
    // Value is false for an option that switches something off: --no-newline stores false in
    // newline.
    field(p, Member) = Value;
    return true;
}

// Takes the value as it is, even an empty one. After "--file=" the later checks see an empty file
// name, just as if no file had been named.
template <auto Member>
bool set_text(Parse& p, const char*, const std::string& v, std::string*) {
    field(p, Member) = v;
    return true;
}

template <auto Member>
bool set_path(Parse& p, const char* name, const std::string& v, std::string* e) {
    return path(name, v, &field(p, Member), e);
}

template <auto Member>
bool set_seconds(Parse& p, const char* name, const std::string& v, std::string* e) {
    return seconds(name, v, &field(p, Member), e);
}

// Max is part of the template, so each row carries its own limit and still yields a plain function
// that fits SetOption.
template <auto Member, long Max>
bool set_whole(Parse& p, const char* name, const std::string& v, std::string* e) {
    return whole(name, v, Max, &field(p, Member), e);
}

// Has its own check because the range has a lower end too: 49 parses as a count but is refused, 50
// is accepted. The upper limit keeps the cast to uint32_t exact.
bool set_baud(Parse& p, const char*, const std::string& v, std::string* e) {
    long n = 0;
    if (!parse_count(v, 4'000'000, &n) || n < 50) {
        *e = "--baud wants a bit rate from 50 to 4000000, not '" + v + "'";
        return false;
    }
    p.o.format.baud = static_cast<uint32_t>(n);
    return true;
}

bool set_format(Parse& p, const char*, const std::string& v, std::string* e) {
    // Writes into the same format object that holds the baud rate set by --baud.
    if (line_parse_format(v, &p.o.format)) return true;
    *e = "--format wants data bits 5-8, parity N/O/E/M/S and stop bits 1-2, "
         "as in 8N1 or 7E2, not '" +
         v + "'";
    return false;
}

// One row of OPTIONS. value decides how the option is parsed as well as how it is shown: nullptr
// means that no argument is consumed and that "--name=..." is refused.
struct OptionDef {
    const char* name;        // "--verbose"
    const char* short_name;  // "-v", or nullptr
    const char* value;       // the value's name in --help ("SEC"), or nullptr: a flag
    SetOption set;           // what it sets; a flag gets an empty value
    const char* section;     // heading of the --help section this option opens, or nullptr
    const char* help;        // its text in --help, one line per '\n'
};

// Row order is the order in --help, and a row with a section starts a new group that lasts until
// the next such row. Moving the first row of a group therefore means moving its heading as well.
// --version follows --help so that usage_text can line up their long names.
const OptionDef OPTIONS[] = {
    {"--device", nullptr, "PATH", set_path<&SimOptions::device>, "Line options:",
     "open this serial device (or an existing pty) instead of a\n"
     "new pty; it is locked as serial programs lock a line"},
    {"--link", nullptr, "PATH", set_path<&SimOptions::link>, nullptr,
     "with a new pty: make PATH a symlink to it, removed at exit\n"
     "(an existing file other than a symlink is never replaced)"},
    {"--baud", nullptr, "N", set_baud, nullptr,
     "bit rate, 50 to 4000000 (default 9600); a device takes\n"
     "the standard rates only"},
    {"--format", nullptr, "DPS", set_format, nullptr,
     "data bits 5-8, parity N/O/E/M/S, stop bits 1-2\n"
     "(default 8N1). Output is paced at the line rate: 10 bits\n"
     "a character for 8N1, 11 for 7E2 or 8E1. With fewer than 8\n"
     "data bits the high bits of every byte are lost, as on a\n"
     "real line."},
    {"--now", nullptr, nullptr, set_flag<&SimOptions::now>,
     "Output options (send-hex, send-source, text, interactive):",
     "start at once; otherwise the output starts when Enter is\n"
     "pressed (a line, or the end, of standard input), as the\n"
     "instrument starts when its keys are pressed"},
    {"--delay", nullptr, "SEC", set_seconds<&SimOptions::delay_s>, nullptr,
     "wait SEC more seconds before the output starts"},
    {"--pause", nullptr, "SEC", set_seconds<&SimOptions::pause_s>, nullptr,
     "keep the line open SEC seconds after the output (default 2)"},
    {"--nul-pad", nullptr, "N", set_whole<&SimOptions::nul_pad, 1000>, nullptr,
     "send N NUL bytes after every line end (KAVIM drops them)"},
    {"--raw", nullptr, nullptr, set_flag<&SimOptions::raw>, nullptr,
     "send a file's bytes unchanged; otherwise every line ends\n"
     "in CR LF as the instrument sends it"},
    {"--out", nullptr, "FILE", set_text<&SimOptions::out>,
     "Receive options (receive, interactive):",
     "store the received file (NULs dropped) in FILE; a file\n"
     "that never reached its end line goes to FILE.partial"},
    {"--timeout", nullptr, "SEC", set_seconds<&SimOptions::timeout_s>, nullptr,
     "receive: give up after SEC seconds without a byte (default:\n"
     "never); interactive: a file that stops for SEC seconds is\n"
     "reported incomplete and the next one checked afresh\n"
     "(default 5)"},
    {"--file", nullptr, "F", set_text<&SimOptions::file>, "Text options:",
     "send the lines of file F ('-' reads standard input and\n"
     "sends each line as it comes; implies --now)"},
    {"--every", nullptr, "SEC", set_seconds<&SimOptions::every_s>, nullptr,
     "send TEXT again every SEC seconds (stop with Ctrl-C)"},
    {"--count", nullptr, "N", set_whole<&SimOptions::count, 100'000'000>, nullptr,
     "send TEXT N times in all"},
    {"--no-newline", "-n", nullptr, set_flag<&SimOptions::newline, false>, nullptr,
     "do not end TEXT with CR LF"},
    {"--verbose", "-v", nullptr, set_flag<&SimOptions::verbose>,
     "Other options:", "show every line sent or received"},
    {"--help", "-h", nullptr, set_flag<&Parse::want_help>, nullptr, "show this text"},
    {"--version", nullptr, nullptr, set_flag<&Parse::want_version>, nullptr, "show the version"},
};

constexpr size_t HELP_COLUMN = 21;  // where the text of an option starts in --help

// Matches whole names only: no abbreviations such as "--verb", and no bundles such as "-vn".
// Returns nullptr for an unknown name.
const OptionDef* find_option(const std::string& name) {
    for (const OptionDef& d : OPTIONS)
        if (name == d.name || (d.short_name && name == d.short_name)) return &d;
    return nullptr;
}

// The first word that is not an option names the mode; the later ones are its arguments.
bool take_word(const std::string& word, bool* have_mode, Parse& p,
               std::vector<std::string>* positional, std::string* error) {
    // Once a mode is set, even a word that is itself a mode name is an argument: "text check"
    // sends the text "check".
    if (*have_mode) {
        positional->push_back(word);
        return true;
    }
    for (const ModeName& m : MODES)
        if (word == m.name) {
            p.o.mode = m.mode;
            *have_mode = true;
            return true;
        }
    *error = "unknown mode '" + word +
             "' (modes: send-hex, send-source, receive, "
             "text, interactive, check)";
    return false;
}

// Gives the mode its arguments (the file, or the words of a text) and refuses options that do
// not go together.
bool take_mode_arguments(const std::vector<std::string>& positional, SimOptions& o,
                         std::string* error) {
    // Tested before the switch, so the clash is reported whichever mode was typed.
    if (!o.device.empty() && !o.link.empty()) {
        *error = "--link makes a name for a new pty; it cannot go with --device";
        return false;
    }
    switch (o.mode) {
    case Mode::send_hex:
    case Mode::send_source:
    case Mode::check:
        // --file and the positional name would both end up in o.file, so a --file given with these
        // modes is refused instead of being overwritten.
        if (positional.size() != 1 || !o.file.empty()) {
            *error = "this mode wants exactly one file name";
            return false;
        }
        o.file = positional[0];
        break;
    case Mode::text: {
        std::string joined;
        // Words are joined with one space each: the arguments text, POD, READY give "POD READY".
        // Wider spacing survives only inside a single quoted argument.
        for (size_t k = 0; k < positional.size(); ++k) joined += (k ? " " : "") + positional[k];
        if (!o.file.empty() && !positional.empty()) {
            *error = "text takes either TEXT or --file, not both";
            return false;
        }
        if (!o.file.empty() && o.every_s > 0) {
            *error = "--every repeats a TEXT; it does not go with --file";
            return false;
        }
        // Must come after the --file test, since a --file run has no words either and must not get
        // the status line.
        if (o.file.empty() && positional.empty())
            joined = "KT-5A STATUS {n}: POD READY";  // as the interactive status
        // Escapes are expanded after joining, and the default text goes through the same step. A
        // bad escape fails the whole command line with the error set there.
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
    // Only values above zero count as given, so "--every 0" passes in any mode.
    if (o.mode != Mode::text && (o.every_s > 0 || o.count > 0)) {
        *error = "--every and --count belong to the text mode";
        return false;
    }
    return true;
}

}  // namespace

// Returns false with *error set at the first fault and leaves *opts untouched; on success *opts is
// replaced as a whole. args holds the arguments without the program name, because its first
// element is parsed like the rest. error must point to a string.
bool parse_command_line(const std::vector<std::string>& args, SimOptions* opts,
                        std::string* error) {
    Parse p;
    bool have_mode = false;
    std::vector<std::string> positional;
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are words, not options. A text that starts with a dash
        // needs "--" before it: in "text -- -5V" the last argument is a word, while without the
        // "--" it would be an unknown option.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            if (!take_word(arg, &have_mode, p, &positional, error)) return false;
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        // "--name=value" carries its value; a short option or "--name" alone does not.
        size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        bool inline_value = eq != std::string::npos;
        // With eq at npos this takes the whole argument. "-v=1" is not split, so it is looked up
        // as it stands and reported as unknown.
        std::string name = arg.substr(0, eq);
        const OptionDef* d = find_option(name);
        if (!d) {
            *error = "unknown option '" + arg + "' (see kt5sim --help)";
            return false;
        }
        std::string value;
        if (!d->value) {
            // Tests for the '=' and not for an empty value, so "--now=" is refused too.
            if (inline_value) {
                *error = name + " takes no value";
                return false;
            }
        } else if (inline_value) {
            // The split is at the first '=', so "--out=a=b" gives the value "a=b".
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, which lets "--file -" work. In
            // "--delay --now" the value is "--now", which the seconds check then refuses. The
            // increment keeps the loop from parsing the value again.
            value = args[++i];
        } else {
            *error = name + " needs a value";
            return false;
        }
        // Setters run in command-line order, so a repeated option keeps its last value: "--baud
        // 300 --baud 1200" leaves 1200.
        if (!d->set(p, d->name, value, error)) return false;
    }
    // Help wins over the version, and a command line with no mode and no --version, even an empty
    // one, gets help as a success. Both requests skip the mode's argument checks, so "send-hex
    // --help" needs no file. Faults met in the loop have already returned, so "--bogus --help" is
    // still an error.
    if (p.want_help || (!have_mode && !p.want_version)) {
        p.o.mode = Mode::help;
    } else if (p.want_version) {
        p.o.mode = Mode::version;
    } else if (!take_mode_arguments(positional, p.o, error)) {
        return false;
    }
    *opts = p.o;
    return true;
}

// A raw string, so the backslashes in "\r \n" are printed as typed. Mode descriptions are written
// by hand here, unlike the options, and a new mode needs its entry added.
constexpr const char* HELP_HEAD =
    R"(kt5sim - a KT-5A troubleshooter on the far end of KAVIM's serial line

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
)";

constexpr const char* HELP_TAIL = R"(
Exit status: 0 done (a received or checked file is clean), 1 the file had
errors or never reached its end line, 2 a usage fault or a file or line that
could not be opened.
)";

// Puts the head, the option list laid out from OPTIONS, and the tail together.
std::string usage_text() {
    std::string text = HELP_HEAD;
    const OptionDef* before = nullptr;
    for (const OptionDef& d : OPTIONS) {
        if (d.section) {
            text += std::string("\n") + d.section + "\n";
            // Forgets the previous row, so the indent for a missing short name does not carry over
            // into a new section.
            before = nullptr;
        }
        std::string left = "  ";
        if (d.short_name)
            left += std::string(d.short_name) + ", ";
        else if (before && before->short_name)
            left += "    ";  // lines up under the long name above it (--version under --help)
        left += d.name;
        if (d.value) left += std::string(" ") + d.value;
        // Pads to the help column: "  --device PATH" is 15 characters and gets 6 spaces to reach
        // 21. A left part of 21 or more would get a single space, so the name and its text cannot
        // run together.
        left.append(left.size() < HELP_COLUMN ? HELP_COLUMN - left.size() : 1, ' ');
        std::string_view help = d.help;
        // The <= lets a final piece without '\n' be handled: end becomes help.size(), and at then
        // moves one past it, which ends the loop. A help text ending in '\n' would add a blank
        // line, so the rows leave it off.
        for (size_t at = 0; at <= help.size();) {
            size_t end = help.find('\n', at);
            if (end == std::string_view::npos) end = help.size();
            // The first line carries the option's names; the following ones are indented by 21
            // spaces to stand under its text.
            text += (at == 0 ? left : std::string(HELP_COLUMN, ' '));
            text.append(help.substr(at, end - at)).append("\n");
            at = end + 1;
        }
        before = &d;
    }
    return text + HELP_TAIL;
}
