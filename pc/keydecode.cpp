// The terminal input decoder: xterm, tmux/screen, Linux console and rxvt byte forms into PC BIOS
// key codes. Tables first (what a PC keyboard gives), then the small state machine over bytes.
#include "pc/keydecode.h"

#include "pc/cp437.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t ESC = 0x1B;   // escape, first byte of every sequence
constexpr uint8_t DEL = 0x7F;   // what most terminals send for Backspace
constexpr size_t SEQ_MAX = 32;  // longer "sequences" are noise and are dropped

// Modifier bits as xterm encodes them (parameter value - 1).
constexpr int MOD_SHIFT = 1;
constexpr int MOD_ALT = 2;
constexpr int MOD_CTRL = 4;

// Scan codes of the keys that type ASCII 20h-7Eh (US layout), index ch - 20h.
// clang-format off
const uint8_t ascii_scan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z{|}~
};
// clang-format on

// Codes of the control bytes 00h-1Fh as keys: Ctrl-letters keep the letter's scan code.
uint16_t control_key(uint8_t b) {
    switch (b) {
    case 0x00: return 0x0300;  // Ctrl-@ / Ctrl-Space (Ctrl-2)
    case 0x08: return 0x0E08;  // Backspace (terminals that send ^H)
    case 0x09: return 0x0F09;  // Tab
    case 0x0A: return 0x1C0A;  // Ctrl-Enter
    case 0x0D: return 0x1C0D;  // Enter
    case 0x1B: return 0x011B;  // Esc
    case 0x1C: return 0x2B1C;  // Ctrl-backslash
    case 0x1D: return 0x1B1D;  // Ctrl-]
    case 0x1E: return 0x071E;  // Ctrl-^ (Ctrl-6)
    case 0x1F: return 0x0C1F;  // Ctrl-_ (Ctrl--)
    default: return uint16_t(ascii_scan[b + 0x40 - 0x20] << 8 | b);  // Ctrl-A 1E01h ...
    }
}

// Alt + an ASCII key: scan code with character 0; the digit row has its own codes (Alt-1 7800h).
uint16_t alt_key(uint8_t b) {
    if (b >= '1' && b <= '9') return uint16_t((0x78 + b - '1') << 8);
    if (b == '0') return 0x8100;
    if (b == '-') return 0x8200;
    if (b == '=') return 0x8300;
    if (b == DEL || b == 0x08) return 0x0E00;  // Alt-Backspace
    if (b == 0x0D) return 0x1C00;              // Alt-Enter
    if (b == 0x09) return 0xA500;              // Alt-Tab
    if (b >= 0x21 && b < 0x7F) return uint16_t(ascii_scan[b - 0x20] << 8);
    return 0;
}

// The key for one plain byte (not ESC).
uint16_t plain_key(uint8_t b) {
    if (b < 0x20) return control_key(b);
    if (b == DEL) return 0x0E08;  // Backspace
    if (b < 0x7F) return uint16_t(ascii_scan[b - 0x20] << 8 | b);
    return 0;
}

// The special keys of the PC, with the code for each modifier: plain, Shift, Ctrl, Alt.
struct Special {
    uint16_t plain, shift, ctrl, alt;
};
// clang-format off
enum SpecialKey { F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
                  UP, DOWN, RIGHT, LEFT, HOME, END, PGUP, PGDN, INS, DEL_KEY, BTAB, NONE };
