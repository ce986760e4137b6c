// kxfer's command line: the protocol table, and one table of the options (their names, the name
// of their value, what they set and their text in --help, which is laid out from it), their checks.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/char_format.h"
#include "xfer/kxfer.h"

const KxferProtocol KXFER_PROTOCOLS[] = {
    {"ascii", PROTO_ASCII, PROTO_ASCII, false, "plain bytes; a receive ends when the data stops",
     nullptr, nullptr},
    {"xmodem", PROTO_XMODEM, PROTO_XMODEM, false, "XMODEM, 128-byte blocks, checksum", nullptr,
     nullptr},
    {"xmodem-crc", PROTO_XMODEM_CRC, PROTO_XMODEM_CRC, false, "XMODEM, 128-byte blocks, CRC-16",
     nullptr, nullptr},
    {"xmodem-1k", PROTO_XMODEM_1K, PROTO_XMODEM_1K, false, "XMODEM-1K, 1024-byte blocks, CRC-16",
     nullptr, nullptr},
    {"ymodem", PROTO_YMODEM, PROTO_YMODEM, true, "YMODEM batch: names and sizes in block 0",
     nullptr, nullptr},
    {"ymodem-g", PROTO_YMODEM_G, PROTO_YMODEM_G, true, "YMODEM batch started with G", nullptr,
     nullptr},
    {"kermit", PROTO_KERMIT, PROTO_KERMIT, true,
     "Kermit: long packets and CRC when the other side has them", kxfer_kermit_prepare,
     kxfer_kermit_finish},
    {nullptr, 0, 0, false, nullptr, nullptr, nullptr},
};

const KxferProtocol* kxfer_find_protocol(const std::string& name) {
    for (const KxferProtocol* p = KXFER_PROTOCOLS; p->name; ++p)
        if (name == p->name) return p;
    return nullptr;
}

