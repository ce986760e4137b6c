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
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t KEY_ESC_TIMEOUT_MS = 25;  // an ESC with nothing after it for this long is Esc

struct KeyDecoder {
    std::string pending;      // bytes of a sequence not yet complete
    uint64_t pending_ms = 0;  // arrival time of the first pending byte
};

// Feeds one byte arriving at now_ms; appends finished key codes to out.
void key_decode_feed(KeyDecoder& d, uint8_t byte, uint64_t now_ms, std::vector<uint16_t>& out);
// Called when input is idle at now_ms: a pending ESC or sequence older than the timeout is
// resolved into keys (lone ESC = 011Bh). Returns true while something still waits.
bool key_decode_flush(KeyDecoder& d, uint64_t now_ms, std::vector<uint16_t>& out);
// Convenience for tests and fuzzing: decodes a whole byte string arriving at once, then flushes
// as if the timeout had passed.
std::vector<uint16_t> key_decode_all(const std::string& bytes);
// The BIOS code for an ASCII character typed plainly (scan code of its key + the character), or
// 0 for a byte no key gives.
uint16_t key_code_for_char(uint8_t ch);
// The BIOS code for an ncurses key name (keyname(): "KEY_F(1)", "kUP5", "KEY_BTAB" ...), or 0.
uint16_t key_code_for_keyname(const char* name);
