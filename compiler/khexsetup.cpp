// khex setup recovery: the setup records and the setup block by name (for show) and as the
// FORCELN, SETUP and ADDRESS SPACE sections that give them back (for source). What no source
// can give as it is goes into the problems, by record.
#include <algorithm>
#include <cstdio>

#include "compiler/khex.h"
#include "compiler/kpx.h"
#include "grammar.tab.h"
#include "keycodes.h"

namespace {

// Turns the setup records and the setup block of a hex image into three results gathered in one
// Builder: lines to show, source text and problems. recover_setup first picks the block's records
// by code and derives the FORCELN lines and SETUP state items from them, then walks the setup
// records in order, giving runs of autoboot records to autoboot and the others to setup_item.
// Source is appended as it is found, and a heading is written when the section changes, so the
// order of calls is the order of the text. A setup record that fails its check is still shown, but
// becomes a problem instead of a source item.
constexpr int STALL_MAX = 0xFF;
// Both ends of these ranges are accepted; TIMEOUT has no lower limit, so 0 passes.
constexpr unsigned LINESIZE_MIN = 10, LINESIZE_MAX = 255, TIMEOUT_MAX = 60000;
// Eight digits hold any 32-bit value, so with this limit hex_token fails only when its leading 0
// would make a ninth.
constexpr int HEX_TEXT_MAX = 8;

// One condition of the trap mask: the words are spelled out as source keywords, the name is used
// for show.
struct Trap {
    int bit;
    std::vector<int> words;  // the condition's keywords
    const char* name;
};
// The table order is also the order of the names in the TRAPS line and of the TRAP items in the
// source.
const Trap k_traps[] = {
    {trap::BAD_POWER_SUPPLY, {TK_BAD, TK_POWER, TK_SUPPLY}, "BAD POWER SUPPLY"},
    {trap::ILLEGAL_ADDRESS, {TK_ILLEGAL, TK_ADDRESS}, "ILLEGAL ADDRESS"},
    {trap::ACTIVE_INTERRUPT, {TK_ACTIVE, TK_INTERRUPT}, "ACTIVE INTERRUPT"},
    {trap::ACTIVE_FORCE_LINE, {TK_ACTIVE, TK_FORCE, TK_LINE}, "ACTIVE FORCE LINE"},
    {trap::CONTROL_ERROR, {TK_CONTROL, TK_ERROR}, "CONTROL ERROR"},
    {trap::ADDRESS_ERROR, {TK_ADDRESS, TK_ERROR}, "ADDRESS ERROR"},
    {trap::DATA_ERROR, {TK_DATA, TK_ERROR}, "DATA ERROR"},
};

std::string w(int token) { return keyword_spelling(token); }
std::string words(const std::vector<int>& tokens) {
    std::string s;
    for (int t : tokens) s += (s.empty() ? "" : " ") + w(t);
    return s;
}

std::string hex8(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// put_value32 in reverse: high word first, each word low byte first.
uint32_t value32(const std::vector<uint8_t>& b, size_t at) {
    // A short record reads as 0, the same as a real zero, so callers have to check the size
    // themselves or be given records of known size.
    if (b.size() < at + 4) return 0;
    // The bytes 34 12 78 56 give 12345678.
    return static_cast<uint32_t>(b[at + 1]) << 24 | static_cast<uint32_t>(b[at]) << 16 |
           static_cast<uint32_t>(b[at + 3]) << 8 | b[at + 2];
}

// A hex value as a number token of at most max_digits digits: a leading 0 keeps a value that
// starts with a letter from reading as a keyword (BAD, DEC). "" when no token fits.
std::string hex_token(uint32_t v, int max_digits) {
    char b[9];
    std::snprintf(b, sizeof b, "%X", v);
    std::string s = b;
    // The lexer looks a word up as a keyword before it tries it as a hex number, while a token
    // that starts with a digit is read as a number at once. So BAD becomes 0BAD, and a value that
    // spells no keyword stays as it is.
    if (keyword_lookup(s, static_cast<int>(s.size())) != KW_NONE) s = "0" + s;
    // Tested after the 0 is added, because that 0 counts as a digit too: 100 with a limit of two
    // gives "".
    if (static_cast<int>(s.size()) > max_digits) return "";
    return s;
}

struct Builder {
    SetupRecovery r;
    // Empty until the first open, so the first item gets its heading.
    std::string section;  // "SETUP" or "ADDRESS SPACE": the open section

    void show(long line, std::string text) { r.show.push_back({line, std::move(text)}); }
    // A line of 0 means that the problem belongs to no single record, and the text then has no
    // line prefix.
    void problem(long line, const std::string& text) {
        r.problems.push_back(line > 0 ? "line " + std::to_string(line) + ": " + text : text);
    }
    // Going from SETUP to ADDRESS SPACE and back writes SETUP a second time, which keeps the items
    // in record order.
    void open(const std::string& s) {
        if (section == s) return;
        section = s;
        r.source += s + "\n";
    }
    void item(const std::string& s, const std::string& text) {
        open(s);
        r.source += text + "\n";
    }
};

// Reads a zero-padded name up to its first 00. *clean becomes false when a byte other than 00
// follows that: 41 42 00 00 is a clean "AB", 41 00 42 is "A" and not clean. A field without any 00
// counts as clean, so callers test the length separately. The caller must make sure that the field
// lies within b.
std::string name_of(const std::vector<uint8_t>& b, size_t at, size_t bytes, bool* clean) {
    std::string s;
    size_t i = 0;
    for (; i < bytes && b[at + i] != 0; ++i) s += static_cast<char>(b[at + i]);
    *clean = true;
    for (; i < bytes; ++i) *clean = *clean && b[at + i] == 0;
    return s;
}

// A POD record: the pod's name, as the POD item writes it.
void pod_item(Builder& k, const HexRecord& rec) {
    const std::vector<uint8_t>& b = rec.bytes;
    bool clean = false;
    // With a wrong size the name is not read and clean stays false, so the record ends as a
    // problem below.
    std::string name = b.size() == 8 ? name_of(b, 1, rec::NAME_BYTES, &clean) : "";
    k.show(rec.line, "POD  " + name);
    // A leading / cannot be given back: the lexer skips everything before the first letter, digit
    // or apostrophe of a pod name, so /A1 would be read as A1. Lower case is refused because the
    // lexer raises names to upper case.
    bool chars_ok = clean && name.size() <= static_cast<size_t>(rec::NAME_CHARS_MAX) &&
                    (name.empty() || name[0] != '/');
    for (char c : name)
        chars_ok =
            chars_ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' || c == '/');
    if (!chars_ok)
        k.problem(rec.line, "POD name " + rec.digits.substr(2) + " is no name kpx writes");
    else
        k.item(w(TK_SETUP), w(TK_POD) + (name.empty() ? "" : " " + name));
}

// An ADDRESS SPACE entry: I/O with its bit mask, RAM, or ROM with its signature.
void space_entry(Builder& k, const HexRecord& rec) {
    const std::vector<uint8_t>& b = rec.bytes;
    // The 19 bytes are the record code, start at 1, end at 5, the kind at 9, five bytes that must
    // be 0, and the value at 15.
    if (b.size() != 19) {
        k.problem(rec.line, "ADDRESS SPACE entry of " + std::to_string(b.size()) + " bytes");
        return;
    }
    uint32_t start = value32(b, 1), end = value32(b, 5), value = value32(b, 15);
    int kind = b[9];
    bool zeros = true;
    // RAM has no value, so its last four bytes must be 0 as well.
    for (int i = 10; i < (kind == rec::SPACE_RAM ? 19 : 15); ++i)
        zeros = zeros && b[static_cast<size_t>(i)] == 0;
    std::string where = hex8(start) + (start == end ? "" : "-" + hex8(end));
    std::string st = hex_token(start, HEX_TEXT_MAX), en = hex_token(end, HEX_TEXT_MAX);
    std::string text = st + (start == end ? "" : " - " + en);
    std::string space = w(TK_ADDRESS) + " " + w(TK_SPACE);
    // An entry whose start equals its end is written as a single address; a start above the end is
    // refused.
    bool ok = zeros && start <= end && !st.empty() && !en.empty();
    if (kind == rec::SPACE_IO) {
        k.show(rec.line, "ADDRESS SPACE  I/O " + where + " BITS " + hex8(value));
        std::string mask = hex_token(value, HEX_TEXT_MAX);
        // A mask with a 0 among its digits is refused: F7 passes, F07 becomes a problem.
        ok = ok && value != 0 && mask.find('0') == std::string::npos && !mask.empty();
        if (ok) k.item(space, w(TK_IO) + " " + text + " " + w(TK_BITS) + " " + mask);
    } else if (kind == rec::SPACE_RAM) {
        k.show(rec.line, "ADDRESS SPACE  RAM " + where);
        if (ok) k.item(space, w(TK_RAM) + " " + text);
    } else if (kind == rec::SPACE_ROM) {
        k.show(rec.line, "ADDRESS SPACE  ROM " + where + " SIG " + hex8(value).substr(0, 4));
        char sig[5];
        // The signature is the high word of the value, so 12340000 gives 1234. The shift leaves at
        // most four digits, which fit the buffer with its terminator, and the low word must be 0.
        std::snprintf(sig, sizeof sig, "%04X", value >> 16);
        ok = ok && (value & 0xFFFF) == 0;
        if (ok) k.item(space, w(TK_ROM) + " " + text + " " + w(TK_SIG) + " " + sig);
    } else {
        k.show(rec.line, "ADDRESS SPACE  kind " + hex_pair(kind) + " " + where);
        ok = false;
    }
    // The one report for all the checks above; the entry has been shown by then, whatever its
    // kind.
    if (!ok) k.problem(rec.line, "ADDRESS SPACE entry " + rec.digits + " is no entry kpx writes");
}

// One setup record outside the block and the autoboot records.
void setup_item(Builder& k, const HexRecord& rec) {
    const std::vector<uint8_t>& b = rec.bytes;
    int code = b[0];
    const std::string setup = w(TK_SETUP);
    // Handles the records whose value is one byte, 0 for NO and 1 for YES. Another value or size
    // is shown with its raw digits, and a missing value is reported as 00.
    auto yes_no = [&](const std::string& words_text, const std::string& show_name) {
        if (b.size() != 2 || b[1] > 1) {
            k.problem(rec.line, show_name + " with the value " + hex_pair(b.size() > 1 ? b[1] : 0));
            k.show(rec.line, show_name + "  ? (" + rec.digits + ")");
            return;
        }
        std::string answer = w(b[1] ? TK_YES : TK_NO);
        k.show(rec.line, show_name + "  " + answer);
        k.item(setup, words_text + " " + answer);
    };
    switch (code) {
    case rec::BEEP:
        yes_no(words({TK_BEEP, TK_ON}) + " ERROR " + w(TK_TRANSITION), "BEEP ON ERROR TRANSITION");
        return;
    case rec::EXERCISE: yes_no(w(TK_EXERCISE) + " " + w(TK_ERROR), "EXERCISE ERRORS"); return;
    case rec::STALL:
    case rec::UNSTALL:
    case rec::NEWLINE: {
        int token = code == rec::STALL ? TK_STALL : code == rec::UNSTALL ? TK_UNSTALL : TK_NEWLINE;
        uint32_t v = value32(b, 1);
        k.show(rec.line, w(token) + "  " + hex_token(v, HEX_TEXT_MAX) + " (hex)");
        // STALL and UNSTALL get two digits, so 1F is written and 100 gives no token; NEWLINE may
        // use all eight.
        std::string t = hex_token(v, code == rec::NEWLINE ? HEX_TEXT_MAX : 2);
        // The size is checked here because value32 has turned a short record into 0.
        if (b.size() != 5 || t.empty() || (code != rec::NEWLINE && v > STALL_MAX))
            k.problem(rec.line, w(token) + " " + hex8(v) + ": kpx takes at most two digits");
        else
            k.item(setup, w(token) + " " + t);
        return;
    }
    case rec::LINESIZE:
    case rec::TIMEOUT: {
        bool line = code == rec::LINESIZE;
        uint32_t v = value32(b, 1);
        std::string name = w(line ? TK_LINESIZE : TK_TIMEOUT);
        // Unlike the STALL group, these two values are shown and written in decimal.
        k.show(rec.line, name + "  " + std::to_string(v));
        if (b.size() != 5 || (line ? (v < LINESIZE_MIN || v > LINESIZE_MAX) : v > TIMEOUT_MAX))
            k.problem(rec.line,
                      name + " " + std::to_string(v) + " is out of the range kpx accepts");
        else
            k.item(setup, name + " " + std::to_string(v));
        return;
    }
    case rec::POD: pod_item(k, rec); return;
    case rec::SPACE: space_entry(k, rec); return;
    default:
        k.show(rec.line, "record " + hex_pair(code) + "  " + rec.digits);
        k.problem(rec.line, "setup record " + hex_pair(code) + " is no record kpx writes here");
        return;
    }
}

// The trap mask (rec::TRAPS): shown by name, and the TRAP items that give the traps not at
// their defaults.
void block_traps(Builder& k, const HexRecord& r, std::string& state) {
    int traps = r.bytes[1];
    std::string on, off;
    for (const Trap& t : k_traps) {
        std::string& list = traps & t.bit ? on : off;
        list += (list.empty() ? "" : ", ") + std::string(t.name);
        // ACTIVE INTERRUPT is the one trap that is off by default, so it needs an item when its
        // bit is set, the others when theirs is clear. A mask with all defaults gives no TRAP
        // item.
        bool is_default_on = t.bit != trap::ACTIVE_INTERRUPT;
        if (is_default_on && !(traps & t.bit))
            state += w(TK_TRAP) + " " + words(t.words) + " " + w(TK_NO) + "\n";
        if (!is_default_on && (traps & t.bit))
            state += w(TK_TRAP) + " " + words(t.words) + " " + w(TK_YES) + "\n";
    }
    k.show(r.line, "TRAPS  " + hex_pair(traps) + "  on: " + (on.empty() ? "none" : on) +
                       "; off: " + (off.empty() ? "none" : off));
    // This is reported in addition: the TRAP items found above are kept.
    if (!(traps & trap::ALWAYS_SET))
        k.problem(r.line,
                  "trap mask " + hex_pair(traps) + " without bit 40, which kpx always sets");
}

// The forcing-line records of the block (rec::ENABLED, DEFINED, NAMES_LOW, NAMES_HIGH): the
// defined lines as FORCELN lines, and ENABLE ... NO for those that are not enabled.
void forcing_lines(Builder& k, const std::vector<const HexRecord*>& block, std::string& pre,
                   std::string& state) {
    int enabled = block[1]->bytes[1], defined = block[2]->bytes[1];
    for (int slot = 0; slot < FORCING_SLOTS; ++slot) {
        // Each name record holds four slots: slot 5 is the second name of block[4].
        const HexRecord* names = block[slot < 4 ? 3 : 4];
        bool clean = false;
        std::string name =
            name_of(names->bytes, 1 + static_cast<size_t>(slot % 4) * rec::NAME_BYTES,
                    rec::NAME_BYTES, &clean);
        // Bit n stands for slot n: a defined mask of 05 defines slots 0 and 2.
        bool is_defined = defined >> slot & 1, is_enabled = enabled >> slot & 1;
        // FORCELN can express neither a name nor an enabled bit for an undefined slot, so each is
        // reported on its own record's line.
        if (!is_defined) {
            if (!name.empty() || !clean)
                k.problem(names->line, "a name in forcing-line slot " + std::to_string(slot) +
                                           ", which is not defined");
            if (is_enabled)
                k.problem(block[1]->line,
                          "forcing line " + std::to_string(slot) + " enabled but not defined");
            continue;
        }
        k.show(names->line, "FORCING LINE " + std::to_string(slot) + "  " + name +
                                (is_enabled ? "  enabled" : "  not enabled"));
        // The name must survive being read back: ! starts a comment, = separates the name from its
        // slot number, blanks end a name and lower case would be raised. Bytes from 80 up fail
        // whether char is signed or not.
        bool chars_ok = clean && name.size() <= static_cast<size_t>(rec::NAME_CHARS_MAX);
        for (char c : name)
            chars_ok =
                chars_ok && c > ' ' && c < 0x7F && c != '!' && c != '=' && !(c >= 'a' && c <= 'z');
        if (!chars_ok) {
            k.problem(names->line, "forcing-line name of slot " + std::to_string(slot) +
                                       " is no name kpx writes");
            // Skips the ENABLE item too, which would refer to a name that no FORCELN line defines.
            continue;
        }
        pre +=
            w(TK_FORCELN) + (name.empty() ? "" : " " + name) + " = " + std::to_string(slot) + "\n";
        if (!is_enabled) state += w(TK_ENABLE) + " " + name + " " + w(TK_NO) + "\n";
    }
}

// rec::BUS_ADDRESS and UUT_ADDRESS: the BUS TEST and RUN UUT items, given only when not 0.
void bus_addresses(Builder& k, const std::vector<const HexRecord*>& block, std::string& state) {
    for (int which = 0; which < 2; ++which) {
        // block[5] is the bus address, block[6] the UUT address.
        const HexRecord* r = block[5 + static_cast<size_t>(which)];
        uint32_t v = value32(r->bytes, 1);
        k.show(r->line, std::string(which ? "UUT ADDRESS  " : "BUS ADDRESS  ") + hex8(v));
        if (v == 0) continue;
        std::string t = hex_token(v, HEX_TEXT_MAX);
        state +=
            (which ? w(TK_RUN) + " " + w(TK_UUT) : w(TK_BUS) + " " + w(TK_TEST)) + " @ " + t + "\n";
    }
}

// Records 10..17 from index i on: one autoboot block. Returns the index after it.
size_t autoboot(Builder& k, const std::vector<HexRecord>& setup, size_t i) {
    std::string digits;
    long line = setup[i].line;
    bool ok = true;
    int n = 0;
    for (; n < rec::AUTOBOOT_RECORDS && i < setup.size() &&
           setup[i].bytes[0] == rec::AUTOBOOT_FIRST + n;
         ++n, ++i) {
        const HexRecord& r = setup[i];
        bool last = n == rec::AUTOBOOT_RECORDS - 1;
        // 33 bytes are the code and 32 data bytes. The last record may be longer, which is how a
        // block of more than 256 bytes passes.
        if (r.bytes.size() < 33 || (!last && r.bytes.size() != 33)) ok = false;
        digits += r.digits.substr(2);
    }
    if (n != rec::AUTOBOOT_RECORDS) ok = false;
    size_t bytes = digits.size() / 2;
    k.show(line, "AUTOBOOT  " + std::to_string(bytes) + " bytes");
    if (!ok) {
        k.problem(line, "an autoboot block that is not records 10 to 17 of 32 bytes each");
        // Without the extra step for n == 0 the caller's loop would stay at the same record for
        // ever; otherwise i is already past the records taken.
        return n == 0 ? i + 1 : i;  // a block that does not start with record 10: step over it
    }
    // The compiler pads the block to 256 bytes with 00: what it pads need not be written.
    size_t keep = digits.size();
    // A longer block was not padded, so its zeros are data and stay. The first byte is kept even
    // if it is 00, so that a block of zeros still gives a data line.
    if (bytes == static_cast<size_t>(rec::AUTOBOOT_RECORD_BYTES * rec::AUTOBOOT_RECORDS))
        while (keep > 2 && digits.compare(keep - 2, 2, "00") == 0) keep -= 2;
    std::string text = "<" + w(TK_AUTOBOOT) + ">\n";
    // Counts in digits, two to a byte, so a full line holds 64 digits; the last may be shorter.
    for (size_t at = 0; at < keep; at += 2 * rec::AUTOBOOT_RECORD_BYTES) {
        text += hex_data_line(
                    digits.substr(at, std::min(keep - at, size_t{2 * rec::AUTOBOOT_RECORD_BYTES})),
                    '*') +
                "\n";
    }
    // item adds the final newline itself.
    text.pop_back();
    k.item(w(TK_SETUP), text);
    return i;
}

}  // namespace

SetupRecovery recover_setup(const HexImage& image) {
    Builder k;
    // The setup block: the compile state the sections leave behind.
    std::vector<const HexRecord*> block(SETUP_BLOCK_RECORDS, nullptr);
    for (const HexRecord& r : image.block)
        for (int i = 0; i < SETUP_BLOCK_RECORDS; ++i)
            if (r.bytes[0] == setup_block_code(i) &&
                static_cast<int>(r.bytes.size()) == setup_record_size(r.bytes[0]))
                block[static_cast<size_t>(i)] = &r;
    // Kept apart from state because the lexer looks up the name after ENABLE among the lines
    // already defined, so all FORCELN lines must come before the first ENABLE item.
    std::string pre;  // FORCELN lines and the state items of a first SETUP section
    std::string state;
    bool block_ok = true;
    for (const HexRecord* r : block) block_ok = block_ok && r != nullptr;
    if (!block_ok) k.problem(0, "the setup block is not complete");
    // All or nothing: the three functions dereference their records without a null check.
    if (block_ok) {
        block_traps(k, *block[0], state);
        forcing_lines(k, block, pre, state);
        bus_addresses(k, block, state);
    }
    // An assignment, so nothing may have been written to the source before it. The open section is
    // still empty here.
    k.r.source = pre;
    if (!state.empty()) {
        // Going through open records SETUP as the current section, so items of the setup records
        // that follow share this heading.
        k.open(w(TK_SETUP));
        k.r.source += state;
    }
    const std::vector<HexRecord>& setup = image.setup;
    // The loop has no step of its own, since autoboot may take several records and returns the
    // index to go on from.
    for (size_t i = 0; i < setup.size();) {
        int code = setup[i].bytes[0];
        if (code >= rec::AUTOBOOT_FIRST && code <= rec::AUTOBOOT_LAST) {
            i = autoboot(k, setup, i);
            continue;
        }
        setup_item(k, setup[i]);
        ++i;
    }
    // The setup records come first in the file, then the block: show them that way.
    std::stable_partition(k.r.show.begin(), k.r.show.end(), [&](const SetupLine& l) {
        for (const HexRecord& r : image.setup)
            if (r.line == l.line) return true;
        return false;
    });
    return k.r;
}
