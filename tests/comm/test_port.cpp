// Tests of opening and releasing ports: the result codes, the slot table, what a polled open
// leaves alone, the defaults port_open applies and the failure of a port whose line cannot be
// plugged in.
#include <cstring>
#include <string>

#include <cerrno>

#include "host/syscalls.h"
#include "test_fixture.h"

namespace {

constexpr uint16_t COM1 = COM1_BASE;
constexpr uint16_t COM2 = COM2_BASE;

TEST_F(CommTest, OpenWithoutBuffersHooksNothingAndPolls) {
    uint8_t mask = pic_mask();
    ComPort* p = open_port(COM1, 115200, nullptr, nullptr);
    EXPECT_EQ(getvect(0x0C), nullptr);
    EXPECT_EQ(p->isr_entry, nullptr);
    EXPECT_EQ(pic_mask(), mask);
    EXPECT_EQ(reg(COM1, UART_IER), 0);
    EXPECT_EQ(reg(COM1, UART_MCR) & MCR_OUT2, 0);
    EXPECT_EQ(p->rx_size, 0);
    EXPECT_EQ(p->tx_size, 0);
    EXPECT_EQ(p->vector, 0x0C) << "the vector still gets its default";
    EXPECT_EQ(p->on_rx_data, noop_handler);

    // Reads and writes poll the UART.
    EXPECT_EQ(port_getc(p), -1);
    com1.peer_write("z");
    EXPECT_TRUE(eventually([&] { return (reg(COM1, UART_LSR) & LSR_DR) != 0; }));
    EXPECT_EQ(port_getc(p), 'z');
    port_putc(p, 'q');
    EXPECT_EQ(port_write_block(p, 3, reinterpret_cast<const uint8_t*>("abc")), 3);
    EXPECT_EQ(com1.peer_read_exactly(4, 1000), "qabc");

    // Closing a polled port leaves the vector and the 8259 alone.
    setvect(0x0C, slot_entry[3]);
    port_close(p);
    EXPECT_EQ(getvect(0x0C), slot_entry[3]);
    EXPECT_EQ(pic_mask(), mask);
    setvect(0x0C, nullptr);
}

TEST_F(CommTest, OpenSetsItsDefaultsAndKeepsTheCallersChoices) {
    struct Case {
        uint16_t base;
        uint16_t vector_in;
        uint16_t vector;
    } cases[] = {
        {COM1, 0, 0x0C}, {COM2, 0, 0x0B}, {COM1, 0x0B, 0x0B},  // a caller-set vector is kept
    };
    for (const Case& c : cases) {
        ComPort* p = new_port();
        p->vector = c.vector_in;
        p->abort_key = 0x3920;
        p->xon_char = 'a';
        p->xoff_char = 'b';
        ASSERT_EQ(port_open(p, c.base, 9600, 7, 3, 2, nullptr, nullptr), 0);
        EXPECT_EQ(p->vector, c.vector);
        EXPECT_EQ(p->abort_key, 0x011B) << "always set to Esc";
        EXPECT_EQ(p->xon_char, 0x11);
        EXPECT_EQ(p->xoff_char, 0x13);
        EXPECT_EQ(p->dtr, 1);
        EXPECT_EQ(p->rts, 1);
        EXPECT_EQ(p->out1, 0);
        EXPECT_EQ(p->out2, 0);
        EXPECT_EQ(p->word_length1, 7);
        EXPECT_EQ(p->word_length2, 7);
        EXPECT_EQ(p->base, c.base);
        EXPECT_EQ(p->data_port, c.base);
        EXPECT_EQ(p->regs->lsr_port, c.base + 5);
        EXPECT_EQ(p->driver_kind, 1);
        EXPECT_NE(p->monitor, nullptr);
        EXPECT_EQ(port_get_baud(p), 9600);
        EXPECT_EQ(port_get_parity(p), 3);
        EXPECT_EQ(port_get_stop_bits(p), 2);
        EXPECT_EQ(port_get_word_length(p), 2);
        port_close(p);
        port_release(p);
    }

    uint8_t rx[100], tx[1024];
    ComPort* sized = new_port();
    sized->rx_size = 100;
    ASSERT_EQ(port_open(sized, COM1, 115200, 8, 0, 1, rx, tx), 0);
    EXPECT_EQ(sized->rx_size, 100) << "caller's size kept";
    EXPECT_EQ(sized->tx_size, 1024) << "default size";
    EXPECT_EQ(sized->tx_last, tx + 1023);
}

TEST_F(CommTest, ThirtySecondOpenIsRefusedAndChangesNothing) {
    for (int i = 0; i < 31; ++i) {
        ComPort* p = new_port();
        ASSERT_EQ(port_open(p, COM1, 9600, 8, 0, 1, nullptr, nullptr), 0) << i;
        EXPECT_EQ(p->slot, i);
    }
    EXPECT_EQ(open_count, 31);
    ComPort* last = new_port();
    EXPECT_EQ(port_open(last, COM1, 9600, 8, 0, 1, nullptr, nullptr), -3);
    EXPECT_EQ(last->regs, nullptr);
    EXPECT_EQ(last->is_open, 0);
    EXPECT_EQ(open_count, 31);
    EXPECT_EQ(slot_busy[31], 0);

    // A released slot is the next one taken.
    ComPort* fifth = ports[5].get();
    ASSERT_EQ(port_release(fifth), 0);
    ComPort* again = new_port();
    ASSERT_EQ(port_open(again, COM1, 9600, 8, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(again->slot, 5);
}

TEST_F(CommTest, InterruptDrivenPortBeyondTheEntrySlotsIsRefused) {
    for (int i = 0; i < 4; ++i) open_port(COM1, 9600, nullptr, nullptr);
    uint8_t rx[64];
    ComPort* p = new_port();
    EXPECT_EQ(port_open(p, COM1, 9600, 8, 0, 1, rx, nullptr), -3);
    EXPECT_EQ(p->regs, nullptr);
    EXPECT_EQ(getvect(0x0C), nullptr);
    EXPECT_EQ(open_count, 4);
    // A polled port may still use slot 4.
    ComPort* polled = open_port(COM1, 9600, nullptr, nullptr);
    EXPECT_EQ(polled->slot, 4);
}

TEST_F(CommTest, OpenTwiceAndReleaseTwice) {
    ComPort* p = open_port(COM1, 9600, nullptr, nullptr);
    EXPECT_EQ(port_open(p, COM1, 9600, 8, 0, 1, nullptr, nullptr), -2);
    EXPECT_EQ(open_count, 1);
    EXPECT_EQ(port_release(p), 0);
    EXPECT_EQ(port_release(p), -4);
    EXPECT_EQ(open_count, 0);
    EXPECT_EQ(slot_busy[0], 0);

    // Zeroed again, a released port opens again.
    delete p->regs;
    *p = ComPort{};
    EXPECT_EQ(port_open(p, COM1, 2400, 8, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(p->slot, 0);
}

TEST_F(CommTest, PortWithoutAUartFailsWithAMessage) {
    ComPort* p = new_port();
    EXPECT_EQ(port_open(p, 0x3E8, 9600, 8, 0, 1, nullptr, nullptr), -5);
    EXPECT_STRNE(port_last_error(), "");
    EXPECT_NE(std::string(port_last_error()).find("3E8"), std::string::npos) << port_last_error();
    EXPECT_EQ(p->regs, nullptr);
    EXPECT_EQ(p->is_open, 0);
    EXPECT_EQ(open_count, 0);
    // A good open clears the message.
    open_port(COM1, 9600, nullptr, nullptr);
    EXPECT_STREQ(port_last_error(), "");
}

TEST_F(CommTest, ReleaseUnplugsTheDeviceOnceNoOpenPortUsesIt) {
    // A line the UART owns stands in for the machine's host device.
    LinePair device;
    uart_connect_line(COM1, nullptr);
    uart_at(COM1)->connect(std::make_unique<LineEnd>(&device));
    ComPort* a = open_port(COM1, 9600, nullptr, nullptr);
    ComPort* b = open_port(COM1, 9600, nullptr, nullptr);
    EXPECT_EQ(port_release(a), 0);
    EXPECT_TRUE(uart_at(COM1)->connected()) << "b still uses COM1";
    EXPECT_EQ(port_release(b), 0);
    EXPECT_FALSE(uart_at(COM1)->connected());
    uart_at(COM1)->connect(nullptr);  // never leave the UART holding the test's line
}

TEST_F(CommTest, DeviceThatCannotBeOpenedFailsTheOpenWithAMessage) {
    struct Case {
        int err;              // what opening the host device fails with
        const char* mention;  // what the message must tell the user
    } cases[] = {
        {ENOENT, "KAVIM_COM1"},  // missing: which setting names the device
        {EACCES, "dialout"},     // no permission: the group to join
        {EBUSY, "COM1"},         // another program holds it
    };
    uart_connect_line(COM1, nullptr);  // no test line: COM1 opens the machine's device
    for (const Case& c : cases) {
        uint8_t ier = reg(COM1, UART_IER), mcr = reg(COM1, UART_MCR);
        sys_fail_from(SYS_OPEN, 1, c.err);
        sys_fail_from(SYS_FLOCK, 1, c.err);
        uint8_t rx[2048];
        ComPort* p = new_port();
        EXPECT_EQ(port_open(p, COM1, 9600, 8, 0, 1, rx, nullptr), -5) << c.err;
        sys_reset();
        std::string message = port_last_error();
        EXPECT_NE(message.find(c.mention), std::string::npos) << message;
        EXPECT_EQ(p->regs, nullptr);
        EXPECT_EQ(p->is_open, 0);
        EXPECT_EQ(open_count, 0);
        EXPECT_EQ(getvect(0x0C), nullptr);
        EXPECT_EQ(reg(COM1, UART_IER), ier) << "the UART was not touched";
        EXPECT_EQ(reg(COM1, UART_MCR), mcr);
    }
}

}  // namespace