const Special specials[] = {
    {0x3B00, 0x5400, 0x5E00, 0x6800}, {0x3C00, 0x5500, 0x5F00, 0x6900},  // F1 F2
    {0x3D00, 0x5600, 0x6000, 0x6A00}, {0x3E00, 0x5700, 0x6100, 0x6B00},  // F3 F4
    {0x3F00, 0x5800, 0x6200, 0x6C00}, {0x4000, 0x5900, 0x6300, 0x6D00},  // F5 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00}, {0x4200, 0x5B00, 0x6500, 0x6F00},  // F7 F8
    {0x4300, 0x5C00, 0x6600, 0x7000}, {0x4400, 0x5D00, 0x6700, 0x7100},  // F9 F10
    {0x8500, 0x8700, 0x8900, 0x8B00}, {0x8600, 0x8800, 0x8A00, 0x8C00},  // F11 F12
    {0x4800, 0x4800, 0x8D00, 0x9800}, {0x5000, 0x5000, 0x9100, 0xA000},  // Up Down
    {0x4D00, 0x4D00, 0x7400, 0x9D00}, {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Right Left
    {0x4700, 0x4700, 0x7700, 0x9700}, {0x4F00, 0x4F00, 0x7500, 0x9F00},  // Home End
    {0x4900, 0x4900, 0x8400, 0x9900}, {0x5100, 0x5100, 0x7600, 0xA100},  // PgUp PgDn
    {0x5200, 0x5200, 0x9200, 0xA200}, {0x5300, 0x5300, 0x9300, 0xA300},  // Ins Del
    {0x0F00, 0x0F00, 0x0F00, 0x0F00},                                    // Shift-Tab
};
// clang-format on

// The BIOS checks Alt first, then Ctrl, then Shift.
uint16_t special_code(SpecialKey k, int mods) {
    if (k == NONE) return 0;
    const Special& s = specials[k];
    if (mods & MOD_ALT) return s.alt;
    if (mods & MOD_CTRL) return s.ctrl;
    if (mods & MOD_SHIFT) return s.shift;
    return s.plain;
}

// "ESC [ n ~" forms: the number names the key (vt220, xterm, tmux, Linux console, rxvt).
SpecialKey tilde_key(int n) {
    switch (n) {
    case 1:
    case 7: return HOME;  // 1~ tmux/screen/Linux, 7~ rxvt
    case 2: return INS;
    case 3: return DEL_KEY;
    case 4:
    case 8: return END;  // 4~ tmux/screen/Linux, 8~ rxvt
    case 5: return PGUP;
    case 6: return PGDN;
    case 11: return F1;
    case 12: return F2;
    case 13: return F3;
    case 14: return F4;  // vt220/rxvt
    case 15: return F5;
    case 17: return F6;
    case 18: return F7;
    case 19: return F8;
    case 20: return F9;
    case 21: return F10;
    case 23: return F11;
    case 24: return F12;
    default: return NONE;
    }
}

// Linux console: Shift-F1 to Shift-F8 arrive as its F13-F20, "ESC [ 25 ~" to "ESC [ 34 ~".
SpecialKey console_shift_key(int n) {
    switch (n) {
    case 25: return F1;
    case 26: return F2;
    case 28: return F3;
    case 29: return F4;
    case 31: return F5;
    case 32: return F6;
    case 33: return F7;
    case 34: return F8;
    default: return NONE;
    }
}

// Final letters of CSI and SS3 forms: cursor keys, Home/End, F1-F4, Shift-Tab.
SpecialKey letter_key(char c) {
    switch (c) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    case 'P': return F1;
    case 'Q': return F2;
    case 'R': return F3;
    case 'S': return F4;
    case 'Z': return BTAB;
    default: return NONE;
    }
}

// A character key reported with modifiers ("ESC [ code ; mods u", "ESC [ 27 ; mods ; code ~":
// the forms of terminals with extended keys, such as tmux and xterm's modifyOtherKeys).
uint16_t modified_char(int code, int mods) {
    if (code <= 0 || code >= 0x7F) return code == DEL ? ((mods & MOD_ALT) ? 0x0E00 : 0x0E08) : 0;
    uint8_t c = uint8_t(code);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (mods & MOD_ALT) return alt_key(c);
    if (mods & MOD_CTRL) {
        if (letter) return control_key(uint8_t(c & 0x1F));
        if (c == 0x09) return 0x9400;  // Ctrl-Tab
        if (c == 0x0D) return 0x1C0A;  // Ctrl-Enter
        if (c >= 0x40 && c <= 0x5F) return control_key(uint8_t(c & 0x1F));
        return plain_key(c);
    }
    if (mods & MOD_SHIFT) {
        if (c == 0x09) return 0x0F00;  // Shift-Tab
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    }
    return plain_key(c);
}

