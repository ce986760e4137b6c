// The two captures' rules that tests check apart from the screen: when a hex line is the end
// line, and how long a quiet line ends a source receive.
#pragma once
#include <cstdint>

constexpr long SOURCE_IDLE_FLOOR_MS = 1000;  // a source receive never ends sooner after a byte
constexpr long SOURCE_IDLE_CHARS = 20;       // ... nor before this many character times

// Milliseconds of quiet that end a source receive at these line settings: 20 character times,
// at least SOURCE_IDLE_FLOOR_MS (so the gap between characters at 1200 baud never ends it).
long source_idle_ms(int32_t baud, int data_bits, int parity, int stop_bits);
// True for the first four values of a line ':', '0', '0', CR: the hex file's end line ":00".
bool is_hex_end_line(const int* line);
