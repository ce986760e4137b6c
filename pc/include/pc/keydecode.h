// Terminal input decoder: turns the bytes an xterm-like terminal (xterm, tmux, screen, the Linux
// console) sends into PC BIOS key codes, scan code in the high byte and character in the low byte,
// as a PC keyboard gives them (F1 3B00h, Shift-F1 5400h, Ctrl-F1 5E00h, Alt-F1 6800h, F11 8500h,
// Up 4800h, Ctrl-Left 7300h, Enter 1C0Dh, Esc 011Bh, Space 3920h, 'a' 1E61h ...).
//
// How this works: a pure function of its input. key_decode_feed takes one byte and the time it
// arrived; complete keys come out at once; an ESC or a partial sequence waits in the decoder.
// key_decode_flush is called when no byte has come for a while: a lone ESC older than
// KEY_ESC_TIMEOUT_MS becomes the Esc key, a stale partial sequence is given up as its keys.
// UTF-8 characters become their code page 437 byte with scan code 0 (or are dropped if none).
// Alt-letters and Alt-digits arrive as ESC + key. The decoder never touches a terminal.
//
// Key alternatives, for terminals that cannot send a key: Ctrl-] (KEY_PREFIX, which no screen
// of the program uses) followed by one key. 1-9 0 - = are F1-F12; i d h e u n are Ins Del
// Home End PgUp PgDn; Tab is Shift-Tab; a PC key (F-key, arrow, cursor block) gets Ctrl; Ctrl-]
// again is Ctrl-] itself; Esc cancels. A modifier letter s, c or a between the prefix and the
// key gives it Shift, Ctrl or Alt (after a, any letter is Alt-letter). A key that is no
// alternative ends the prefix and counts as typed alone; a prefix (or a modifier letter) with
// nothing after it for KEY_PREFIX_TIMEOUT_MS is dropped. The README lists every alternative.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t KEY_ESC_TIMEOUT_MS = 25;  // an ESC with nothing after it for this long is Esc
constexpr uint16_t KEY_PREFIX = 0x1B1D;      // Ctrl-]: starts a key alternative
constexpr uint64_t KEY_PREFIX_TIMEOUT_MS = 3000;  // a prefix waits this long for its next key

struct KeyDecoder {
    std::string pending;      // bytes of a sequence not yet complete
    uint64_t pending_ms = 0;  // arrival time of the first pending byte
    enum Prefix : uint8_t { PREFIX_NONE, PREFIX_OPEN, PREFIX_MODIFIER };
    Prefix prefix = PREFIX_NONE;  // where a key alternative stands: none, after Ctrl-], after s/c/a
    int prefix_mods = 0;          // modifier bits the letter gave (PREFIX_MODIFIER only)
    uint64_t prefix_ms = 0;       // arrival time of the prefix or of its modifier letter
};

// Feeds one byte arriving at now_ms; appends finished key codes (alternatives applied) to out.
void key_decode_feed(KeyDecoder& d, uint8_t byte, uint64_t now_ms, std::vector<uint16_t>& out);
// Called when input is idle at now_ms: a pending ESC or sequence older than the timeout is
// resolved into keys (lone ESC = 011Bh); a prefix older than KEY_PREFIX_TIMEOUT_MS is dropped.
// Returns true while something still waits (bytes of a sequence, or a prefix).
bool key_decode_flush(KeyDecoder& d, uint64_t now_ms, std::vector<uint16_t>& out);
// Convenience for tests and fuzzing: decodes a whole byte string arriving at once, then flushes
// as if the Esc timeout had passed (a prefix left at the end gives nothing).
std::vector<uint16_t> key_decode_all(const std::string& bytes);
// The BIOS code for an ASCII character typed plainly (scan code of its key + the character), or
// 0 for a byte no key gives.
uint16_t key_code_for_char(uint8_t ch);
// The BIOS code for an ncurses key name (keyname(): "KEY_F(1)", "kUP5", "KEY_BTAB" ...), or 0.
uint16_t key_code_for_keyname(const char* name);