// Decodes a complete escape sequence (without any Alt-ESC prefix); 0 for an unknown one.
uint16_t decode_sequence(const std::string& s, int extra_mods) {
    // s[0] = ESC, s[1] = '[' or 'O'.
    char final = s.back();
    if (s[1] == 'O') {  // SS3: ESC O [modifier] letter
        int mods = extra_mods;
        if (s.size() == 4 && s[2] >= '2' && s[2] <= '8') mods |= s[2] - '1';
        if (final == 'M') return 0x1C0D;  // keypad Enter
        if (final >= 'a' && final <= 'd')
            return special_code(letter_key(char(final - 'a' + 'A')),
                                mods | MOD_CTRL);  // rxvt Ctrl-cursor
        return special_code(letter_key(final), mods);
    }
    if (s.size() == 4 && s[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
        if (final >= 'A' && final <= 'E')
            return special_code(SpecialKey(F1 + (final - 'A')), extra_mods);
        return 0;
    }
    // CSI: ESC [ params final
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    bool digits = false;
    for (size_t i = 2; i + 1 < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            if (count < 4) params[count] = params[count] * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            ++count;
        } else {
            return 0;  // private markers, intermediates: not a key we know
        }
    }
    if (digits || count) ++count;
    int mods = extra_mods;
    if (count >= 2 && params[1] >= 2 && params[1] <= 16) mods |= (params[1] - 1) & 7;
    switch (final) {
    case 'u': return modified_char(params[0], mods);
    case '~':
        if (params[0] == 27 && count >= 3) return modified_char(params[2], mods);
        if (console_shift_key(params[0]) != NONE)
            return special_code(console_shift_key(params[0]), mods | MOD_SHIFT);
        return special_code(tilde_key(params[0]), mods);
    case '^': return special_code(tilde_key(params[0]), mods | MOD_CTRL);              // rxvt
    case '$': return special_code(tilde_key(params[0]), mods | MOD_SHIFT);             // rxvt
    case '@': return special_code(tilde_key(params[0]), mods | MOD_CTRL | MOD_SHIFT);  // rxvt
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt Shift-cursor
        return special_code(letter_key(char(final - 'a' + 'A')), mods | MOD_SHIFT);
    default: return special_code(letter_key(final), mods);
    }
}

bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

size_t utf8_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

void emit(std::vector<uint16_t>& out, uint16_t code) {
    if (code) out.push_back(code);
}

// Resolves what waits when no more bytes are coming.
void give_up(KeyDecoder& d, std::vector<uint16_t>& out) {
    const std::string& p = d.pending;
    if (p == "\x1b")
        emit(out, 0x011B);
    else if (p == "\x1b\x1b") {
        emit(out, 0x011B);
        emit(out, 0x011B);
    } else if (p == "\x1b[")
        emit(out, 0x1A00);  // Alt-[
    else if (p == "\x1bO")
        emit(out, 0x1800);  // Alt-O
    else if (p == "\x1b\x1b[") {
        emit(out, 0x011B);
        emit(out, 0x1A00);
    } else if (p == "\x1b\x1bO") {
        emit(out, 0x011B);
        emit(out, 0x1800);
    }
    // a partial longer sequence or UTF-8 character is noise: dropped
    d.pending.clear();
}

