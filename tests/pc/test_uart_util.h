// Helpers shared by the UART, line and interrupt tests: a UART of the test's own on a base the
// machine does not use, register access by offset, and waiting for a condition with a limit.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "pc/uart8250.h"

// Polls cond until it holds or ms pass; true if it held.
inline bool wait_until(const std::function<bool()>& cond, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Register access to a UART by offset from its base.
struct Regs {
    Uart8250& u;  // the UART
    uint8_t in(uint16_t offset) { return u.port_in(static_cast<uint16_t>(u.base() + offset)); }
    void out(uint16_t offset, uint8_t v) {
        u.port_out(static_cast<uint16_t>(u.base() + offset), v);
    }
    void divisor(uint16_t d) {  // programs the divisor latch, LCR kept
        uint8_t lcr = in(UART_LCR);
        out(UART_LCR, lcr | LCR_DLAB);
        out(UART_DLL, static_cast<uint8_t>(d & 0xFF));
        out(UART_DLM, static_cast<uint8_t>(d >> 8));
        out(UART_LCR, lcr & static_cast<uint8_t>(~LCR_DLAB));
    }
    bool wait_lsr(uint8_t bits, int ms) {  // waits for LSR bits (LSR reads clear its errors)
        return wait_until([&] { return (in(UART_LSR)&bits) == bits; }, ms);
    }
};

constexpr uint16_t TEST_BASE = 0x3E8;  // a base the machine leaves free (COM3's)
constexpr int TEST_IRQ = 5;            // an IRQ the machine's ports do not use
