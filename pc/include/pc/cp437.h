// Code page 437, the character set of the PC's text screen, mapped to Unicode for the terminal.
// Our own table of 256 entries: 01h-1Fh are the PC's glyphs (smileys, arrows, note...), not
// controls, and B0h-DFh the shades and box-drawing pieces the window frames are made of.
//
// Contract:
//   cp437_to_unicode  - the Unicode code point that shows byte b (00h shows as a space).
//   unicode_to_cp437  - the byte whose glyph is u, or -1 when code page 437 has none; printable
//                       ASCII maps to itself (used for typed non-ASCII characters).
#pragma once
#include <cstdint>

char32_t cp437_to_unicode(uint8_t b);
int unicode_to_cp437(char32_t u);
