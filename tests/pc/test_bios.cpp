// The BIOS video services and data area as the window library and the editor use them: adapter
// answers, cursor shape and position, blink control, scrolling and teletype, the CRT ports.
#include "pc/bios.h"

#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/video.h"

#include <gtest/gtest.h>

namespace {

// Drives int 10h and int 1Ah through one register-loading helper and compares the answers with
// other views of the same machine: the BIOS data area at segment 40h, the video memory, the I/O
// ports and the screen cells. The fixture starts a colour machine before each test and stops it
// afterwards, so cursor, blink and tick state begins afresh. A test that needs a monochrome
// adapter or a zero clock stops the running machine before it starts another. Positions are packed
// row first, so DX 1734h is row 17h, column 34h.
REGS call(int intno, uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0,
          uint16_t dx = 0) {
    return int86_regs(intno, ah, al, bx, cx, dx);
}

class Bios : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this function. Called from SetUp it also keeps the test body
    // from running; called from a test body, the body goes on.
    void start(bool mono) {
        MachineConfig c = pc_test_config();
        c.monochrome = mono;
        ASSERT_EQ(pc_start(c), 0);
    }
    void SetUp() override { start(false); }
    void TearDown() override { pc_stop(); }
};

TEST_F(Bios, ColourAdapterAnswersAsAVgaInModeThree) {
    EXPECT_EQ(peek(0x40, 0x4A), 80);
    // The page size is rounded up: 80 x 25 cells of two bytes make 4000, and the BIOS reports
    // 4096.
    EXPECT_EQ(peek(0x40, 0x4C), 4096);
    EXPECT_EQ(peek(0x40, 0x4E), 0);
    EXPECT_EQ(peekb(0x40, 0x49), 3);
    // This byte holds the number of rows less one, so 25 rows read as 24; DL of function 11h below
    // gives the same figure.
    EXPECT_EQ(peekb(0x40, 0x84), 24);
    EXPECT_EQ(peek(0x40, 0x85), 16);
    EXPECT_EQ(peekb(0x40, 0x87) & 0x08, 0) << "bit 3 clear: the EGA-class adapter is active";
    EXPECT_EQ(peek(0x40, 0x10) & 0x30, 0x20) << "equipment: 80 x 25 colour";
    REGS r = call(0x10, 0x1A, 0x00);
    EXPECT_EQ(r.h.al, 0x1A) << "display combination supported";
    EXPECT_EQ(r.h.bl, 0x08) << "VGA with colour display";
    r = call(0x10, 0x12, 0, 0x0010);
    EXPECT_NE(r.h.bl, 0x10) << "EGA information answers by changing BL";
    EXPECT_EQ(r.h.bh, 0);
    r = call(0x10, 0x0F);
    EXPECT_EQ(r.h.al, 3);
    EXPECT_EQ(r.h.ah, 80);
    EXPECT_EQ(r.h.bh, 0);
    r = call(0x10, 0x11, 0x30);
    EXPECT_EQ(r.h.dl, 24);
    EXPECT_EQ(r.x.cx, 16);
    // The monochrome CRTC probe finds nothing on a colour VGA.
    outportb(0x3B4, 0x0F);
    // Index 0Fh is the low cursor address, a register that reads back on a real CRTC. Getting 64h
    // again would mean that an adapter answers at 3B4h.
    outportb(0x3B5, 0x64);
    EXPECT_NE(inportb(0x3B5), 0x64);
    EXPECT_NE(video_ram(0xB800), nullptr);
    // B0000h + 8000h = B8000h, so the pointers themselves must be equal: a write through either
    // segment has to show in the other.
    EXPECT_EQ(video_ram(0xB000) + 0x8000, video_ram(0xB800)) << "B000:8000 is B800:0000";
    EXPECT_EQ(video_ram(0xA000), nullptr);
}

