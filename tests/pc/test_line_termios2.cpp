// What the tty back-end asks of the kernel for each framing: the exact bit rate through BOTHER,
// data bits, stop bits, and parity with mark and space through CMSPAR.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <gtest/gtest.h>

#include <cstring>

#include "line_tty_internal.h"

namespace {

struct termios2 programmed;  // what the last TCSETS2 carried
int sets = 0;                // TCSETS2 calls

int fake_ioctl(int, unsigned long request, void* arg) {
    if (request == TCGETS2) {
        std::memset(arg, 0, sizeof(struct termios2));
        static_cast<struct termios2*>(arg)->c_cflag = B9600 | CS8 | HUPCL;  // what was there
        return 0;
    }
    if (request == TCSETS2) {
        programmed = *static_cast<struct termios2*>(arg);
        ++sets;
        return 0;
    }
    return -1;
}

TEST(LineTermios2, FramingAndRate) {
    struct Case {
        uint32_t divisor;
        uint8_t data_bits;
        Parity parity;
        uint8_t stop_half_bits;
        unsigned rate;
        tcflag_t cflag;  // expected CSIZE, CSTOPB, PARENB, PARODD, CMSPAR bits
        const char* what;
    } cases[] = {
        {12, 8, Parity::None, 2, 9600, CS8, "9600 8N1"},
        {96, 7, Parity::Even, 2, 1200, CS7 | PARENB, "1200 7E1"},
        {24, 7, Parity::Odd, 4, 4800, CS7 | PARENB | PARODD | CSTOPB, "4800 7O2"},
        {48, 8, Parity::Mark, 2, 2400, CS8 | PARENB | PARODD | CMSPAR, "mark parity"},
        {48, 8, Parity::Space, 2, 2400, CS8 | PARENB | CMSPAR, "space parity"},
        {7, 5, Parity::None, 3, 16457, CS5 | CSTOPB, "a rate termios has no constant for"},
    };
    for (const Case& c : cases) {
        LineSettings s;
        s.divisor = c.divisor;
        s.data_bits = c.data_bits;
        s.parity = c.parity;
        s.stop_half_bits = c.stop_half_bits;
        ASSERT_EQ(line_termios2_apply(3, s, fake_ioctl), 0) << c.what;
        EXPECT_EQ(programmed.c_ospeed, c.rate) << c.what;
        EXPECT_EQ(programmed.c_ispeed, c.rate) << c.what;
        EXPECT_EQ(programmed.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER)) << c.what;
        EXPECT_EQ(programmed.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR), c.cflag)
            << c.what;
        EXPECT_TRUE(programmed.c_cflag & CLOCAL) << c.what << ": modem lines never block the open";
        EXPECT_TRUE(programmed.c_cflag & HUPCL) << c.what << ": other flags kept";
        EXPECT_TRUE(programmed.c_iflag & PARMRK) << c.what << ": errors and breaks marked";
        EXPECT_EQ((programmed.c_iflag & INPCK) != 0, c.parity != Parity::None) << c.what;
    }
    EXPECT_EQ(sets, 6);
}

}  // namespace

// Without marking (the simulator's line) every byte comes as it was: no PARMRK, so \377 is not
// doubled, and no parity check, whatever the device had before.
int marked_device_ioctl(int, unsigned long request, void* arg) {
    if (request == TCGETS2) {
        std::memset(arg, 0, sizeof(struct termios2));
        static_cast<struct termios2*>(arg)->c_iflag = PARMRK | INPCK | IXON;
        return 0;
    }
    return fake_ioctl(0, request, arg);
}

TEST(LineTermios2, UnmarkedFramingTakesAnyRate) {
    HostFraming f;
    f.rate = 0;  // never B0, which would hang the line up
    f.data_bits = 7;
    f.parity = Parity::Space;
    ASSERT_EQ(hostdev_set_framing(3, f, marked_device_ioctl), 0);
    EXPECT_EQ(programmed.c_iflag & (PARMRK | INPCK), 0u);
    EXPECT_TRUE(programmed.c_iflag & IXON) << "other input flags kept";
    EXPECT_EQ(programmed.c_ospeed, 1u);
    EXPECT_EQ(programmed.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR),
              static_cast<tcflag_t>(CS7 | PARENB | CMSPAR));
}
