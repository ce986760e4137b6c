// A serial character's layout: its parity, and data, parity and stop bits together as the
// "8N1"-style text of kt5sim's and kxfer's --format. Kept here, below the UART model and the
// host's termios code, so the machine's line back-ends, the host serial device and the programs'
// command lines speak of one parity and read that text with one parser.
#pragma once
#include <cstdint>
#include <string_view>

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };

// A character's layout on the line, as "8N1"-style text (data, parity, stop) gives it.
struct CharFormat {
    int data_bits = 8;             // 5 to 8
    Parity parity = Parity::None;  // parity bit, if any
    int stop_bits = 1;             // 1 or 2
};

// Parses "8N1"-style text: data bits 5-8, parity N, O, E, M or S in either case, stop bits 1
// or 2. False, and *f unchanged, on anything else.
bool line_parse_format(std::string_view text, CharFormat* f);
// The parity's letter in that text: 'N', 'O', 'E', 'M' or 'S'.
char line_parity_letter(Parity p);
// The parity an upper-case letter of that text stands for; false, and *p unchanged, for any
// other character.
bool line_parity_of_letter(char letter, Parity* p);
