// The "8N1"-style text of a character's layout, both ways.
#include "host/char_format.h"

#include <cctype>

namespace {

// One table serves both directions: line_parse_format upper-cases the parity letter and has it
// looked up here, and line_parity_letter walks the same rows from parity back to letter.
struct ParityLetter {
    char letter;    // in "8N1"-style text
    Parity parity;  // what it stands for
};
constexpr ParityLetter PARITY_LETTERS[] = {
    {'N', Parity::None}, {'O', Parity::Odd},   {'E', Parity::Even},
    {'M', Parity::Mark}, {'S', Parity::Space},
};

}  // namespace

// A character that is no digit falls outside the ranges once '0' is subtracted, so the range test
// rejects it too. "7e2" gives 7, Even and 2.
bool line_parse_format(std::string_view text, CharFormat* f) {
    if (text.size() != 3) return false;
    int data = text[0] - '0';
    int stop = text[2] - '0';
    if (data < 5 || data > 8 || stop < 1 || stop > 2) return false;
    Parity parity;
    if (!line_parity_of_letter(static_cast<char>(std::toupper(static_cast<unsigned char>(text[1]))),
                               &parity))
        return false;
    *f = {data, parity, stop};
    return true;
}

char line_parity_letter(Parity p) {
    for (const ParityLetter& l : PARITY_LETTERS)
        if (l.parity == p) return l.letter;
    return '?';
}

// Matches upper case only: 'e' finds no row.
bool line_parity_of_letter(char letter, Parity* p) {
    for (const ParityLetter& l : PARITY_LETTERS)
        if (l.letter == letter) {
            *p = l.parity;
            return true;
        }
    return false;
}