// One byte of terminal input into finished keys, before the key alternatives are applied.
void decode_byte(KeyDecoder& d, uint8_t b, uint64_t now_ms, std::vector<uint16_t>& out) {
    std::string& p = d.pending;
    if (p.empty()) {
        if (b == ESC || utf8_length(b)) {
            p.push_back(char(b));
            d.pending_ms = now_ms;
            return;
        }
        emit(out, plain_key(b));
        return;
    }
    d.pending_ms = now_ms;
    if (uint8_t(p[0]) != ESC) {    // UTF-8 character
        if ((b & 0xC0) != 0x80) {  // broken: drop what waits, start again with this byte
            p.clear();
            decode_byte(d, b, now_ms, out);
            return;
        }
        p.push_back(char(b));
        if (p.size() < utf8_length(uint8_t(p[0]))) return;
        char32_t u = 0;
        size_t n = p.size();
        u = uint8_t(p[0]) & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (size_t i = 1; i < n; ++i) u = u << 6 | (uint8_t(p[i]) & 0x3F);
        p.clear();
        int c = unicode_to_cp437(u);
        if (c >= 0) emit(out, uint16_t(c));  // no key of its own: scan code 0
        return;
    }
    // An escape sequence, possibly behind an Alt ESC (ESC ESC [ A = Alt-Up).
    size_t at = (p.size() >= 2 && uint8_t(p[1]) == ESC) ? 1 : 0;
    int alt = at ? MOD_ALT : 0;
    size_t len = p.size() - at;  // bytes of the sequence after the Alt ESC
    if (len == 1) {              // just ESC so far
        if (b == '[' || b == 'O') {
            p.push_back(char(b));
            return;
        }
        if (b == ESC && !at) {  // ESC ESC: Alt prefix of a sequence, or two Esc keys
            p.push_back(char(b));
            return;
        }
        p.clear();
        if (at) emit(out, 0x011B);  // ESC ESC x: Esc, then Alt-x
        if (b == ESC) {
            emit(out, 0x011B);
            p.push_back(char(b));
            return;
        }
        uint16_t a = alt_key(b);
        if (a) {
            emit(out, a);
        } else {  // no Alt form: the Esc key, then the byte
            emit(out, 0x011B);
            decode_byte(d, b, now_ms, out);
        }
        return;
    }
    p.push_back(char(b));
    std::string seq = p.substr(at);
    bool done = false;
    if (seq[1] == 'O') {
        done = !(seq.size() == 3 && b >= '0' && b <= '9');
    } else if (seq.size() == 3 && b == '[') {
        done = false;  // Linux console "ESC [ [ x"
    } else if (seq.size() == 4 && seq[2] == '[') {
        done = true;
    } else {
        done = is_final(b) || (b == '$' && seq.size() > 3);  // rxvt ends Shift forms with '$'
    }
    if (!done && p.size() < SEQ_MAX) return;
    p.clear();
    if (done) emit(out, decode_sequence(seq, alt));
}

// ---- Key alternatives: Ctrl-] followed by one key stands for a key some terminals cannot send.

constexpr uint16_t KEY_ESCAPE = 0x011B;  // Esc after the prefix cancels it

// A character after the prefix (or after prefix + modifier letter) that names a PC key.
struct PrefixChar {
    char ch;         // the character typed (letters in lower case; upper case works alike)
    SpecialKey key;  // the PC key it stands for
};
const PrefixChar prefix_chars[] = {
    {'1', F1},  {'2', F2},      {'3', F3},   {'4', F4},  {'5', F5},   {'6', F6},
    {'7', F7},  {'8', F8},      {'9', F9},   {'0', F10}, {'-', F11},  {'=', F12},
    {'i', INS}, {'d', DEL_KEY}, {'h', HOME}, {'e', END}, {'u', PGUP}, {'n', PGDN},
};

// Modifier letters: after them the named key comes with Shift, Ctrl or Alt.
struct PrefixModifier {
    char ch;   // the letter typed after the prefix
    int mods;  // the modifier it adds to the next key
};
const PrefixModifier prefix_modifiers[] = {{'s', MOD_SHIFT}, {'c', MOD_CTRL}, {'a', MOD_ALT}};

// Tab after the prefix, by the modifier given: Shift-Tab (no modifier, or s), Ctrl-Tab, Alt-Tab.
uint16_t prefix_tab(int mods) {
    if (mods & MOD_ALT) return 0xA500;
    if (mods & MOD_CTRL) return 0x9400;
    return 0x0F00;
}

