// The code page 437 table: every byte has its own glyph, the frame pieces the window library
// draws are the right box-drawing characters, and typed Unicode maps back.
#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, EveryByteHasItsOwnGlyph) {
    std::set<char32_t> seen;
    for (int b = 1; b < 256; ++b) {
        char32_t u = cp437_to_unicode(uint8_t(b));
        EXPECT_GE(u, 0x20u) << "no control characters on the screen: byte " << b;
        EXPECT_TRUE(seen.insert(u).second) << "byte " << b << " repeats a glyph";
        EXPECT_EQ(unicode_to_cp437(u), b) << "round trip of byte " << b;
    }
    EXPECT_EQ(cp437_to_unicode(0), U' ');
    EXPECT_EQ(unicode_to_cp437(0x20AC), -1) << "the euro sign is not in code page 437";
}

TEST(Cp437, FramePiecesOfTheFourFrameSets) {
    struct {
        uint8_t b;
        char32_t u;
    } pieces[] = {
        {0xDA, U'┌'}, {0xBF, U'┐'}, {0xC0, U'└'}, {0xD9, U'┘'},
        {0xC4, U'─'}, {0xB3, U'│'},  // single
        {0xC9, U'╔'}, {0xBB, U'╗'}, {0xC8, U'╚'}, {0xBC, U'╝'},
        {0xCD, U'═'}, {0xBA, U'║'},                              // double
        {0xD5, U'╒'}, {0xB8, U'╕'}, {0xD4, U'╘'}, {0xBE, U'╛'},  // double top
        {0xD6, U'╓'}, {0xB7, U'╖'}, {0xD3, U'╙'}, {0xBD, U'╜'},  // double sides
        {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'}, {0xDB, U'█'},
        {0x10, U'►'}, {0x1E, U'▲'},
    };
    for (auto& p : pieces) EXPECT_EQ(cp437_to_unicode(p.b), p.u) << "byte " << int(p.b);
}

}  // namespace