namespace {

int usage(const std::string& message) {
    std::fprintf(stderr, "kxfer: %s (kxfer --help)\n", message.c_str());
    return KXFER_USAGE;
}
// The port's parity code (its LCR parity bits shifted down: enable, even, stick) of a parity.
int16_t parity_code(Parity p) {
    switch (p) {
    case Parity::None: return 0;
    case Parity::Odd: return 1;
    case Parity::Even: return 3;
    case Parity::Mark: return 5;
    case Parity::Space: return 7;
    }
    return 0;
}

// "8N1"-style text into the options.
bool parse_format(const std::string& text, KxferOptions* o) {
    CharFormat f;
    if (!line_parse_format(text, &f)) return false;
    o->data_bits = static_cast<int16_t>(f.data_bits);
    o->parity = parity_code(f.parity);
    o->stop_bits = static_cast<int16_t>(f.stop_bits);
    return true;
}

// A whole number from lo to hi, read as strtol reads it (nothing may follow the digits).
bool whole(const std::string& v, long lo, long hi, long* n) {
    char* end = nullptr;
    *n = std::strtol(v.c_str(), &end, 10);
    return !*end && *n >= lo && *n <= hi;
}

// Stores v in *out when it is a whole number from lo to hi: ""; otherwise the fault.
std::string store_whole(const std::string& v, long lo, long hi, int* out,
                        const std::string& fault) {
    long n = 0;
    if (!whole(v, lo, hi, &n)) return fault;
    *out = static_cast<int>(n);
    return std::string();
}

std::string protocol_list() {
    std::string text;
    for (const KxferProtocol* p = KXFER_PROTOCOLS; p->name; ++p) {
        char row[160];
        std::snprintf(row, sizeof row, "                    %-11s %s\n", p->name, p->help);
        text += row;
    }
    return text;
}

std::string protocol_names() {
    std::string names;
    for (const KxferProtocol* p = KXFER_PROTOCOLS; p->name; ++p)
        names += std::string(names.empty() ? "" : ", ") + p->name;
    return names;
}

// Checks an option's value and stores what it says ("" for a flag), given the option's name for
// its fault: "" when taken, otherwise the one-line fault.
using SetOption = std::string (*)(KxferOptions& o, const char* name, const std::string& value);

// The field a setter stores into: one of the options, or one of their Kermit settings.
template <class T>
T& field(KxferOptions& o, T KxferOptions::*member) {
    return o.*member;
}
template <class T>
T& field(KxferOptions& o, T KxferKermitSettings::*member) {
    return o.kermit.*member;
}

// The setters of the plain kinds of option, one function per field they store into, so that a
// row of the table names its kind and its field.
template <auto Member>
std::string set_flag(KxferOptions& o, const char*, const std::string&) {
    field(o, Member) = true;
    return std::string();
}

template <auto Member>
std::string set_text(KxferOptions& o, const char*, const std::string& v) {
    field(o, Member) = v;
    return std::string();
}

// A whole number from Lo to Hi; the fault names the range ("--window 0: 1 to 31").
template <auto Member, long Lo, long Hi>
std::string set_whole(KxferOptions& o, const char* name, const std::string& v) {
    return store_whole(
        v, Lo, Hi, &field(o, Member),
        std::string(name) + " " + v + ": " + std::to_string(Lo) + " to " + std::to_string(Hi));
}

std::string set_baud(KxferOptions& o, const char*, const std::string& v) {
    long rate = 0;
    if (!whole(v, 1, 115200, &rate) || 115200 % rate != 0)
        return "--baud " + v +
               ": the UART gives 115200 divided by a whole number (115200, 57600, 38400, "
               "19200, 9600, 4800, 2400, 1200, 300 ...)";
    o.baud = static_cast<int32_t>(rate);
    return std::string();
}

std::string set_format(KxferOptions& o, const char*, const std::string& v) {
    if (parse_format(v, &o)) return std::string();
    return "--format " + v + ": give data bits, parity and stop bits, e.g. 8N1 or 7E1";
}

std::string set_protocol(KxferOptions& o, const char*, const std::string& v) {
    o.protocol = kxfer_find_protocol(v);
    if (o.protocol) return std::string();
    return "unknown protocol " + v + " (known: " + protocol_names() + ")";
}

std::string set_wait(KxferOptions& o, const char*, const std::string& v) {
    return store_whole(v, 1, 86400, &o.wait_s, "--wait " + v + ": seconds, 1 to 86400");
}

std::string set_check(KxferOptions& o, const char*, const std::string& v) {
    long n = 0;
    if (!whole(v, 1, 3, &n) || n == 2) return "--check " + v + ": 1 or 3";
    o.kermit.check = static_cast<int>(n);
    return std::string();
}

std::string set_names(KxferOptions& o, const char*, const std::string& v) {
    if (v != "converted" && v != "literal") return "--names " + v + ": converted or literal";
    o.kermit.literal_names = v == "literal";
    return std::string();
}

std::string show_help(KxferOptions&, const char*, const std::string&) {
    std::fputs(kxfer_help().c_str(), stdout);
    return std::string();
}

std::string show_version(KxferOptions&, const char*, const std::string&) {
    std::printf("kxfer %s\n", KAVIM_VERSION);
    return std::string();
}

struct OptionDef {
    const char* name;        // "--line"; in a row of --help only, the words it shows
    const char* short_name;  // "-q", or nullptr (--help never shows it)
    const char* value;       // the value's name in --help ("DEVICE"), or nullptr: a flag
    SetOption set;           // what it sets; nullptr: a row of --help only, never matched
    bool kermit;             // a Kermit setting, refused with the other protocols
    bool stops;              // answered at once: the parse ends with KXFER_OK
    const char* help;        // its text in --help, one line per '\n'; nullptr: not listed
    std::string (*more)();   // lines --help adds below its text (the protocol list), or nullptr
};

const OptionDef OPTIONS[] = {
    {"--line", nullptr, "DEVICE", set_text<&KxferOptions::line>, false, false,
     "serial device or pty (e.g. /dev/ttyUSB0, /dev/pts/5)", nullptr},
    {"--baud", nullptr, "N", set_baud, false, false,
     "bit rate, any that the UART divisor gives up to 115200 (115200 / N\n"
     "whole): 50 ... 9600 (default) ... 57600, 115200",
     nullptr},
    {"--format", nullptr, "DPS", set_format, false, false,
     "data bits 5-8, parity N O E M S, stop bits 1 or 2 (default 8N1)", nullptr},
    {"--protocol", nullptr, "P", set_protocol, false, false, "one of:", protocol_list},
    {"FILE", nullptr, nullptr, nullptr, false, false,
     "send: the files, any ordinary file by its path; a batch announces its\n"
     "base name. receive (ascii, xmodem forms): the name to store under;\n"
     "ymodem and kermit store the names the sender announced.",
     nullptr},
    {"--dir", nullptr, "DIR", set_text<&KxferOptions::dir>, false, false,
     "receive: the folder to store in (default: the current one)", nullptr},
    {"--wait", nullptr, "S", set_wait, false, false,
     "send: seconds to wait for the receiver to start (default 60)", nullptr},
    {"--faults", nullptr, "LIST", set_text<&KxferOptions::faults>, false, false,
     "spoil the line for tests (also KAVIM_LINE_FAULTS), e.g. corrupt=0.01", nullptr},
    {"--check", nullptr, "N", set_check, true, false,
     "kermit: block check 1 (6-bit sum) or 3 (CRC-16, the default)", nullptr},
    {"--packet-length", nullptr, "N", set_whole<&KxferKermitSettings::packet_length, 10, 4000>,
     true, false,
     "kermit: longest packet to take, 10 to 4000; 94 or less turns long\n"
     "packets off (default: up to a second of the line, at most 4000)",
     nullptr},
    {"--window", nullptr, "N", set_whole<&KxferKermitSettings::window, 1, 31>, true, false,
     "kermit receive: packets the sender may send ahead, 1 to 31 (1: one at\n"
     "a time; default: about two seconds of the line, at most 16)",
     nullptr},
    {"--text", nullptr, nullptr, set_flag<&KxferKermitSettings::text>, true, false,
     "kermit: the files are text: a send turns LF line ends into CR LF and\n"
     "marks each file as text; a receive stores every file with LF ends.\n"
     "Default: binary, byte for byte, except that a receive stores a file\n"
     "its sender marks as text with LF line ends",
     nullptr},
    {"--names", nullptr, "converted|literal", set_names, true, false,
     "kermit: converted (default) sends names in Kermit's common\n"
     "form (upper case, one dot) and stores upper-case names in lower\n"
     "case; literal sends and stores names as they are",
     nullptr},
    {"--quiet", "-q", nullptr, set_flag<&KxferOptions::quiet>, false, false,
     "no progress on standard error", nullptr},
    {"KXFER_KERMIT_LOG=FILE", nullptr, nullptr, nullptr, false, false,
     "Kermit: write every packet sent and read to FILE (debug log)", nullptr},
    {"--help, --version", nullptr, nullptr, nullptr, false, false, "", nullptr},
    {"--help", "-h", nullptr, show_help, false, true, nullptr, nullptr},
    {"--version", nullptr, nullptr, show_version, false, true, nullptr, nullptr},
};

constexpr size_t HELP_COLUMN = 18;  // where the text of an option starts in --help
constexpr size_t HELP_GAP = 2;      // spaces at least between a long left column and its text

constexpr const char* HELP_HEAD =
    "usage: kxfer send    --line DEVICE [--baud N] [--format 8N1] --protocol P FILE...\n"
    "       kxfer receive --line DEVICE [--baud N] [--format 8N1] --protocol P [FILE] [--dir DIR]\n"
    "\n"
    "Sends or receives files over a serial device or pty, paced at the line's bit rate.\n"
    "\n";

constexpr const char* HELP_TAIL =
    "\n"
    "A received file is written to a temporary file in the target folder and renamed into\n"
    "place when complete; an existing file is never replaced (the new one gets a free name,\n"
    "which kxfer prints). Exit status 0 only when every file arrived complete; otherwise a\n"
    "one-line reason on standard error: 1 the transfer failed, 2 bad usage or line.\n";

const OptionDef* find_option(const std::string& arg) {
    for (const OptionDef& d : OPTIONS)
        if (d.set && (arg == d.name || (d.short_name && arg == d.short_name))) return &d;
    return nullptr;
}

// Whether the command, the protocol and the files go together; -1 when they do.
int check_command(const KxferOptions& o, const std::string& kermit_option) {
    if (o.line.empty()) return usage("--line DEVICE is needed");
    if (!o.protocol) return usage("--protocol P is needed");
    if (!kermit_option.empty() && o.protocol->send_code != PROTO_KERMIT)
        return usage(kermit_option + " is a Kermit setting; " + o.protocol->name + " has none");
    if (o.send) {
        if (o.files.empty()) return usage("send needs a FILE");
        if (!o.protocol->batch && o.files.size() > 1)
            return usage(std::string(o.protocol->name) + " sends one file; ymodem sends several");
        if (!o.dir.empty()) return usage("--dir is for receive");
    } else if (o.protocol->batch) {
        if (!o.files.empty())
            return usage(std::string(o.protocol->name) +
                         " stores the names the sender announces; give --dir DIR instead of FILE");
    } else if (o.files.size() != 1) {
        return usage(std::string(o.protocol->name) + " receive needs the FILE to store");
    }
    return -1;
}

}  // namespace