// The character of a key typed on the main block (lower case), or 0 for keys without one.
char typed_char(uint16_t key) {
    uint8_t c = uint8_t(key & 0xFF);
    if ((key >> 8) == 0 || c < 0x20 || c >= 0x7F) return 0;  // scan code 0: a UTF-8 character
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
}

// The PC key (F1-F12, cursor block) a key code comes from, whatever its modifier; Tab and
// Shift-Tab as BTAB; NONE for any other key.
SpecialKey special_of(uint16_t key) {
    if (key == 0x0F09 || key == 0x0F00) return BTAB;
    if (key & 0xFF) return NONE;
    for (int k = F1; k <= DEL_KEY; ++k) {
        const Special& s = specials[k];
        if (key == s.plain || key == s.shift || key == s.ctrl || key == s.alt) return SpecialKey(k);
    }
    return NONE;
}

// The key a completed alternative stands for: after the prefix alone (has_mod false) a named
// key is plain and a PC key gets Ctrl; after a modifier letter both get that modifier. After
// 'a' every letter is Alt-letter. 0 when the key means nothing here.
uint16_t prefix_result(uint16_t key, bool has_mod, int mods) {
    char c = typed_char(key);
    if (has_mod && (mods & MOD_ALT) && c >= 'a' && c <= 'z') return alt_key(uint8_t(c));
    for (const PrefixChar& e : prefix_chars)
        if (c && c == e.ch) return special_code(e.key, has_mod ? mods : 0);
    SpecialKey k = special_of(key);
    if (k == BTAB) return prefix_tab(has_mod ? mods : 0);
    if (k != NONE) return special_code(k, has_mod ? mods : MOD_CTRL);
    return 0;
}

// A prefix left without its next key for KEY_PREFIX_TIMEOUT_MS is dropped.
void prefix_expire(KeyDecoder& d, uint64_t now_ms) {
    if (d.prefix != KeyDecoder::PREFIX_NONE && now_ms - d.prefix_ms >= KEY_PREFIX_TIMEOUT_MS)
        d.prefix = KeyDecoder::PREFIX_NONE;
}

// Passes one decoded key through the alternatives: the prefix and its modifier letter wait,
// a completed alternative gives its key, any other key goes out as itself.
void alternative_key(KeyDecoder& d, uint16_t key, uint64_t now_ms, std::vector<uint16_t>& out) {
    prefix_expire(d, now_ms);
    if (d.prefix == KeyDecoder::PREFIX_NONE) {
        if (key == KEY_PREFIX) {
            d.prefix = KeyDecoder::PREFIX_OPEN;
            d.prefix_ms = now_ms;
        } else {
            emit(out, key);
        }
        return;
    }
    bool has_mod = d.prefix == KeyDecoder::PREFIX_MODIFIER;
    d.prefix = KeyDecoder::PREFIX_NONE;
    if (key == KEY_ESCAPE) return;  // Esc: changed one's mind, nothing comes out
    if (!has_mod) {
        if (key == KEY_PREFIX) {  // the prefix twice: Ctrl-] itself
            emit(out, key);
            return;
        }
        char c = typed_char(key);
        for (const PrefixModifier& m : prefix_modifiers) {
            if (c && c == m.ch) {
                d.prefix = KeyDecoder::PREFIX_MODIFIER;
                d.prefix_mods = m.mods;
                d.prefix_ms = now_ms;
                return;
            }
        }
    }
    if (uint16_t r = prefix_result(key, has_mod, d.prefix_mods)) {
        emit(out, r);
        return;
    }
    // No alternative: the prefix is forgotten and the key counts as typed without it (so a
    // fresh Ctrl-] after a modifier letter opens a new prefix).
    alternative_key(d, key, now_ms, out);
}

}  // namespace

uint16_t key_code_for_char(uint8_t ch) { return ch == ESC ? 0x011B : plain_key(ch); }

