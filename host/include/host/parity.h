// The parity of a serial character: what the UART model programs through its line control
// register and what the host's termios sets on a device. Kept here, below both, so the host
// serial code and the machine's line back-ends speak of one parity.
#pragma once
#include <cstdint>

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };
