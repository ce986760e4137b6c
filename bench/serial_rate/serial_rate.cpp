// Benchmark of the UART model's pacing: a program writes 10,000 bytes through THR at 9600 8N1,
// polling LSR as a DOS program would, into a pty; the far end times the first and last byte.
// A real line takes 9,999 character times of 10 bits between them: 10.415 s. Then the other
// way: the far end writes 10,000 bytes at once and the program reads them from RBR.
#include <cmath>
#include <cstdio>
#include <string>

#include "pc/line.h"
#include "pc/ports.h"
#include "pc/uart8250.h"
#include "support/line_pty.h"

namespace {

constexpr size_t COUNT = 10000;        // bytes sent
constexpr uint16_t DIVISOR_9600 = 12;  // 115200 / 9600
constexpr uint8_t LCR_8N1 = 0x03;      // 8 data bits, no parity, 1 stop bit
constexpr double BITS_PER_CHAR = 10;   // start + 8 data + stop
constexpr double TOLERANCE = 0.02;     // allowed deviation from the line's time

// Prints one direction's figure; true when all arrived within TOLERANCE of the line's time.
bool report(const char* way, size_t count, double took, double expected) {
    double off = (took - expected) / expected;
    bool good = count == COUNT && std::fabs(off) <= TOLERANCE;
    std::printf("serial_rate: %zu of %zu bytes at 9600 8N1 %s over a pty: first to last %.3f s "
                "(a real line: %.3f s, %+.2f%%) %s\n",
                count, COUNT, way, took, expected, off * 100, good ? "within 2%" : "OUTSIDE 2%");
    return good;
}

}  // namespace

int main() {
    PtyPeer peer;
    if (!peer.ok()) {
        std::fprintf(stderr, "serial_rate: cannot open a pty pair\n");
        return 2;
    }
    int err = 0;
    char message[512];
    auto line = line_tty_open(peer.slave_path().c_str(), &err, message, sizeof message);
    if (!line) {
        std::fprintf(stderr, "serial_rate: %s\n", message);
        return 2;
    }
    uart_at(COM1_BASE)->connect(std::move(line));

    outportb(COM1_BASE + UART_LCR, LCR_DLAB | LCR_8N1);
    outportb(COM1_BASE + UART_DLL, DIVISOR_9600 & 0xFF);
    outportb(COM1_BASE + UART_DLM, DIVISOR_9600 >> 8);
    outportb(COM1_BASE + UART_LCR, LCR_8N1);
    outportb(COM1_BASE + UART_MCR, MCR_DTR | MCR_RTS);

    // Transmit: the program polls THR empty and writes; the peer times the arrivals.
    peer.start_capture(COUNT, false);
    for (size_t i = 0; i < COUNT; ++i) {
        while (!(inportb(COM1_BASE + UART_LSR) & LSR_THRE)) {
        }
        outportb(COM1_BASE + UART_THR, static_cast<uint8_t>('0' + i % 64));
    }
    PtyCapture got = peer.wait_capture(30000);
    double expected = (COUNT - 1) * BITS_PER_CHAR / 9600.0;
    double took = std::chrono::duration<double>(got.last - got.first).count();
    bool good = report("through THR to the peer", got.count, took, expected);

    // Receive: the peer writes everything at once; the program polls data ready and reads RBR.
    std::string block(COUNT, 'r');
    peer.write(block.data(), block.size());
    size_t count = 0;
    uint8_t lsr_seen = 0;
    auto first = std::chrono::steady_clock::now(), last = first;
    auto give_up = first + std::chrono::seconds(30);
    while (count < COUNT && std::chrono::steady_clock::now() < give_up) {
        uint8_t lsr = inportb(COM1_BASE + UART_LSR);
        lsr_seen |= lsr;
        if (!(lsr & LSR_DR)) continue;
        inportb(COM1_BASE + UART_RBR);
        last = std::chrono::steady_clock::now();
        if (count++ == 0) first = last;
    }
    took = std::chrono::duration<double>(last - first).count();
    good = report("from the peer through RBR", count, took, expected) && good;
    if (lsr_seen & LSR_OE) std::printf("serial_rate: overrun while receiving\n");
    uart_at(COM1_BASE)->connect(nullptr);
    return good ? 0 : 1;
}