void key_decode_feed(KeyDecoder& d, uint8_t b, uint64_t now_ms, std::vector<uint16_t>& out) {
    std::vector<uint16_t> keys;
    decode_byte(d, b, now_ms, keys);
    if (keys.empty()) {
        prefix_expire(d, now_ms);
        return;
    }
    for (uint16_t k : keys) alternative_key(d, k, now_ms, out);
}

bool key_decode_flush(KeyDecoder& d, uint64_t now_ms, std::vector<uint16_t>& out) {
    if (!d.pending.empty() && now_ms - d.pending_ms >= KEY_ESC_TIMEOUT_MS) {
        std::vector<uint16_t> keys;
        give_up(d, keys);
        for (uint16_t k : keys) alternative_key(d, k, now_ms, out);
    }
    prefix_expire(d, now_ms);
    return !d.pending.empty() || d.prefix != KeyDecoder::PREFIX_NONE;
}

std::vector<uint16_t> key_decode_all(const std::string& bytes) {
    KeyDecoder d;
    std::vector<uint16_t> out;
    for (char c : bytes) key_decode_feed(d, uint8_t(c), 0, out);
    key_decode_flush(d, KEY_ESC_TIMEOUT_MS, out);
    return out;
}

uint16_t key_code_for_keyname(const char* name) {
    if (!name) return 0;
    int n = 0;
    if (std::sscanf(name, "KEY_F(%d)", &n) == 1 && n >= 1 && n <= 60) {
        // xterm's terminfo: F13-F24 Shift, F25-F36 Ctrl, F37-F48 Ctrl-Shift, F49-F60 Alt.
        SpecialKey k = SpecialKey(F1 + (n - 1) % 12);
        int group = (n - 1) / 12;
        static const int group_mods[5] = {0, MOD_SHIFT, MOD_CTRL, MOD_CTRL | MOD_SHIFT, MOD_ALT};
        return special_code(k, group_mods[group]);
    }
    struct Named {
        const char* name;
        SpecialKey key;
    };
    static const Named plain[] = {
        {"KEY_UP", UP},       {"KEY_DOWN", DOWN},      {"KEY_LEFT", LEFT},    {"KEY_RIGHT", RIGHT},
        {"KEY_HOME", HOME},   {"KEY_END", END},        {"KEY_PPAGE", PGUP},   {"KEY_NPAGE", PGDN},
        {"KEY_IC", INS},      {"KEY_DC", DEL_KEY},     {"KEY_BTAB", BTAB},    {"KEY_SR", UP},
        {"KEY_SF", DOWN},     {"KEY_SLEFT", LEFT},     {"KEY_SRIGHT", RIGHT}, {"KEY_SHOME", HOME},
        {"KEY_SEND", END},    {"KEY_SPREVIOUS", PGUP}, {"KEY_SNEXT", PGDN},   {"KEY_SIC", INS},
        {"KEY_SDC", DEL_KEY},
    };
    for (const Named& e : plain)
        if (std::strcmp(name, e.name) == 0) return special_code(e.key, 0);
    if (std::strcmp(name, "KEY_BACKSPACE") == 0) return 0x0E08;
    if (std::strcmp(name, "KEY_ENTER") == 0) return 0x1C0D;
    // Extended names of xterm's terminfo: kUP5 = Ctrl-Up, kUP3 = Alt-Up, kUP = Shift-Up ...
    static const Named ext[] = {
        {"kUP", UP},   {"kDN", DOWN},  {"kLFT", LEFT}, {"kRIT", RIGHT}, {"kHOM", HOME},
        {"kEND", END}, {"kPRV", PGUP}, {"kNXT", PGDN}, {"kIC", INS},    {"kDC", DEL_KEY},
    };
    for (const Named& e : ext) {
        size_t len = std::strlen(e.name);
        if (std::strncmp(name, e.name, len) != 0) continue;
        const char* rest = name + len;
        if (*rest == 0) return special_code(e.key, MOD_SHIFT);
        if (rest[0] >= '2' && rest[0] <= '8' && rest[1] == 0)
            return special_code(e.key, rest[0] - '1');
    }
    return 0;
}
