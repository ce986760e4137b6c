// The terminal presenter, read back through libvterm: glyphs, colours on 16-, 8- and no-colour
// terminals, cursor shape and place, the update cost, and the size rules.
#include "vterm_fixture.h"

#include "pc/bios.h"
#include "pc/memory.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <clocale>

namespace {

// Each cell is a character byte followed by its attribute byte, 80 cells to a row, so column 10 of
// row 5 is cell 410, at bytes 820 and 821. Nothing checks the range: callers must keep to columns
// 0-79 and rows 0-24.
void put(int col, int row, uint8_t ch, uint8_t attr) {
    uint8_t* cells = video_ram(0xB800);
    cells[(row * 80 + col) * 2] = ch;
    cells[(row * 80 + col) * 2 + 1] = attr;
}

// Goes through INT 10h, function 01h, as a program would, so the shape is only BIOS state until
// the next presenter_draw carries it to the terminal.
void set_shape(uint8_t start, uint8_t end) {
    REGS r{};
    r.h.ah = 0x01;
    r.h.ch = start;
    r.h.cl = end;
    int86(0x10, &r, &r);
}

TEST(Presenter, GlyphsAreCodePage437) {
    video_reset(false);
    VtermPresenter vt("xterm-256color");
    ASSERT_TRUE(vt.opened());
    // Byte 0x00 has no picture of its own and must come out as a blank.
    const struct {
        uint8_t ch;
        uint32_t u;
    } glyphs[] = {
        {'A', 'A'},     {0x01, 0x263A}, {0x0F, 0x263C}, {0xC9, 0x2554},
        {0xCD, 0x2550}, {0xBB, 0x2557}, {0xB3, 0x2502}, {0xDB, 0x2588},
        {0xE1, 0x00DF}, {0x00, ' '},    {0xFA, 0x00B7},
    };
    int col = 0;
    for (auto& g : glyphs) put(col++, 3, g.ch, 0x07);
    presenter_draw(video_view(), true);
    vt.pump();
    col = 0;
    // The cast makes a failure print the byte as a number; a uint8_t would be streamed as a raw
    // character.
    for (auto& g : glyphs) EXPECT_EQ(vt.cell(col++, 3).glyph, g.u) << "CP437 byte " << int(g.ch);
}

// The PC numbers blue 1 and red 4, terminals the other way round, so indexes swap bits 0 and 2.
// 0x4E is foreground 14 on background 4: 14 (1110) becomes 11 (1011) and 4 becomes 1.
struct ColourCase {
    uint8_t attr;  // PC attribute
    bool blink;    // blink enabled (bit 7 blinks) or bright backgrounds
    int fg, bg;    // terminal colour indexes expected
    // The sixteen-colour test compares blinking, the eight-colour test compares bold.
    bool bold, blinking;
    const char* note;
};

TEST(Presenter, AttributesOnSixteenColours) {
    const ColourCase cases[] = {
        {0x1F, false, 15, 4, false, false, "white on blue (main menu)"},
        {0x4E, false, 11, 1, false, false, "yellow on red (prompt)"},
        {0x07, false, 7, 0, false, false, "light grey on black"},
        {0x9F, false, 15, 12, false, false, "bit 7 is a bright background when blink is off"},
        {0x9F, true, 15, 4, false, true, "bit 7 blinks when blink is on"},
        {0x3C, false, 9, 6, false, false, "light red on cyan"},
    };
    for (const ColourCase& c : cases) {
        video_reset(false);
        video_set_blink(c.blink);
        // A new terminal for each case, so nothing drawn for the previous one can satisfy the
        // checks.
        VtermPresenter vt("xterm-256color");
        put(10, 5, 'x', c.attr);
        presenter_draw(video_view(), true);
        vt.pump();
        VtCell got = vt.cell(10, 5);
        EXPECT_EQ(got.fg, c.fg) << c.note;
        EXPECT_EQ(got.bg, c.bg) << c.note;
        EXPECT_EQ(got.blink, c.blinking) << c.note;
    }
}

TEST(Presenter, EightColourTerminalFallsBackToDarkBackgrounds) {
    // With only indexes 0-7 to use, the intensity bit is dropped from a background and turned into
    // bold for a foreground. 0x9F wants 15 on 12 and gets bold 7 on 4.
    const ColourCase cases[] = {
        {0x9F, false, 7, 4, true, false, "bright blue background -> blue; white -> bold grey"},
        {0x1E, false, 3, 4, true, false, "yellow -> bold brown"},
        {0x17, false, 7, 4, false, false, "dark colours unchanged"},
    };
    for (const ColourCase& c : cases) {
        video_reset(false);
        video_set_blink(c.blink);
        VtermPresenter vt("xterm");
        put(0, 0, 'x', c.attr);
        presenter_draw(video_view(), true);
        vt.pump();
        VtCell got = vt.cell(0, 0);
        EXPECT_EQ(got.fg, c.fg) << c.note;
        EXPECT_EQ(got.bg, c.bg) << c.note;
        EXPECT_EQ(got.bold, c.bold) << c.note;
    }
}

TEST(Presenter, ColourlessTerminalUsesTheMonochromeMapping) {
    video_reset(true);
    VtermPresenter vt("xterm-mono");
    EXPECT_FALSE(presenter_has_colour());
    // The monochrome screen has its text memory at B000, so put(), which writes to B800, cannot be
    // used here.
    uint8_t* cells = video_ram(0xB000);
    const uint8_t attrs[] = {0x07, 0x70, 0x01, 0x0F, 0x00};
    // Attribute i lands in column i of row 0, which is how the checks below find it: column 1
    // holds 70h, column 2 holds 01h.
    for (int i = 0; i < 5; ++i) {
        cells[i * 2] = 'M';
        cells[i * 2 + 1] = attrs[i];
    }
    presenter_draw(video_view(), true);
    vt.pump();
    EXPECT_FALSE(vt.cell(0, 0).reverse);
    EXPECT_TRUE(vt.cell(1, 0).reverse) << "70h is reverse video";
    EXPECT_TRUE(vt.cell(2, 0).underline) << "01h underlines";
    EXPECT_TRUE(vt.cell(3, 0).bold) << "bit 3 is intensity";
    // Either answer will do: libvterm gives 0 for a cell never written and a space for one that
    // was blanked.
    EXPECT_TRUE(vt.cell(4, 0).glyph == ' ' || vt.cell(4, 0).glyph == 0) << "00h shows nothing";
}

TEST(Presenter, CursorShapeAndPlace) {
    video_reset(false);
    VtermPresenter vt("xterm-256color");
    video_set_cursor_pos(0, 7, 12);
    // The shapes are scan lines: a thin band at the bottom is an underline, a tall one a block.
    // Bit 5 of the start line (0x21) hides the cursor, and the last row proves that it comes back
    // afterwards.
    struct {
        uint8_t start, end;
        bool visible;
        int shape;
        const char* note;
    } shapes[] = {
        {0x06, 0x07, true, VTERM_PROP_CURSORSHAPE_UNDERLINE, "normal CGA-style shape"},
        {0x02, 0x07, true, VTERM_PROP_CURSORSHAPE_BLOCK, "editor insert shape"},
        {0x08, 0x0F, true, VTERM_PROP_CURSORSHAPE_BLOCK, "half-cell insert shape of the field"},
        {0x0E, 0x0F, true, VTERM_PROP_CURSORSHAPE_UNDERLINE, "VGA normal shape"},
        {0x21, 0x00, false, 0, "the BIOS's invisible shape"},
        {0x06, 0x07, true, VTERM_PROP_CURSORSHAPE_UNDERLINE, "shown again"},
    };
    for (auto& s : shapes) {
        set_shape(s.start, s.end);
        // No cell changes between rounds, so an unforced draw has to send a cursor change by
        // itself.
        presenter_draw(video_view(), false);
        vt.pump();
        EXPECT_EQ(vt.cursor_visible, s.visible) << s.note;
        // A hidden cursor has no shape or place worth comparing.
        if (s.visible) {
            EXPECT_EQ(vt.cursor_shape, s.shape) << s.note;
            EXPECT_EQ(vt.cursor().row, 7) << s.note;
            EXPECT_EQ(vt.cursor().col, 12) << s.note;
        }
    }
}

TEST(Presenter, OnlyChangesAreSent) {
    video_reset(false);
    VtermPresenter vt("xterm-256color");
    // Neighbouring cells always differ and the colour changes from row to row, so the full frame
    // cannot be shortened by repeating a character.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            put(c, r, uint8_t('a' + (r + c) % 26), uint8_t(0x10 + (r % 7)));
    presenter_draw(video_view(), true);
    // Pumping after each draw keeps the three byte counts apart.
    size_t full = vt.pump();
    presenter_draw(video_view(), false);
    size_t none = vt.pump();
    put(40, 12, '#', 0x4E);
    presenter_draw(video_view(), false);
    size_t one = vt.pump();
    // 80 x 25 is 2000 cells, each at least one byte, before any colour or cursor sequence.
    EXPECT_GT(full, 2000u);
    EXPECT_LE(none, 16u) << "an unchanged frame costs (almost) nothing";
    EXPECT_LT(one, 64u) << "one cell: move, colours, glyph: "
                        << testing::PrintToString(vt.last_bytes());
    // Guards against a small count that came from drawing nothing.
    EXPECT_EQ(vt.cell(40, 12).glyph, uint32_t('#'));
    EXPECT_EQ(vt.cell(40, 12).bg, 1);
}

// Each frame reaches the terminal in one write (each write wakes the terminal's reader): a
// sequenced-packet socket as the terminal keeps the writes apart, so they can be counted.
TEST(Presenter, AFrameLeavesInOneWrite) {
    // This test opens the presenter without the fixture, and ncurses takes its character encoding
    // from the locale, so that is set first.
    std::setlocale(LC_ALL, "C.UTF-8");
    video_reset(false);
    int out[2], in[2];
    // Non-blocking, so that the counting loop below ends when the queue is empty instead of
    // hanging.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, out), 0);
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(presenter_open(in[0], out[0], "xterm-256color"), 0);
    // A socket has no window size to ask for, so the size is given here.
    presenter_resize(80, 25);
    // Each read takes exactly one packet, which is one write. Counting also empties the queue.
    auto writes = [&] {
        char buf[65536];
        int n = 0;
        while (read(out[1], buf, sizeof buf) > 0) ++n;
        return n;
    };
    presenter_draw(video_view(), true);
    // Throws away the opening sequences and the full first frame, leaving only the update to be
    // counted.
    writes();
    // Changes far apart on the screen: the update moves the cursor between them.
    put(3, 2, 'a', 0x1F);
    put(60, 11, 'b', 0x4E);
    put(10, 20, 'c', 0x07);
    presenter_draw(video_view(), false);
    EXPECT_EQ(writes(), 1);
    // Closed while its descriptors are still open, since leaving the screen may write to the
    // terminal.
    presenter_close();
    for (int fd : {out[0], out[1], in[0], in[1]}) close(fd);
}

// Only the rows that changed are handed to ncurses: a row changed and changed back, and a change
// of the blink setting alone (the same cells, drawn another way), still reach the terminal.
TEST(Presenter, WhatChangedSinceTheLastFrameIsDrawn) {
    video_reset(false);
    video_set_blink(false);
    VtermPresenter vt("xterm-256color");
    put(10, 5, 'x', 0x9F);
    put(20, 7, 'y', 0x07);
    presenter_draw(video_view(), true);
    vt.pump();
    EXPECT_EQ(vt.cell(10, 5).bg, 12) << "bright background while blink is off";
    put(20, 7, '#', 0x07);
    presenter_draw(video_view(), false);
    // The comparison must be with the frame drawn just before. Measured against the first frame
    // this row would look unchanged, and '#' would stay on the terminal.
    put(20, 7, 'y', 0x07);
    presenter_draw(video_view(), false);
    vt.pump();
    EXPECT_EQ(vt.cell(20, 7).glyph, uint32_t('y'));
    // No cell is written here. Background 9 of 0x9F loses its top bit to blinking and becomes 1,
    // blue, which is terminal index 4.
    video_set_blink(true);
    presenter_draw(video_view(), false);
    vt.pump();
    EXPECT_EQ(vt.cell(10, 5).bg, 4) << "the same cell with blink on";
    EXPECT_TRUE(vt.cell(10, 5).blink);
}

TEST(Presenter, LargerTerminalShowsTheScreenAtTopLeft) {
    video_reset(false);
    VtermPresenter vt("xterm-256color", 100, 30);
    put(0, 0, 'L', 0x1F);
    put(79, 24, 'R', 0x1F);
    presenter_draw(video_view(), true);
    vt.pump();
    EXPECT_EQ(vt.cell(0, 0).glyph, uint32_t('L'));
    EXPECT_EQ(vt.cell(79, 24).glyph, uint32_t('R'));
    // A glyph of 0 means never written; even a blank sent there would fail. Column 80 below is the
    // first one past the edge.
    EXPECT_EQ(vt.cell(85, 10).glyph, 0u) << "outside the 80 x 25 screen nothing is drawn";
    EXPECT_EQ(vt.cell(80, 0).glyph, 0u);
}

TEST(Presenter, SmallTerminalShowsAMessageUntilResized) {
    video_reset(false);
    VtermPresenter vt("xterm-256color", 60, 20);
    put(0, 0, 'Q', 0x1F);
    presenter_draw(video_view(), true);
    vt.pump();
    std::string row0;
    // Untouched cells read as 0 and are turned into spaces, so that the row can be searched and
    // printed as text.
    for (int c = 0; c < 60; ++c) row0 += char(vt.cell(c, 0).glyph ? vt.cell(c, 0).glyph : ' ');
    EXPECT_NE(row0.find("60 x 20"), std::string::npos) << row0;
    EXPECT_NE(vt.cell(0, 0).glyph, uint32_t('Q'));
}

}  // namespace