TEST_F(Bios, MonochromeMachineIsModeSeven) {
    // SetUp has already started a colour machine, which has to go before the monochrome one can
    // take its place.
    pc_stop();
    start(true);
    EXPECT_EQ(peekb(0x40, 0x49), 7);
    EXPECT_EQ(peek(0x40, 0x10) & 0x30, 0x30);
    EXPECT_EQ(call(0x10, 0x1A, 0).h.bl, 0x07);
    EXPECT_EQ(call(0x10, 0x12, 0, 0x0010).h.bh, 1);
    EXPECT_EQ(peekb(0x40, 0x61), 0x0B);
    EXPECT_EQ(peekb(0x40, 0x60), 0x0C);
    video_ram(0xB000)[0] = 'M';
    EXPECT_EQ(pc_cell(0, 0).ch, 'M') << "mode 7 shows B000:0000";
    // The Hercules test watches bit 7 of 3BAh: it never moves on a VGA.
    uint8_t first = inportb(0x3BA) & 0x80;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(inportb(0x3BA) & 0x80, first);
}

TEST_F(Bios, CursorShapeAndPosition) {
    REGS r = call(0x10, 0x03);
    EXPECT_EQ(r.x.cx, 0x0607) << "start-up shape of mode 3";
    // CH is the start line and its bit 5 switches the cursor off: 21h has that bit set, 0Eh in the
    // next shape does not.
    call(0x10, 0x01, 0, 0, 0x2100);
    EXPECT_EQ(peekb(0x40, 0x61), 0x21);
    EXPECT_EQ(peekb(0x40, 0x60), 0x00);
    EXPECT_TRUE(cursor_is_hidden(video_view()));
    call(0x10, 0x01, 0, 0, 0x0E0F);
    EXPECT_EQ(call(0x10, 0x03).x.cx, 0x0E0F);
    EXPECT_FALSE(cursor_is_hidden(video_view()));
    call(0x10, 0x02, 0, 0x0000, 0, 0x1734);  // row 17h, column 34h
    r = call(0x10, 0x03);
    EXPECT_EQ(r.h.dh, 0x17);
    EXPECT_EQ(r.h.dl, 0x34);
    // The data area keeps the column in the low byte and the row in the high byte, the same layout
    // as DX.
    EXPECT_EQ(peek(0x40, 0x50), 0x1734);
    // Cursor emulation off is remembered in 0040:0087 bit 0.
    EXPECT_EQ(call(0x10, 0x12, 1, 0x0034).h.al, 0x12);
    EXPECT_EQ(peekb(0x40, 0x87) & 1, 1);
    call(0x10, 0x12, 0, 0x0034);
    EXPECT_EQ(peekb(0x40, 0x87) & 1, 0);
}

TEST_F(Bios, BlinkOrBrightBackgrounds) {
    EXPECT_TRUE(video_blink()) << "blink at power-on";
    call(0x10, 0x10, 0x03, 0x0000);
    EXPECT_FALSE(video_blink());
    EXPECT_EQ(peekb(0x40, 0x65) & 0x20, 0);
    call(0x10, 0x10, 0x03, 0x0001);
    EXPECT_TRUE(video_blink());
    // Bit 5 of the mode register is blink: 29h is 09h with 20h added.
    outportb(0x3D8, 0x09);  // the CGA way: mode 3 without blink
    EXPECT_FALSE(video_blink());
    outportb(0x3D8, 0x29);
    EXPECT_TRUE(video_blink());
    call(0x10, 0x00, 0x03);
    EXPECT_TRUE(video_blink()) << "a mode set brings blink back";
}

