// kxfer's command line: the protocol table, the options and their checks, and --help.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxfer.h"

const KxferProtocol KXFER_PROTOCOLS[] = {
    {"ascii", PROTO_ASCII, PROTO_ASCII, false, "plain bytes; a receive ends when the data stops", nullptr, nullptr},
    {"xmodem", PROTO_XMODEM, PROTO_XMODEM, false, "XMODEM, 128-byte blocks, checksum", nullptr, nullptr},
    {"xmodem-crc", PROTO_XMODEM_CRC, PROTO_XMODEM_CRC, false, "XMODEM, 128-byte blocks, CRC-16", nullptr, nullptr},
    {"xmodem-1k", PROTO_XMODEM_1K, PROTO_XMODEM_1K, false, "XMODEM-1K, 1024-byte blocks, CRC-16", nullptr, nullptr},
    {"ymodem", PROTO_YMODEM, PROTO_YMODEM, true, "YMODEM batch: names and sizes in block 0", nullptr, nullptr},
    {"ymodem-g", PROTO_YMODEM_G, PROTO_YMODEM_G, true, "YMODEM batch started with G", nullptr, nullptr},
    {"kermit", PROTO_KERMIT, PROTO_KERMIT, true, "Kermit: long packets and CRC when the other side has them",
     kxfer_kermit_prepare, kxfer_kermit_finish},
    {nullptr, 0, 0, false, nullptr, nullptr, nullptr},
};

const KxferProtocol* kxfer_find_protocol(const std::string& name) {
    for (const KxferProtocol* p = KXFER_PROTOCOLS; p->name; ++p)
        if (name == p->name) return p;
    return nullptr;
}

std::string kxfer_help() {
    std::string text =
        "usage: kxfer send    --line DEVICE [--baud N] [--format 8N1] --protocol P FILE...\n"
        "       kxfer receive --line DEVICE [--baud N] [--format 8N1] --protocol P [FILE] [--dir DIR]\n"
        "\n"
        "Sends or receives files over a serial device or pty, paced at the line's bit rate.\n"
        "\n"
        "  --line DEVICE   serial device or pty (e.g. /dev/ttyUSB0, /dev/pts/5)\n"
        "  --baud N        bit rate, any that the UART divisor gives up to 115200 (115200 / N\n"
        "                  whole): 50 ... 9600 (default) ... 57600, 115200\n"
        "  --format DPS    data bits 5-8, parity N O E M S, stop bits 1 or 2 (default 8N1)\n"
        "  --protocol P    one of:\n";
    for (const KxferProtocol* p = KXFER_PROTOCOLS; p->name; ++p) {
        char row[160];
        std::snprintf(row, sizeof row, "                    %-11s %s\n", p->name, p->help);
        text += row;
    }
    text +=
        "  FILE            send: the files, any ordinary file by its path; a batch announces its\n"
        "                  base name. receive (ascii, xmodem forms): the name to store under;\n"
        "                  ymodem and kermit store the names the sender announced.\n"
        "  --dir DIR       receive: the folder to store in (default: the current one)\n"
        "  --wait S        send: seconds to wait for the receiver to start (default 60)\n"
        "  --faults LIST   spoil the line for tests (also KAVIM_LINE_FAULTS), e.g. corrupt=0.01\n"
        "  --check N       kermit: block check 1 (6-bit sum) or 3 (CRC-16, the default)\n"
        "  --packet-length N  kermit: longest packet to take, 10 to 4000; 94 or less turns long\n"
        "                  packets off (default: up to a second of the line, at most 4000)\n"
        "  --window N      kermit receive: packets the sender may send ahead, 1 to 31 (1: one at\n"
        "                  a time; default: about two seconds of the line, at most 16)\n"
        "  --text          kermit: the files are text: a send turns LF line ends into CR LF and\n"
        "                  marks each file as text; a receive stores every file with LF ends.\n"
        "                  Default: binary, byte for byte, except that a receive stores a file\n"
        "                  its sender marks as text with LF line ends\n"
        "  --names converted|literal  kermit: converted (default) sends names in Kermit's common\n"
        "                  form (upper case, one dot) and stores upper-case names in lower\n"
        "                  case; literal sends and stores names as they are\n"
        "  --quiet         no progress on standard error\n"
        "  KXFER_KERMIT_LOG=FILE  Kermit: write every packet sent and read to FILE (debug log)\n"
        "  --help, --version\n"
        "\n"
        "A received file is written to a temporary file in the target folder and renamed into\n"
        "place when complete; an existing file is never replaced (the new one gets a free name,\n"
        "which kxfer prints). Exit status 0 only when every file arrived complete; otherwise a\n"
        "one-line reason on standard error: 1 the transfer failed, 2 bad usage or line.\n";
    return text;
}