std::string kxfer_help() {
    std::string text = HELP_HEAD;
    for (const OptionDef& d : OPTIONS) {
        if (!d.help) continue;
        std::string left = std::string("  ") + d.name + (d.value ? std::string(" ") + d.value : "");
        std::string_view help = d.help;
        if (help.empty()) {
            text += left + "\n";
            continue;
        }
        left.append(left.size() + HELP_GAP <= HELP_COLUMN ? HELP_COLUMN - left.size() : HELP_GAP,
                    ' ');
        for (size_t at = 0; at <= help.size();) {
            size_t end = help.find('\n', at);
            if (end == std::string_view::npos) end = help.size();
            text += at == 0 ? left : std::string(HELP_COLUMN, ' ');
            text.append(help.substr(at, end - at)).append("\n");
            at = end + 1;
        }
        if (d.more) text += d.more();
    }
    return text + HELP_TAIL;
}

int kxfer_parse(int argc, char** argv, KxferOptions* o) {
    if (const char* env = std::getenv("KAVIM_LINE_FAULTS")) o->faults = env;
    std::string command;
    std::string kermit_option;  // the last Kermit setting given, for the check below
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (const OptionDef* d = find_option(a)) {
            std::string value;
            if (d->value) {
                if (i + 1 >= argc) return usage(a + " needs a value");
                value = argv[++i];
            }
            std::string fault = d->set(*o, d->name, value);
            if (!fault.empty()) return usage(fault);
            if (d->stops) return KXFER_OK;
            if (d->kermit) kermit_option = a;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage("unknown option " + a);
        } else if (command.empty()) {
            command = a;
            if (command != "send" && command != "receive")
                return usage("the command is send or receive, not " + a);
        } else {
            o->files.push_back(a);
        }
    }
    if (command.empty()) return usage("say send or receive");
    o->send = command == "send";
    return check_command(*o, kermit_option);
}