TEST_F(Bios, ScrollWriteAndTeletype) {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            // Each row gets its own letter, so a cell tells which row it came from after a scroll:
            // row 21 is V, row 22 is W.
            video_ram(0xB800)[(r * 80 + c) * 2] = uint8_t('A' + r);
            video_ram(0xB800)[(r * 80 + c) * 2 + 1] = 0x1F;
        }
    call(0x10, 0x06, 0, 0x0700, 0x0100, 0x144F);  // n = 0: blank rows 1-20
    EXPECT_EQ(pc_cell(0, 0).ch, 'A');
    EXPECT_EQ(pc_cell(5, 10).ch, ' ');
    EXPECT_EQ(pc_cell(5, 10).attr, 0x07);
    EXPECT_EQ(pc_cell(79, 21).ch, 'V') << "row 21 untouched";
    // CX 1500h and DX 1802h are the corners. V moves from row 21 to row 22 in columns 0-2, while
    // column 3 of row 22 keeps its W.
    call(0x10, 0x07, 1, 0x0700, 0x1500, 0x1802);  // down by one in rows 21-24, columns 0-2
    EXPECT_EQ(pc_cell(1, 21).ch, ' ');
    EXPECT_EQ(pc_cell(1, 22).ch, 'V');
    EXPECT_EQ(pc_cell(3, 22).ch, 'W') << "outside the rectangle nothing moves";

    call(0x10, 0x02, 0, 0, 0, 0x0005);
    // Three stars from the cursor at column 5 fill columns 5-7; the five characters read from
    // column 4 therefore have an A at both ends.
    call(0x10, 0x09, '*', 0x004E, 3);
    EXPECT_EQ(pc_row_text(0).substr(4, 5), "A***A");
    EXPECT_EQ(pc_cell(6, 0).attr, 0x4E);
    EXPECT_EQ(call(0x10, 0x03).h.dl, 5) << "write character leaves the cursor";
    REGS r = call(0x10, 0x08);
    EXPECT_EQ(r.h.al, '*');
    EXPECT_EQ(r.h.ah, 0x4E);

    call(0x10, 0x02, 0, 0, 0, 0x184E);  // row 24, column 78
    // x lands in column 78 and y in column 79 of the last row. The wrap scrolls y up to row 23, z
    // goes to column 0 of row 24, and the cursor ends at column 1.
    for (char c : std::string("xyz")) call(0x10, 0x0E, uint8_t(c));
    EXPECT_EQ(pc_cell(79, 23).ch, 'y') << "wrapped at the last column and scrolled";
    EXPECT_EQ(pc_cell(0, 24).ch, 'z');
    EXPECT_EQ(call(0x10, 0x03).x.dx, 0x1801);
    call(0x10, 0x0E, '\r');
    call(0x10, 0x0E, '\b');
    EXPECT_EQ(call(0x10, 0x03).x.dx, 0x1800) << "backspace stops at column 0";

    call(0x10, 0x00, 0x03);
    EXPECT_EQ(pc_cell(0, 0).ch, ' ');
    EXPECT_EQ(pc_cell(0, 0).attr, 0x07);
    EXPECT_EQ(call(0x10, 0x03).x.dx, 0);
}

TEST_F(Bios, AbsentFunctionsLeaveTheRegisters) {
    REGS in{};
    in.x.ax = 0x4F00;
    in.x.bx = 0x1234;
    REGS out;
    // Unchanged registers are how a caller learns that a service is absent, so neither call may
    // clear or overwrite them.
    int86(0x10, &in, &out);
    EXPECT_EQ(out.x.ax, 0x4F00);
    EXPECT_EQ(out.x.bx, 0x1234);
    int86(0x33, &in, &out);
    EXPECT_EQ(out.x.bx, 0x1234);
    EXPECT_EQ(peekb(0x1000, 0), 0xFF) << "unbacked memory reads as an empty bus";
}

TEST_F(Bios, TickCountFollowsTheClock) {
    struct {
        uint64_t ms;
        uint32_t ticks;
    } cases[] = {{0, 0}, {54, 0}, {55, 1}, {1000, 18}, {3600000, 65543}};
    for (auto& c : cases) {
        // Every pass begins with the clock at zero because the machine is restarted at its end, so
        // the case's time is the whole advance.
        pc_advance_ms(c.ms - 0);
        REGS r = call(0x1A, 0x00);
        // At about 18.2065 ticks a second, 54 ms is still short of one tick and 55 ms is just past
        // it. The hour gives 65543 = 65536 + 7, so CX must be 1 and DX 7; a 16-bit count would
        // fail here.
        EXPECT_EQ(uint32_t(r.x.cx) << 16 | r.x.dx, c.ticks) << c.ms << " ms";
        EXPECT_EQ(uint32_t(peek(0x40, 0x6C)) | uint32_t(peek(0x40, 0x6E)) << 16, c.ticks);
        pc_stop();
        start(false);
    }
}

}  // namespace