namespace {

int usage(const std::string& message) {
    std::fprintf(stderr, "kxfer: %s (kxfer --help)\n", message.c_str());
    return KXFER_USAGE;
}

// "8N1" style format into the options.
bool parse_format(const std::string& f, KxferOptions* o) {
    if (f.size() != 3 || f[0] < '5' || f[0] > '8' || (f[2] != '1' && f[2] != '2')) return false;
    const char* parities = "NO?E?M?S";  // index = parity code
    const char* at = std::strchr(parities, std::toupper(static_cast<unsigned char>(f[1])));
    if (!at || *at == '?') return false;
    o->data_bits = static_cast<int16_t>(f[0] - '0');
    o->parity = static_cast<int16_t>(at - parities);
    o->stop_bits = static_cast<int16_t>(f[2] - '0');
    return true;
}

}  // namespace

int kxfer_parse(int argc, char** argv, KxferOptions* o) {
    if (const char* env = std::getenv("KAVIM_LINE_FAULTS")) o->faults = env;
    int i = 1;
    std::string command;
    std::string kermit_option;  // the last Kermit setting given, for the check below
    for (; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kxfer_help().c_str(), stdout);
            return KXFER_OK;
        }
        if (a == "--version") {
            std::printf("kxfer %s\n", KAVIM_VERSION);
            return KXFER_OK;
        }
        if (a == "--quiet" || a == "-q") {
            o->quiet = true;
        } else if (a == "--text") {
            o->kermit.text = true;
            kermit_option = a;
        } else if (a == "--line" || a == "--baud" || a == "--format" || a == "--protocol" ||
                   a == "--dir" || a == "--faults" || a == "--wait" || a == "--check" ||
                   a == "--packet-length" || a == "--window" || a == "--names") {
            const char* v = value(a.c_str());
            if (!v) return usage(a + " needs a value");
            std::string s = v;
            if (a == "--line") {
                o->line = s;
            } else if (a == "--baud") {
                char* end = nullptr;
                long rate = std::strtol(v, &end, 10);
                if (*end || rate <= 0 || rate > 115200 || 115200 % rate != 0)
                    return usage("--baud " + s + ": the UART gives 115200 divided by a whole number (115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 300 ...)");
                o->baud = static_cast<int32_t>(rate);
            } else if (a == "--format") {
                if (!parse_format(s, o)) return usage("--format " + s + ": give data bits, parity and stop bits, e.g. 8N1 or 7E1");
            } else if (a == "--protocol") {
                o->protocol = kxfer_find_protocol(s);
                if (!o->protocol) {
                    std::string names;
                    for (const KxferProtocol* p = KXFER_PROTOCOLS; p->name; ++p)
                        names += std::string(names.empty() ? "" : ", ") + p->name;
                    return usage("unknown protocol " + s + " (known: " + names + ")");
                }
            } else if (a == "--dir") {
                o->dir = s;
            } else if (a == "--faults") {
                o->faults = s;
            } else if (a == "--names") {
                if (s != "converted" && s != "literal") return usage("--names " + s + ": converted or literal");
                o->kermit.literal_names = s == "literal";
                kermit_option = a;
            } else if (a == "--check" || a == "--packet-length" || a == "--window") {
                char* end = nullptr;
                long n = std::strtol(v, &end, 10);
                if (a == "--check") {
                    if (*end || (n != 1 && n != 3)) return usage("--check " + s + ": 1 or 3");
                    o->kermit.check = static_cast<int>(n);
                } else if (a == "--packet-length") {
                    if (*end || n < 10 || n > 4000) return usage("--packet-length " + s + ": 10 to 4000");
                    o->kermit.packet_length = static_cast<int>(n);
                } else {
                    if (*end || n < 1 || n > 31) return usage("--window " + s + ": 1 to 31");
                    o->kermit.window = static_cast<int>(n);
                }
                kermit_option = a;
            } else {
                char* end = nullptr;
                long w = std::strtol(v, &end, 10);
                if (*end || w <= 0 || w > 86400) return usage("--wait " + s + ": seconds, 1 to 86400");
                o->wait_s = static_cast<int>(w);
            }
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage("unknown option " + a);
        } else if (command.empty()) {
            command = a;
            if (command != "send" && command != "receive") return usage("the command is send or receive, not " + a);
        } else {
            o->files.push_back(a);
        }
    }
    if (command.empty()) return usage("say send or receive");
    o->send = command == "send";
    if (o->line.empty()) return usage("--line DEVICE is needed");
    if (!o->protocol) return usage("--protocol P is needed");
    if (!kermit_option.empty() && o->protocol->send_code != PROTO_KERMIT)
        return usage(kermit_option + " is a Kermit setting; " + o->protocol->name + " has none");
    if (o->send) {
        if (o->files.empty()) return usage("send needs a FILE");
        if (!o->protocol->batch && o->files.size() > 1)
            return usage(std::string(o->protocol->name) + " sends one file; ymodem sends several");
        if (!o->dir.empty()) return usage("--dir is for receive");
    } else if (o->protocol->batch) {
        if (!o->files.empty())
            return usage(std::string(o->protocol->name) + " stores the names the sender announces; give --dir DIR instead of FILE");
    } else if (o->files.size() != 1) {
        return usage(std::string(o->protocol->name) + " receive needs the FILE to store");
    }
    return -1;
}
