// The 8259 model: priorities, in-service blocking, end of interrupt, mask, and the register
// reads and initialisation words at ports 20h and 21h. Interrupts stay disabled throughout, so
// the interrupt thread takes nothing while the test drives the lines.
#include <gtest/gtest.h>

#include "pc/interrupts.h"
#include "pc/pic8259.h"
#include "pc/ports.h"

namespace {

struct PicTest : ::testing::Test {
    void SetUp() override {
        disable();
        pic_reset();
    }
    void TearDown() override {
        for (int irq = 0; irq < 8; ++irq) pic_set_line(irq, false);
        pic_reset();
        enable();
    }
};

TEST_F(PicTest, PriorityInServiceAndEndOfInterrupt) {
    outportb(PIC_MASK, 0x00);
    EXPECT_EQ(inportb(PIC_MASK), 0x00);
    pic_set_line(4, true);
    pic_set_line(3, true);
    EXPECT_EQ(pic_deliverable(), 3) << "lower number, higher priority";
    EXPECT_EQ(pic_acknowledge(), 3);
    EXPECT_EQ(pic_in_service(), 0x08);
    EXPECT_EQ(pic_deliverable(), -1) << "IRQ 4 waits behind IRQ 3 in service";
    outportb(PIC_COMMAND, PIC_EOI);
    EXPECT_EQ(pic_in_service(), 0x00);
    EXPECT_EQ(pic_deliverable(), 3) << "a line still active is requested again after EOI";

    pic_set_line(3, false);
    EXPECT_EQ(pic_acknowledge(), 4);
    pic_set_line(3, true);
    EXPECT_EQ(pic_acknowledge(), 3) << "a higher priority goes before one in service";
    EXPECT_EQ(pic_in_service(), 0x18);
    outportb(PIC_COMMAND, PIC_EOI);
    EXPECT_EQ(pic_in_service(), 0x10) << "non-specific EOI ends the highest in service";
    outportb(PIC_COMMAND, 0x64);  // specific EOI for IRQ 4
    EXPECT_EQ(pic_in_service(), 0x00);
}

TEST_F(PicTest, MaskedLinesAreNotDelivered) {
    EXPECT_EQ(inportb(PIC_MASK), PIC_RESET_MASK);
    pic_set_line(4, true);
    EXPECT_EQ(pic_deliverable(), -1) << "IRQ 4 masked after reset";
    outportb(PIC_MASK, PIC_RESET_MASK & ~0x10);
    EXPECT_EQ(pic_deliverable(), 4);
    pic_set_line(4, false);
    EXPECT_EQ(pic_deliverable(), -1) << "a line dropped before acknowledge is not delivered";
}

TEST_F(PicTest, ReadRegisterSelectAndInitialisation) {
    outportb(PIC_MASK, 0x00);
    pic_set_line(3, true);
    pic_set_line(5, true);
    EXPECT_EQ(pic_acknowledge(), 3);
    outportb(PIC_COMMAND, 0x0A);  // OCW3: read IRR
    EXPECT_EQ(inportb(PIC_COMMAND), 0x28);
    outportb(PIC_COMMAND, 0x0B);  // OCW3: read ISR
    EXPECT_EQ(inportb(PIC_COMMAND), 0x08);

    // ICW1 (cascade, ICW4 follows), ICW2 = base 70h, ICW3, ICW4; then 21h is the mask again.
    for (uint8_t word : {uint8_t(0x11), uint8_t(0x70), uint8_t(0x04), uint8_t(0x01)})
        outportb(word == 0x11 ? PIC_COMMAND : PIC_MASK, word);
    EXPECT_EQ(pic_vector_base(), 0x70);
    EXPECT_EQ(pic_in_service(), 0x00) << "initialisation clears in-service";
    outportb(PIC_MASK, 0xFE);
    EXPECT_EQ(inportb(PIC_MASK), 0xFE);
    pic_reset();
    EXPECT_EQ(pic_vector_base(), 0x08);
}

}  // namespace
