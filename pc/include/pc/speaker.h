// The PC speaker: 8253 timer channel 2 (control port 43h, counter port 42h) and the speaker gate
// bits of port 61h, as port-bus devices. A tone sounds while both gate bits (0 and 1) of port 61h
// are on and channel 2 holds a non-zero divisor; its frequency is 1193182 / divisor Hz.
//
// How this works: the device records every tone (start, end, frequency) in a short log that
// tests read; the product rings the terminal bell once when a tone starts (a terminal cannot
// play a pitch). Times come from pc/clock.h, so a manual clock gives exact durations.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint16_t PIT_CHANNEL2 = 0x42;       // timer channel 2 counter (divisor, low then high)
constexpr uint16_t PIT_CONTROL = 0x43;        // timer mode/control register
constexpr uint16_t PORT_B = 0x61;             // system control port B
constexpr uint8_t PORTB_TIMER2_GATE = 0x01;   // port 61h bit 0: gate of timer channel 2
constexpr uint8_t PORTB_SPEAKER_DATA = 0x02;  // port 61h bit 1: speaker data enable
constexpr uint32_t PIT_CLOCK_HZ = 1193182;    // input clock of the 8253

struct Tone {
    uint64_t start_ms;  // clock_ms() when the speaker started sounding
    uint64_t end_ms;    // clock_ms() when it stopped; 0 while still sounding
    uint16_t divisor;   // channel 2 divisor while sounding
    uint32_t hz;        // PIT_CLOCK_HZ / divisor
};

// Attaches the speaker ports to the port bus (done by pc_start); idempotent.
void speaker_attach();
// Detaches the ports and silences the speaker.
void speaker_detach();
// True while the speaker sounds.
bool speaker_sounding();
// The tones recorded since the last speaker_clear_log (oldest first; at most 64 kept).
std::vector<Tone> speaker_log();
void speaker_clear_log();
// The teletype's BEL (INT 10h/0Eh, console output): rings the bell hook and logs a zero-length
// tone of 896 Hz (divisor 1331) as the BIOS's own beep would sound.
void speaker_ring_bell();
// What to do when a tone starts: the product rings the terminal bell through this hook.
void speaker_set_bell_hook(void (*hook)());
